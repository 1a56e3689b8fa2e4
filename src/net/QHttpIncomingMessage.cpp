/*
 * Keeps a message's head and either passes each body chunk on through data() or gathers the chunks
 * up to a limit.
 */
#include "net/QHttpIncomingMessage.h"

namespace qhttp {

QHttpIncomingMessage::QHttpIncomingMessage(QObject* owner, const HttpHead& head)
    : QObject(owner)
    , head_(head)
{
}

QString QHttpIncomingMessage::httpVersion() const
{
    return QStringLiteral("%1.%2").arg(head_.version_major).arg(head_.version_minor);
}

void QHttpIncomingMessage::collectData(int max_bytes)
{
    collecting_ = true;
    collect_limit_ = qMax(0, max_bytes);
    collected_.reserve(qMin(collect_limit_, 64 * 1024));
}

bool QHttpIncomingMessage::deliverBody(const QByteArray& chunk)
{
    if (!collecting_) {
        emit data(chunk);
        return true;
    }
    // With a limit of 10 and 8 bytes held, room is 2: a chunk of 5 adds 2 bytes and returns false.
    const int room = collect_limit_ - collected_.size();
    if (chunk.size() <= room) {
        collected_ += chunk;
        return true;
    }
    collected_ += chunk.left(room);
    return false;
}

} // namespace qhttp
