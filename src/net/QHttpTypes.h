#pragma once

#include <QByteArray>
#include <QHash>

#include <http_parser.h>

// Types shared by the HTTP/1.1 client and server of this library.
namespace qhttp {

// Request methods, numbered as http-parser numbers them so that a method read off the wire
// and one chosen by a caller compare directly.
enum THttpMethod {
    EHTTP_DELETE = HTTP_DELETE,
    EHTTP_GET = HTTP_GET,
    EHTTP_HEAD = HTTP_HEAD,
    EHTTP_POST = HTTP_POST,
    EHTTP_PUT = HTTP_PUT,
    EHTTP_CONNECT = HTTP_CONNECT,
    EHTTP_OPTIONS = HTTP_OPTIONS,
    EHTTP_TRACE = HTTP_TRACE,
    EHTTP_PATCH = HTTP_PATCH,
};
static_assert(EHTTP_GET == 1 && EHTTP_POST == 3, "methods keep http-parser's numbers");

// Received header fields: names in lower case, repeated fields joined with ", ".
using THeaderHash = QHash<QByteArray, QByteArray>;

// Limits on a received message head, the same for requests and answers. The head is the
// start line and the header lines; a peer that sends more gets no further parsing.
constexpr int kMaxHeadBytes = 16 * 1024;
constexpr int kMaxHeaderCount = 100;

} // namespace qhttp
