/*
 * Turns bytes into Head, Body and End events through http-parser callbacks that run inside feed()
 * or feedEof(). Header text gathers in field_ and value_, and commitField() moves it into head_
 * once the next name or the end of the head shows that the field is complete. A callback that
 * returns -1 stops the parse after recording its reason. After an End event the owner takes the
 * events and calls resume() before feeding the next message.
 */
#include "net/HttpMessageParser.h"

#include "net/HttpHeaderList.h"

namespace qhttp {

namespace {

// What the start line costs beyond its target or reason text, counted against the head limit.
constexpr int kStartLineOverhead = 16;
// ": " and CRLF around every header field.
constexpr int kFieldOverhead = 4;

HttpMessageParser* self(http_parser* p)
{
    return static_cast<HttpMessageParser*>(p->data);
}

} // namespace

// Built in a static member's initializer so that it may name the private callbacks. The
// value-initialized struct leaves the other hooks null, and http-parser skips those.
const http_parser_settings HttpMessageParser::settings_ = [] {
    http_parser_settings s{};
    s.on_message_begin = &HttpMessageParser::onMessageBegin;
    s.on_url = &HttpMessageParser::onUrl;
    s.on_status = &HttpMessageParser::onStatus;
    s.on_header_field = &HttpMessageParser::onHeaderField;
    s.on_header_value = &HttpMessageParser::onHeaderValue;
    s.on_headers_complete = &HttpMessageParser::onHeadersComplete;
    s.on_body = &HttpMessageParser::onBody;
    s.on_message_complete = &HttpMessageParser::onMessageComplete;
    return s;
}();

HttpMessageParser::HttpMessageParser(Kind kind)
    : kind_(kind)
{
    http_parser_init(&parser_, kind == Kind::Request ? HTTP_REQUEST : HTTP_RESPONSE);
    // The static callbacks find their object through this pointer, so the object must keep its
    // address while it parses.
    parser_.data = this;
}

size_t HttpMessageParser::feed(const char* data, size_t len)
{
    if (error_ != Error::None || paused_ || upgraded_ || len == 0) {
        return 0;
    }
    const size_t used = http_parser_execute(&parser_, &settings_, data, len);
    const auto err = static_cast<http_errno>(parser_.http_errno);
    // A pause is the normal end of a message, requested by onMessageComplete(), and not a failure.
    if (err == HPE_PAUSED) {
        paused_ = true;
    } else if (err != HPE_OK) {
        // When a callback has stopped the parse, its own error is already set and setError() keeps
        // it; http-parser's general callback error does not replace HeadTooLarge, for example.
        setError(Error::Malformed, http_errno_description(err));
    }
    if (parser_.upgrade) {
        upgraded_ = true;
    }
    return used;
}

size_t HttpMessageParser::feedBuffer(const QByteArray& buffer, int offset)
{
    // Set only during this call, for onBody() to compare against. With plain feed() it is null and
    // body bytes are copied.
    source_ = &buffer;
    const size_t used
        = feed(buffer.constData() + offset, static_cast<size_t>(buffer.size() - offset));
    source_ = nullptr;
    return used;
}

void HttpMessageParser::feedEof()
{
    if (error_ != Error::None || paused_ || upgraded_) {
        return;
    }
    // Read before the parse, because onMessageComplete() clears in_message_ while it runs.
    const bool was_in_message = in_message_;
    // A length of 0 is how http-parser is told of the end of the stream. A body that runs to the
    // close then completes, with an End event and a pause.
    http_parser_execute(&parser_, &settings_, nullptr, 0);
    const auto err = static_cast<http_errno>(parser_.http_errno);
    if (err == HPE_PAUSED) {
        paused_ = true;
    } else if (err != HPE_OK || in_message_) {
        setError(was_in_message ? Error::Truncated : Error::Malformed,
                 "connection closed inside a message");
    }
}

void HttpMessageParser::resume()
{
    if (paused_) {
        paused_ = false;
        // This also clears http-parser's error number, which may be done only when it holds a
        // pause or no error, hence the check of paused_.
        http_parser_pause(&parser_, 0);
    }
}

std::vector<HttpMessageParser::Event> HttpMessageParser::takeEvents()
{
    // Swapping hands each event out once and gives the caller a list of its own, which survives
    // even if a handler deletes the parser midway.
    std::vector<Event> out;
    out.swap(events_);
    return out;
}

void HttpMessageParser::setError(Error error, const QByteArray& text)
{
    if (error_ == Error::None) {
        error_ = error;
        error_text_ = text;
    }
}

bool HttpMessageParser::countHead(size_t len)
{
    // Cutting len to one past the limit keeps a huge size from wrapping when narrowed to int, and
    // is still enough to trip the check.
    head_bytes_ += static_cast<int>(qMin<size_t>(len, kMaxHeadBytes + 1));
    if (head_bytes_ > kMaxHeadBytes) {
        setError(Error::HeadTooLarge, "message head too large");
        return false;
    }
    return true;
}

bool HttpMessageParser::commitField()
{
    // No name is pending before the first field of a message or when the head has no fields.
    if (field_.isEmpty()) {
        return true;
    }
    // http-parser lets spaces into field names; a name that is not a token is refused so
    // that "Content-Length " and its like cannot mean different things to different peers.
    if (!HttpHeaderList::isValidName(field_)) {
        setError(Error::Malformed, "invalid header field name");
        return false;
    }
    // Names are stored in lower case, so "Accept" and "ACCEPT" fall on one key; their values "a"
    // and "b" are joined as "a, b".
    const QByteArray name = field_.toLower();
    const QByteArray value = value_.trimmed();
    auto it = head_.headers.find(name);
    if (it == head_.headers.end()) {
        head_.headers.insert(name, value);
    } else {
        it.value() += ", " + value;
    }
    field_.clear();
    value_.clear();
    in_value_ = false;
    return true;
}

int HttpMessageParser::onMessageBegin(http_parser* p)
{
    auto* me = self(p);
    // One parser reads many messages, so everything gathered for the last one is reset. skip_body_
    // is left as it is, so it also holds for the answer that follows a "100 Continue".
    me->head_ = HttpHead();
    me->field_.clear();
    me->value_.clear();
    me->in_value_ = false;
    me->head_bytes_ = kStartLineOverhead;
    me->header_count_ = 0;
    me->in_message_ = true;
    me->head_done_ = false;
    return 0;
}

int HttpMessageParser::onUrl(http_parser* p, const char* at, size_t len)
{
    auto* me = self(p);
    if (!me->countHead(len)) {
        return -1;
    }
    // Text split between two reads arrives in pieces: "/sta" and "tus" add up to "/status".
    me->head_.target.append(at, static_cast<int>(len));
    return 0;
}

int HttpMessageParser::onStatus(http_parser* p, const char* at, size_t len)
{
    auto* me = self(p);
    if (!me->countHead(len)) {
        return -1;
    }
    me->head_.reason.append(at, static_cast<int>(len));
    return 0;
}

int HttpMessageParser::onHeaderField(http_parser* p, const char* at, size_t len)
{
    auto* me = self(p);
    // A name piece after a value, or the very first one, starts a new field. Any other piece
    // continues a name that was split between two reads and must not count as another field.
    if (me->in_value_ || me->header_count_ == 0) {
        if (!me->commitField()) {
            return -1;
        }
        if (++me->header_count_ > kMaxHeaderCount) {
            me->setError(Error::TooManyHeaders, "too many header fields");
            return -1;
        }
        if (!me->countHead(kFieldOverhead)) {
            return -1;
        }
    }
    if (!me->countHead(len)) {
        return -1;
    }
    me->field_.append(at, static_cast<int>(len));
    return 0;
}

int HttpMessageParser::onHeaderValue(http_parser* p, const char* at, size_t len)
{
    auto* me = self(p);
    if (!me->countHead(len)) {
        return -1;
    }
    me->in_value_ = true;
    me->value_.append(at, static_cast<int>(len));
    return 0;
}

int HttpMessageParser::onHeadersComplete(http_parser* p)
{
    auto* me = self(p);
    if (!me->commitField()) {
        return -1;
    }
    if (p->http_major != 1) {
        me->setError(Error::Malformed, "unsupported HTTP version");
        return -1;
    }
    HttpHead& h = me->head_;
    h.method = static_cast<int>(p->method);
    h.status = static_cast<int>(p->status_code);
    h.version_major = p->http_major;
    h.version_minor = p->http_minor;
    h.keep_alive = http_should_keep_alive(p) != 0;
    me->head_done_ = true;
    // The event takes a copy of the head, so trailer fields that follow a chunked body do not
    // reach it.
    Event e{Event::Head, h, QByteArray()};
    me->events_.push_back(std::move(e));
    // 1 tells http-parser that no body follows. Without it, the answer to HEAD with
    // "Content-Length: 500" would wait for 500 bytes that never come.
    return me->kind_ == Kind::Response && me->skip_body_ ? 1 : 0;
}

int HttpMessageParser::onBody(http_parser* p, const char* at, size_t len)
{
    auto* me = self(p);
    // Neighbouring pieces are merged: chunks of 10 and 20 bytes parsed before the events are taken
    // become one Body event of 30.
    if (!me->events_.empty() && me->events_.back().type == Event::Body) {
        me->events_.back().body.append(at, static_cast<int>(len));
        return 0;
    }
    const QByteArray* src = me->source_;
    const bool whole = src && at == src->constData() && len == static_cast<size_t>(src->size());
    me->events_.push_back(
        Event{Event::Body, HttpHead(), whole ? *src : QByteArray(at, static_cast<int>(len))});
    return 0;
}

int HttpMessageParser::onMessageComplete(http_parser* p)
{
    auto* me = self(p);
    me->in_message_ = false;
    me->events_.push_back(Event{Event::End, HttpHead(), QByteArray()});
    // The pause makes http_parser_execute() return here, so bytes of a following message stay
    // unconsumed with the caller.
    http_parser_pause(p, 1);
    return 0;
}

} // namespace qhttp
