/*
 * Sends queued reports as JSON POSTs, one at a time. report() appends to the queue and starts
 * sending only when nothing is under way; each answer's handler then removes its report, runs the
 * callback and calls sendNext(), which goes on until the queue is empty. busy_ and the front of
 * the queue together describe the report in flight.
 */
#include "sim/camera/SimProgressReporter.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace kalo::pc {

SimProgressReporter::SimProgressReporter(const SimHttpFetch::Target& target, const QString& path,
                                         const QString& uuid, QObject* parent)
    : QObject(parent)
    , target_(target)
    , path_(path.toLatin1())
    , uuid_(uuid)
{
}

void SimProgressReporter::report(Type type, const QString& msg, std::function<void()> then)
{
    queue_.push_back({type, msg, std::move(then)});
    if (!busy_) {
        sendNext();
    }
}

void SimProgressReporter::sendNext()
{
    if (queue_.empty()) {
        busy_ = false;
        return;
    }
    busy_ = true;
    // The report stays at the front until its exchange ends, because the handler takes the
    // callback from there.
    const Report& next = queue_.front();
    const QJsonObject body{
        {"cmd", "UpgradeProgress"}, {"type", int(next.type)}, {"uuid", uuid_}, {"msg", next.msg}};
    auto* fetch = new SimHttpFetch(target_, this);
    // Shared by the body sink, which fills it, and the finished handler, which reads it after this
    // function has returned.
    auto answer = std::make_shared<QByteArray>();
    connect(fetch, &SimHttpFetch::finished, this,
            [this, fetch, answer](bool ok, const QString& error) {
                // The handler runs inside the fetch's own signal, so a direct delete is not
                // allowed.
                fetch->deleteLater();
                const QJsonObject reply = QJsonDocument::fromJson(*answer).object();
                if (!ok || fetch->status() != 200 || reply.value("errorcode").toInt() != 200) {
                    qWarning().noquote() << "Simulated camera: progress report not taken:"
                                         << (ok ? QString::fromLatin1(answer->left(200)) : error);
                }
                // Moved out and popped before it runs, with busy_ still true: a report() made from
                // the callback is only queued, and the sendNext() below sends it.
                const std::function<void()> then = std::move(queue_.front().then);
                queue_.pop_front();
                if (then) {
                    then();
                }
                sendNext();
            });
    fetch->start("POST", path_, "application/json",
                 QJsonDocument(body).toJson(QJsonDocument::Compact),
                 [answer](const QByteArray& piece) {
                     answer->append(piece);
                     return answer->size() <= kMaxAnswerBytes;
                 });
}

} // namespace kalo::pc
