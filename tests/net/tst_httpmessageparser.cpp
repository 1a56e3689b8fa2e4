/*
 * Drives qhttp::HttpMessageParser with literal byte strings and checks the heads, bodies and
 * errors it reports, without sockets or an event loop. The table tests pass their input through
 * parse(), which cuts it into pieces, gathers the parser's events into Message values and returns
 * them with the final error as an Outcome. Several tests repeat each input with different piece
 * sizes, since the result must not depend on where a read splits the stream.
 * pausesAfterEachMessage() calls the parser directly, because parse() hides the pause and resume
 * steps.
 */
#include "net/HttpMessageParser.h"

#include <QtTest>

using qhttp::HttpHead;
using qhttp::HttpMessageParser;

namespace {

struct Message
{
    HttpHead head;
    QByteArray body;
};

struct Outcome
{
    QList<Message> messages; // ended ones
    HttpMessageParser::Error error = HttpMessageParser::Error::None;
};

// Feeds input in pieces of `step` bytes (0: all at once), resuming after every message the
// way the connection does, then signals the end of the stream if asked.
Outcome parse(HttpMessageParser::Kind kind, const QByteArray& input, int step, bool eof = false)
{
    HttpMessageParser parser(kind);
    Outcome out;
    // Kept outside drain because the events of one message may come from different feed() calls.
    Message current;
    const auto drain = [&] {
        for (auto& e : parser.takeEvents()) {
            if (e.type == HttpMessageParser::Event::Head) {
                // A new head replaces the whole Message, so no body bytes of the previous one are
                // carried over.
                current = Message{e.head, QByteArray()};
            } else if (e.type == HttpMessageParser::Event::Body) {
                current.body += e.body;
            } else {
                // Any other event type counts as the end of the message. A message cut off
                // half-way is therefore not listed, which the zero counts in endOfStream_data()
                // rely on.
                out.messages << current;
            }
        }
    };
    int pos = 0;
    while (pos < input.size() && parser.error() == HttpMessageParser::Error::None) {
        // The last piece may be shorter: 10 bytes with step 7 give pieces of 7 and 3.
        const int len = step > 0 ? qMin(step, input.size() - pos) : input.size() - pos;
        int fed = 0;
        while (fed < len && parser.error() == HttpMessageParser::Error::None) {
            // feed() returns how many bytes it took, which is less than offered when a message
            // ends inside the piece. The rest is offered again after resume(), so three pipelined
            // requests in one piece take three rounds.
            fed += static_cast<int>(parser.feed(input.constData() + pos + fed, len - fed));
            drain();
            // This also matters when a message ends exactly with the piece: a parser left paused
            // would take nothing from the next one.
            if (parser.isPaused()) {
                parser.resume();
            } else if (fed < len) {
                // Not paused and yet bytes are left over, so offering them again could loop
                // forever.
                break;
            }
        }
        pos += len;
    }
    if (eof) {
        // A body without a declared length ends only here, so the events have to be drained once
        // more.
        parser.feedEof();
        drain();
    }
    out.error = parser.error();
    return out;
}

// Sizes are written in hex, each with an extension the parser has to skip: 19 bytes with chunk 4
// give sizes 4, 4, 4, 4 and 3, and a full chunk of 8192 is written as 2000. The zero chunk, a
// trailer field and a blank line end the message. The chunk argument must be above 0, or the loop
// would not advance.
QByteArray chunkedBody(const QByteArray& body, int chunk)
{
    QByteArray out;
    for (int i = 0; i < body.size(); i += chunk) {
        const QByteArray part = body.mid(i, chunk);
        out += QByteArray::number(part.size(), 16) + ";ext=1\r\n" + part + "\r\n";
    }
    return out + "0\r\nTrailer-Field: x\r\n\r\n";
}

QByteArray headOfSize(int head_bytes)
{
    // "GET / HTTP/1.1\r\n" + "X: <filler>\r\n" + "\r\n"
    QByteArray head = "GET / HTTP/1.1\r\nX: ";
    // The fixed text takes 19 bytes before the filler and 4 after it, so head_bytes 100 gives 77
    // filler bytes. Below 23 the requested size cannot be met.
    const int filler = head_bytes - head.size() - 4;
    return head + QByteArray(filler, 'a') + "\r\n\r\n";
}

} // namespace

class TestHttpMessageParser : public QObject
{
    Q_OBJECT
private slots:
    void splitAnywhere_data();
    void splitAnywhere();
    void headersAndKeepAlive_data();
    void headersAndKeepAlive();
    void headLimits_data();
    void headLimits();
    void malformed_data();
    void malformed();
    void endOfStream_data();
    void endOfStream();
    void pausesAfterEachMessage();
};

void TestHttpMessageParser::splitAnywhere_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArrayList>("bodies");
    QTest::addColumn<bool>("eof");

    // Larger than the biggest step in splitAnywhere(), so this body spans many feed() calls at
    // every step except 0.
    QByteArray big(70000, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>('a' + i % 26);
    }
    const int req = static_cast<int>(HttpMessageParser::Kind::Request);
    const int resp = static_cast<int>(HttpMessageParser::Kind::Response);
    QTest::newRow("content-length body")
        << req << QByteArray("POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello")
        << QByteArrayList{"hello"} << false;
    QTest::newRow("chunked body with extensions and trailer")
        << req
        << QByteArray("POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n")
               + chunkedBody("hello chunked world", 4)
        << QByteArrayList{"hello chunked world"} << false;
    QTest::newRow("three pipelined requests")
        << req
        << QByteArray("GET /1 HTTP/1.1\r\n\r\nPOST /2 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"
                      "GET /3 HTTP/1.1\r\n\r\n")
        << QByteArrayList{"", "abc", ""} << false;
    QTest::newRow("chunked answer")
        << resp
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
               + chunkedBody(big, 8192)
        << QByteArrayList{big} << false;
    // With neither a length nor chunked encoding the body runs until the connection closes, so
    // this row needs eof to get its message ended.
    QTest::newRow("answer ended by close")
        << resp << QByteArray("HTTP/1.0 200 OK\r\n\r\n") + big << QByteArrayList{big} << true;
    // The interim answer counts as a message of its own with an empty body, hence two expected
    // bodies.
    QTest::newRow("interim answer then final")
        << resp
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n"
                      "\r\nok")
        << QByteArrayList{"", "ok"} << false;
}

void TestHttpMessageParser::splitAnywhere()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, input);
    QFETCH(QByteArrayList, bodies);
    QFETCH(bool, eof);
    // Step 1 separates every CR from its LF and splits every token; the larger steps move the cuts
    // to other places.
    for (int step : {0, 1, 2, 3, 7, 100, 4096}) {
        const Outcome out = parse(static_cast<HttpMessageParser::Kind>(kind), input, step, eof);
        QCOMPARE(out.error, HttpMessageParser::Error::None);
        // Compared before the loop because a failed QCOMPARE returns, which keeps at(i) within
        // range.
        QCOMPARE(out.messages.size(), bodies.size());
        for (int i = 0; i < bodies.size(); ++i) {
            QCOMPARE(out.messages.at(i).body, bodies.at(i));
        }
    }
}

void TestHttpMessageParser::headersAndKeepAlive_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("keep_alive");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("1.1 default") << QByteArray("GET /q?a=1 HTTP/1.1\r\n\r\n") << true
                                 << QByteArray("/q?a=1");
    QTest::newRow("1.1 close") << QByteArray("GET / HTTP/1.1\r\nConnection: close\r\n\r\n") << false
                               << QByteArray("/");
    QTest::newRow("1.0 default") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false
                                 << QByteArray("/");
    QTest::newRow("1.0 keep-alive")
        << QByteArray("GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n") << true
        << QByteArray("/");
}

void TestHttpMessageParser::headersAndKeepAlive()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, keep_alive);
    QFETCH(QByteArray, target);
    const Outcome out = parse(HttpMessageParser::Kind::Request, input, 1);
    QCOMPARE(out.messages.size(), 1);
    QCOMPARE(out.messages.first().head.keep_alive, keep_alive);
    QCOMPARE(out.messages.first().head.target, target);

    // Field names match in any case and are looked up in lower case. Blanks around a value are
    // dropped and repeated fields are joined in order, so "  one " and "two" become "one, two".
    const Outcome fields = parse(HttpMessageParser::Kind::Request,
                                 "GET / HTTP/1.1\r\nX-Thing:  one \r\nx-thing: two\r\n"
                                 "Content-TYPE: text/plain\r\n\r\n",
                                 2);
    QCOMPARE(fields.messages.size(), 1);
    const auto& headers = fields.messages.first().head.headers;
    QCOMPARE(headers.value("x-thing"), QByteArray("one, two"));
    QCOMPARE(headers.value("content-type"), QByteArray("text/plain"));
}

void TestHttpMessageParser::headLimits_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("error");

    // Left without the closing blank line, so that a row can add either that or one more field
    // first. The fields are short, so the count limit is reached before the byte limit.
    QByteArray many = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < qhttp::kMaxHeaderCount; ++i) {
        many += "H" + QByteArray::number(i) + ": v\r\n";
    }
    QTest::newRow("head at the limit")
        << headOfSize(qhttp::kMaxHeadBytes) << int(HttpMessageParser::Error::None);
    QTest::newRow("head over the limit")
        << headOfSize(qhttp::kMaxHeadBytes + 64) << int(HttpMessageParser::Error::HeadTooLarge);
    // The request line alone exceeds the limit, so the check cannot wait for the end of that line.
    QTest::newRow("long target") << "GET /" + QByteArray(qhttp::kMaxHeadBytes, 'u')
                                        + " HTTP/1.1\r\n\r\n"
                                 << int(HttpMessageParser::Error::HeadTooLarge);
    QTest::newRow("header count at the limit") << many + "\r\n"
                                               << int(HttpMessageParser::Error::None);
    QTest::newRow("one header too many") << many + "Last: v\r\n\r\n"
                                         << int(HttpMessageParser::Error::TooManyHeaders);
}

void TestHttpMessageParser::headLimits()
{
    QFETCH(QByteArray, input);
    QFETCH(int, error);
    for (int step : {0, 1, 13}) {
        const Outcome out = parse(HttpMessageParser::Kind::Request, input, step);
        QCOMPARE(static_cast<int>(out.error), error);
        // Relies on Error::None being 0: an accepted head yields one message, a refused one none.
        QCOMPARE(out.messages.size(), error == 0 ? 1 : 0);
    }
}

void TestHttpMessageParser::malformed_data()
{
    QTest::addColumn<QByteArray>("input");
    // The length is explicit because the data contains zero bytes; without it the array would stop
    // after the first 4.
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc", 9);
    QTest::newRow("no version") << QByteArray("GET /\r\n\r\n");
    QTest::newRow("space in field name") << QByteArray("GET / HTTP/1.1\r\nBad Name: x\r\n\r\n");
    QTest::newRow("bad chunk size")
        << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
    // The chunked body is valid by itself. The error is that the two fields disagree on where the
    // body ends.
    QTest::newRow("length and chunked (smuggling)")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n"
                      "\r\n0\r\n\r\n");
    QTest::newRow("two lengths") << QByteArray(
        "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd");
    QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n");
    // More digits than a 64-bit integer can hold, so a failed conversion has to be reported and
    // not taken for some other length.
    QTest::newRow("huge length") << QByteArray(
        "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n");
}

void TestHttpMessageParser::malformed()
{
    QFETCH(QByteArray, input);
    // No end of stream is signalled, so the error has to come from the bytes alone.
    for (int step : {0, 1}) {
        QCOMPARE(parse(HttpMessageParser::Kind::Request, input, step).error,
                 HttpMessageParser::Error::Malformed);
    }
}

void TestHttpMessageParser::endOfStream_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("messages");
    QTest::newRow("between messages") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n")
                                      << int(HttpMessageParser::Error::None) << 1;
    QTest::newRow("body cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")
        << int(HttpMessageParser::Error::Truncated) << 0;
    // Only 2 of the 5 announced bytes arrive before the end.
    QTest::newRow("chunked cut short")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab")
        << int(HttpMessageParser::Error::Truncated) << 0;
    QTest::newRow("head cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le")
                                    << int(HttpMessageParser::Error::Truncated) << 0;
}

void TestHttpMessageParser::endOfStream()
{
    QFETCH(QByteArray, input);
    QFETCH(int, error);
    QFETCH(int, messages);
    const Outcome out = parse(HttpMessageParser::Kind::Response, input, 0, true);
    QCOMPARE(static_cast<int>(out.error), error);
    QCOMPARE(out.messages.size(), messages);
}

void TestHttpMessageParser::pausesAfterEachMessage()
{
    const QByteArray first = "GET /1 HTTP/1.1\r\n\r\n";
    const QByteArray both = first + "GET /2 HTTP/1.1\r\n\r\n";
    HttpMessageParser parser(HttpMessageParser::Kind::Request);
    // The first request is 19 of the 38 bytes, and feed() must stop right behind it.
    QCOMPARE(parser.feed(both.constData(), both.size()), static_cast<size_t>(first.size()));
    QVERIFY(parser.isPaused());
    QCOMPARE(parser.feed(both.constData() + first.size(), both.size() - first.size()), size_t(0));
    // A head and an end; a request without a body gives no body event. Taking them empties the
    // queue, so the later count is 2 again and not 4.
    QCOMPARE(parser.takeEvents().size(), size_t(2));
    parser.resume();
    QCOMPARE(parser.feed(both.constData() + first.size(), both.size() - first.size()),
             static_cast<size_t>(both.size() - first.size()));
    const auto events = parser.takeEvents();
    QCOMPARE(events.size(), size_t(2));
    QCOMPARE(events.front().head.target, QByteArray("/2"));
}

// No application object is created, as nothing here needs an event loop. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestHttpMessageParser)
#include "tst_httpmessageparser.moc"
