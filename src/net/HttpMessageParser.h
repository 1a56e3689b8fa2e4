#pragma once

#include "net/QHttpTypes.h"

#include <QByteArray>

#include <http_parser.h>

#include <vector>

namespace qhttp {

// The head of one received message.
struct HttpHead
{
    int method = 0;    // requests
    QByteArray target; // requests: the request target as sent
    int status = 0;    // answers
    QByteArray reason; // answers
    int version_major = 1;
    int version_minor = 1;
    THeaderHash headers;
    bool keep_alive = false;
};

// Incremental HTTP/1.1 message parser on http-parser with the head limits of QHttpTypes.h.
// It turns bytes into a list of events (head, body pieces, end) that the owner handles after
// feed() returns, so no callback of the owner runs inside http-parser and an owner deleted by
// its own callback is never touched by the parser again. Parsing stops after every complete
// message until resume(): pipelined requests wait for the answer to the one before them.
class HttpMessageParser
{
public:
    enum class Kind { Request, Response };
    enum class Error { None, Malformed, HeadTooLarge, TooManyHeaders, Truncated };

    struct Event
    {
        enum Type { Head, Body, End };
        Type type;
        HttpHead head;   // Head only
        QByteArray body; // Body only
    };

    explicit HttpMessageParser(Kind kind);
    HttpMessageParser(const HttpMessageParser&) = delete;
    HttpMessageParser& operator=(const HttpMessageParser&) = delete;

    // Parses up to len bytes and returns how many were consumed: fewer than len after the
    // end of a message or on an error.
    size_t feed(const char* data, size_t len);
    // The same for the bytes of buffer from offset on. A body piece that spans all of
    // buffer shares its data instead of copying it.
    size_t feedBuffer(const QByteArray& buffer, int offset);
    // The peer closed its side. Ends a message whose body runs to the close; a message cut
    // short becomes Error::Truncated.
    void feedEof();
    // Goes on with the next message after the end of the last one.
    void resume();

    // The next answer carries no body whatever its head says (the answer to a HEAD request).
    void setSkipBody(bool skip) { skip_body_ = skip; }

    bool isPaused() const { return paused_; }
    // Between the first byte of a message and its end.
    bool inMessage() const { return in_message_; }
    // Still reading the head of the current message.
    bool inHead() const { return in_message_ && !head_done_; }
    // The peer switched protocols (Upgrade or CONNECT): what follows is not HTTP.
    bool upgraded() const { return upgraded_; }
    Error error() const { return error_; }
    QByteArray errorText() const { return error_text_; }

    std::vector<Event> takeEvents();

private:
    static int onMessageBegin(http_parser* p);
    static int onUrl(http_parser* p, const char* at, size_t len);
    static int onStatus(http_parser* p, const char* at, size_t len);
    static int onHeaderField(http_parser* p, const char* at, size_t len);
    static int onHeaderValue(http_parser* p, const char* at, size_t len);
    static int onHeadersComplete(http_parser* p);
    static int onBody(http_parser* p, const char* at, size_t len);
    static int onMessageComplete(http_parser* p);
    static const http_parser_settings settings_;

    bool countHead(size_t len);
    bool commitField();
    void setError(Error error, const QByteArray& text);

    http_parser parser_;
    Kind kind_;
    HttpHead head_;
    QByteArray field_;
    QByteArray value_;
    bool in_value_ = false;
    int head_bytes_ = 0;
    int header_count_ = 0;
    bool skip_body_ = false;
    bool paused_ = false;
    bool in_message_ = false;
    bool head_done_ = false;
    bool upgraded_ = false;
    Error error_ = Error::None;
    QByteArray error_text_;
    std::vector<Event> events_;
    const QByteArray* source_ = nullptr;
};

} // namespace qhttp
