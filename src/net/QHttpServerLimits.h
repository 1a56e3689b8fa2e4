#pragma once

namespace qhttp::server {

// Time and count limits of a QHttpServer, in force for every connection it accepts.
struct QHttpServerLimits
{
    // Connections beyond this many are answered 503 and closed.
    int max_connections = 256;
    // A kept-alive connection with no request under way is closed after this long.
    int idle_timeout_ms = 60000;
    // A request head must be complete this long after its first byte (defeats clients
    // that trickle a head to hold a connection).
    int head_timeout_ms = 15000;
    // While a request is read or answered, the connection is closed when neither side
    // moves a byte for this long: a client stalled mid-body or not reading its answer,
    // or a handler that never answers.
    int io_timeout_ms = 30000;
    // After the last answer on a closing connection the server waits this long for the
    // client to close its side, discarding what it still sends, so that the answer is not
    // lost to a reset.
    int linger_ms = 2000;
};

} // namespace qhttp::server
