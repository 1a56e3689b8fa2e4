/*
 * Strips the framing from an HTTP body that arrives in pieces of arbitrary size. reset() picks the
 * framing, feed() is called with each new piece until it returns Done or Failed, and closed()
 * settles what the end of the connection means. step_, remaining_ and the partial line_ carry the
 * position between calls, so a piece may end anywhere, even inside a line end.
 */
#include "sim/camera/SimHttpBodyReader.h"

#include <QList>

#include <algorithm>

namespace kalo::pc {

namespace {

// A chunk larger than this is taken for garbage rather than a package.
constexpr qint64 kMaxChunkBytes = qint64(1) << 40;

} // namespace

// A length of zero, or a negative one taken as zero, starts at the end, so closed() accepts it
// even if feed() was never called.
void SimHttpBodyReader::reset(Framing framing, qint64 length)
{
    framing_ = framing;
    remaining_ = framing == Framing::Length ? std::max<qint64>(length, 0) : 0;
    step_ = framing == Framing::Chunked ? Step::SizeLine : Step::Data;
    if (framing == Framing::Length && remaining_ == 0) {
        step_ = Step::End;
    }
    line_.clear();
    error_.clear();
    failed_ = false;
}

SimHttpBodyReader::State SimHttpBodyReader::fail(const QString& error)
{
    failed_ = true;
    error_ = error;
    return State::Failed;
}

// Failure sticks until the next reset(). For a length of 10 and 12 bytes of input, 10 go to out, 2
// stay in input and the result is Done. A body that runs until the close never gets Done here,
// only from closed().
SimHttpBodyReader::State SimHttpBodyReader::feed(QByteArray& input, QByteArray& out)
{
    if (failed_) {
        return State::Failed;
    }
    switch (framing_) {
    case Framing::UntilClose:
        out.append(input);
        input.clear();
        return State::More;
    case Framing::Length: {
        const qint64 take = std::min<qint64>(remaining_, input.size());
        out.append(input.constData(), static_cast<int>(take));
        input.remove(0, static_cast<int>(take));
        remaining_ -= take;
        if (remaining_ == 0) {
            step_ = Step::End;
            return State::Done;
        }
        return State::More;
    }
    case Framing::Chunked:
        return feedChunked(input, out);
    }
    return State::More;
}

// An unfinished line is kept in line_ and joined with the next input: "1" followed by "0\r\n"
// gives "10". The CR is cut only after joining, as it may have come in the earlier piece.
bool SimHttpBodyReader::takeLine(QByteArray& input, QByteArray& line)
{
    const int end = input.indexOf('\n');
    if (end < 0) {
        line_.append(input);
        input.clear();
        return false;
    }
    line_.append(input.constData(), end);
    input.remove(0, end + 1);
    if (line_.endsWith('\r')) {
        line_.chop(1);
    }
    line = line_;
    line_.clear();
    return true;
}

SimHttpBodyReader::State SimHttpBodyReader::feedChunked(QByteArray& input, QByteArray& out)
{
    // The End test matters when the last line end used up the input: the loop has to turn once
    // more to return Done, or the caller would wait for bytes that never come.
    while (!input.isEmpty() || step_ == Step::End) {
        QByteArray line;
        switch (step_) {
        case Step::SizeLine: {
            if (!takeLine(input, line)) {
                return line_.size() > kMaxLineBytes ? fail("chunk size line too long")
                                                    : State::More;
            }
            // Chunk extensions after ";" carry nothing a camera needs.
            const QByteArray digits = line.split(';').first().trimmed();
            bool ok = false;
            // Sizes are hexadecimal, so "1a;x=1" announces 26 bytes. A size of 0 marks the last
            // chunk, followed by the trailer and not by data.
            const qint64 size = digits.toLongLong(&ok, 16);
            if (!ok || digits.isEmpty() || size < 0 || size > kMaxChunkBytes) {
                return fail("bad chunk size: " + QString::fromLatin1(line.left(32)));
            }
            remaining_ = size;
            step_ = size == 0 ? Step::Trailer : Step::Data;
            break;
        }
        case Step::Data: {
            const qint64 take = std::min<qint64>(remaining_, input.size());
            out.append(input.constData(), static_cast<int>(take));
            input.remove(0, static_cast<int>(take));
            remaining_ -= take;
            if (remaining_ == 0) {
                step_ = Step::DataEnd;
            }
            break;
        }
        case Step::DataEnd:
            if (!takeLine(input, line)) {
                // The line end after a chunk is at most two bytes, so only a lone CR can be
                // pending. Anything longer means the data ran past its size.
                return line_.size() > 1 ? fail("chunk not followed by its line end") : State::More;
            }
            if (!line.isEmpty()) {
                return fail("chunk longer than its size");
            }
            step_ = Step::SizeLine;
            break;
        case Step::Trailer:
            if (!takeLine(input, line)) {
                return line_.size() > kMaxLineBytes ? fail("trailer line too long") : State::More;
            }
            // Trailer lines are read and dropped; the empty one ends the body.
            if (line.isEmpty()) {
                step_ = Step::End;
            }
            break;
        case Step::End:
            return State::Done;
        }
    }
    return State::More;
}

// Closing is the regular end only for a body without a length or chunks. For the others it is an
// error unless the end was already reached.
SimHttpBodyReader::State SimHttpBodyReader::closed()
{
    if (failed_) {
        return State::Failed;
    }
    if (step_ == Step::End || framing_ == Framing::UntilClose) {
        step_ = Step::End;
        return State::Done;
    }
    return fail("connection closed before the end of the answer");
}

} // namespace kalo::pc
