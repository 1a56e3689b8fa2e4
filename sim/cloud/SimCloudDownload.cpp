/*
 * Streams one package file as the body of an HTTP answer and can distort it: a false length, extra
 * bytes, a cut, a stall or a slow pace. The constructor sets status and headers, then sendMore is
 * called repeatedly, by the pace timer or by the response's readyForMore, until the limit or the
 * end of the data stops it. sent_ counts the body bytes written so far, and limit() is held
 * against it.
 */
#include "SimCloudDownload.h"

#include "net/QHttpServerRequest.h"
#include "net/QHttpServerResponse.h"

#include <limits>

namespace kalo::pc {

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

SimCloudDownload::SimCloudDownload(QHttpRequest* request, QHttpResponse* response,
                                   const QString& path, const SimCloudBehaviour& behaviour)
    : QObject(request)
    , response_(response)
    , file_(path)
    , behaviour_(behaviour)
    , tail_(behaviour.extra_bytes)
{
    if (!file_.open(QIODevice::ReadOnly)) {
        response->setStatusCode(500);
        response->end("cannot open package");
        return;
    }
    response->setStatusCode(behaviour_.download_status);
    response->addHeader("Content-Type", "application/octet-stream");
    if (!behaviour_.chunked) {
        // The true length includes the extra bytes: a 1000-byte file with 24 of them gives 1024,
        // unless declared_length replaces it.
        const qint64 real = file_.size() + tail_.size();
        response->addHeader("Content-Length",
                            behaviour_.declared_length >= 0 ? behaviour_.declared_length : real);
    }
    if (behaviour_.piece_delay_ms > 0) {
        connect(&pace_, &QTimer::timeout, this, &SimCloudDownload::sendMore);
        pace_.start(behaviour_.piece_delay_ms);
        return;
    }
    connect(response, &QHttpResponse::readyForMore, this, &SimCloudDownload::sendMore);
    sendMore();
}

qint64 SimCloudDownload::limit() const
{
    qint64 out = std::numeric_limits<qint64>::max();
    if (behaviour_.cut_after >= 0)
        out = qMin(out, behaviour_.cut_after);
    if (behaviour_.stall_after >= 0)
        out = qMin(out, behaviour_.stall_after);
    return out;
}

void SimCloudDownload::sendMore()
{
    // Paced, one piece per tick; otherwise as fast as the socket drains.
    const bool paced = pace_.isActive();
    while (response_->bytesPending() < QHttpResponse::kLowWaterBytes) {
        const qint64 room = limit() - sent_;
        if (room <= 0) {
            // A stall just stops; a cut ends the answer short, which closes the connection.
            if (behaviour_.stall_after < 0 || behaviour_.cut_after == sent_)
                finish();
            else
                pace_.stop();
            return;
        }
        QByteArray piece = file_.read(qMin(room, behaviour_.piece_bytes));
        // The tail starts only when the file is used up, and it counts against the same limit.
        if (piece.isEmpty() && !tail_.isEmpty()) {
            piece = tail_.left(static_cast<int>(qMin<qint64>(room, tail_.size())));
            tail_.remove(0, piece.size());
        }
        if (piece.isEmpty()) {
            finish();
            return;
        }
        response_->write(piece);
        sent_ += piece.size();
        if (paced)
            return;
    }
}

void SimCloudDownload::finish()
{
    pace_.stop();
    response_->end();
}

} // namespace kalo::pc
