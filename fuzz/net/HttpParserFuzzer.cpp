// The message parser of the HTTP facility, fed any bytes in any split, as requests and as
// answers. It must never crash, never deliver more body than it was given, never let a head
// past its limits, and stop for good at the first error.
#include "net/HttpMessageParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using qhttp::HttpMessageParser;

namespace {

void run(HttpMessageParser::Kind kind, const uint8_t* data, size_t size, size_t step)
{
    HttpMessageParser parser(kind);
    parser.setSkipBody(size > 0 && (data[0] & 1));
    size_t pos = 0;
    qint64 body = 0;
    while (pos < size) {
        const size_t len = step == 0 ? size - pos : std::min(step, size - pos);
        size_t fed = 0;
        while (fed < len) {
            const size_t used
                = parser.feed(reinterpret_cast<const char*>(data) + pos + fed, len - fed);
            if (used > len - fed) {
                abort();
            }
            fed += used;
            for (const auto& e : parser.takeEvents()) {
                if (e.type == HttpMessageParser::Event::Body) {
                    body += e.body.size();
                } else if (e.type == HttpMessageParser::Event::Head) {
                    if (e.head.headers.size() > qhttp::kMaxHeaderCount
                        || e.head.target.size() > qhttp::kMaxHeadBytes) {
                        abort();
                    }
                }
            }
            if (parser.error() != HttpMessageParser::Error::None) {
                // A failed parser consumes nothing more.
                if (parser.feed("GET / HTTP/1.1\r\n\r\n", 18) != 0) {
                    abort();
                }
                return;
            }
            if (parser.isPaused()) {
                parser.resume();
            } else if (used == 0) {
                break;
            }
        }
        if (fed < len) {
            break; // upgraded: the rest is not HTTP
        }
        pos += len;
    }
    parser.feedEof();
    parser.takeEvents();
    if (body > static_cast<qint64>(size)) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t step = size > 1 ? data[size - 1] % 17 : 0;
    run(HttpMessageParser::Kind::Request, data, size, step);
    run(HttpMessageParser::Kind::Response, data, size, step);
    return 0;
}
