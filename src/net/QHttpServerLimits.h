#pragma once

namespace qhttp::server {

// Time and count limits of a QHttpServer, in force for every connection it accepts.
struct QHttpServerLimits
{
    // Connections beyond this many are answered 503 and closed.
    int max_connections = 256;
    // Connections from one peer address beyond this many, answered or not, are closed at
    // once without being counted; 0 sets no such bound. Keeps one peer from taking every
    // slot.
    int max_connections_per_peer = 0;
    // A kept-alive connection with no request under way is closed after this long.
    int idle_timeout_ms = 60000;
    // While three quarters of max_connections or more are in use, kept-alive connections
    // with no request under way are closed after this long instead, so that idle peers give
    // way to new ones; 0 keeps idle_timeout_ms.
    int crowded_idle_timeout_ms = 5000;
    // A request head must be complete this long after its first byte, empty lines before
    // the request line included (defeats clients that trickle a head to hold a connection).
    int head_timeout_ms = 15000;
    // A request body, chunk framing included, must be complete this long after its head;
    // 0 sets no such bound. Defeats clients that trickle a body just under io_timeout_ms.
    int body_timeout_ms = 120000;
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
