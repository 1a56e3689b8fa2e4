#pragma once

#include <QByteArray>
#include <QString>

namespace kalo::pc {

// Takes an HTTP/1.1 answer body off the wire in whichever framing the server chose (a
// length, chunks, or up to the end of the connection) and hands on the bare body bytes. It
// keeps at most one chunk-size line of its own, so whatever the server sends, the memory it
// holds stays small; how much body is acceptable is the receiver's to decide.
class SimHttpBodyReader
{
public:
    enum class Framing { Length, Chunked, UntilClose };
    enum class State { More, Done, Failed };

    // Longest chunk-size or trailer line accepted.
    static constexpr int kMaxLineBytes = 1024;

    void reset(Framing framing, qint64 length = 0);
    // Consumes what it can of input (removing it there) and appends the body bytes found to
    // out. Bytes after the end of the body are left in input.
    State feed(QByteArray& input, QByteArray& out);
    // The server closed the connection.
    State closed();
    QString error() const { return error_; }

private:
    enum class Step { SizeLine, Data, DataEnd, Trailer, End };

    State fail(const QString& error);
    // One CRLF-terminated line from input, without its end; false when it is not all there.
    bool takeLine(QByteArray& input, QByteArray& line);
    State feedChunked(QByteArray& input, QByteArray& out);

    Framing framing_ = Framing::Length;
    Step step_ = Step::End;
    qint64 remaining_ = 0;
    QByteArray line_;
    QString error_;
    bool failed_ = false;
};

} // namespace kalo::pc
