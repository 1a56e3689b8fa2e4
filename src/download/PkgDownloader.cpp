#include "PkgDownloader.h"

#include "comm/CloudAnswer.h"
#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "download/DownloadLog.h"
#include "net/QHttpClient.h"
#include "package/IncomingPackage.h"
#include "package/PackageIo.h"
#include "package/PackageName.h"
#include "package/PackageStore.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaType>
#include <QTimer>
#include <QUrl>

namespace kalo::pc {

using qhttp::client::QHttpClient;
using qhttp::client::QHttpRequest;
using qhttp::client::QHttpResponse;

namespace {

constexpr unsigned kQueryConnectingTimeOutMs = 1000;
constexpr unsigned kDownloadConnectingTimeOutMs = 2000;
constexpr int kMaxAnswerBytes = 1024;
constexpr qint64 kProgressIntervalMs = 51;

// Where a download is written before it takes its name: hidden, so never listed as a
// package by the store or the PC-side service, and one per name, so a job ended forcibly
// leaves at most one stray file that the next job removes.
QString partialPath(const QString& dir, const QString& name)
{
    // The directory is joined as it is, so it must end in a slash: "/fw/" and "A.bin" give
    // "/fw/.A.bin.download.part".
    return dir + "." + name + ".download.part";
}

// The thread the job runs in: this object's own for a job, the caller's for getPkgVer().
bool stopRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

QString md5HexOf(QFile& file)
{
    // The file must already be open for reading. The result is lower-case hex, which is why
    // callers lower the cloud's value before comparing.
    return QString::fromLatin1(Util::md5ForFile(&file, 0).toHex());
}

} // namespace

PkgDownloader::PkgDownloader()
    : QThread(nullptr)
{
    // notifyInfo() is emitted in the worker thread and queued to receivers in other threads, and a
    // queued argument needs a registered type.
    qRegisterMetaType<PkgDownloader::InfoType>("PkgDownloader::InfoType");
}

PkgDownloader::~PkgDownloader()
{
    if (isRunning()) {
        // Quitting the thread ends the local event loop it waits in, and every later one
        // at once, so the job winds down after at most the step it is in.
        requestInterruption();
        quit();
        wait();
    }
    qCDebug(lcDownload).noquote() << QStringLiteral("***[%1]***").arg(QLatin1String(Q_FUNC_INFO));
}

QString PkgDownloader::queryUrl() const
{
    return query_url_ ? *query_url_ : GlobalParams::get().fw_query_url;
}

bool PkgDownloader::isPcSoftware() const
{
    // A missing or non-numeric `pkg_type` also reads as 0 and counts as PC software.
    return query_info_.value("pkg_type").toInt() == 0;
}

QString PkgDownloader::getPkgUrl() const
{
    return pkg_info_.value("url").toString();
}

QString PkgDownloader::getPkgName()
{
    return PackageName::fileName(PackageName::prefixOf(pkg_info_),
                                 pkg_info_.value("version").toString(),
                                 pkg_info_.value("status").toString(),
                                 isPcSoftware() ? QStringLiteral(".dmg") : QStringLiteral(".bin"));
}

QString PkgDownloader::getPkgVer(const QJsonObject& query) const
{
    QJsonObject pkg_info;
    if (!queryLatestFwInfo(query, pkg_info))
        return QString();
    return pkg_info.value("version").toString();
}

bool PkgDownloader::queryLatestFwInfo(const QJsonObject& query_info, QJsonObject& pkg_info) const
{
    qCDebug(lcDownload) << "Thread =" << QThread::currentThread();
    const QString url = queryUrl();
    if (url.isEmpty()) {
        qCCritical(lcDownload) << "Cloud server url is not provided in config file";
        return false;
    }
    QJsonObject query;
    for (const char* key : {"product", "branch", "platform", "status", "version", "seqid"}) {
        const QLatin1String k(key);
        query.insert(k, query_info.value(k).toVariant().toString());
    }
    query.insert("latest", "true");
    query.insert("device_info", "");
    const QByteArray body = QJsonDocument(query).toJson(QJsonDocument::Compact);

    QEventLoop loop;
    bool result = false;
    QHttpClient client;
    client.setResponseTimeOut(static_cast<unsigned>(response_timeout_ms_));
    connect(&client, &QHttpClient::connectingTimeOut, &loop, [&loop] {
        qCWarning(lcDownload) << "Connecting timeout";
        loop.quit();
    });
    const auto send = [&body](QHttpRequest* request) {
        request->addHeader("Accept", "application/json");
        request->addHeader("Content-Type", "application/json");
        request->addHeader("charset", "utf-8");
        request->addHeader("content-length", qint64(body.size()));
        request->end(body);
    };
    const auto receive = [&query_info, &pkg_info, &loop, &result](QHttpResponse* response) {
        response->collectData(kMaxAnswerBytes);
        connect(response, &QHttpResponse::end, &loop, [&, response] {
            qCDebug(lcDownload) << "Http resp status  =" << response->status()
                                << response->statusString();
            qCDebug(lcDownload) << "Http resp version =" << response->httpVersion();
            result = response->status() == 200
                     && CloudAnswer::accept(response->collectedData(), query_info, pkg_info,
                                            QtWarningMsg);
            loop.quit();
        });
    };
    if (!client.request(qhttp::EHTTP_POST, QUrl(url), send, receive)) {
        qCCritical(lcDownload) << "Start http client request failed";
        return false;
    }
    client.setConnectingTimeOut(kQueryConnectingTimeOutMs);
    // The answer is small; a cloud that trickles it out is as good as none.
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, [&loop] {
        qCWarning(lcDownload) << "Cloud query timeout";
        loop.quit();
    });
    deadline.start(response_timeout_ms_);
    QTimer stop_poll;
    connect(&stop_poll, &QTimer::timeout, &loop, [&loop] {
        if (stopRequested()) {
            qCWarning(lcDownload) << "Cloud query stopped";
            loop.quit();
        }
    });
    stop_poll.start(kStopPollMs);
    loop.exec();
    return result && !stopRequested();
}

void PkgDownloader::reportProgress()
{
    emit notifyInfo(PKG_PROGRESS, recv_bytes_, QString());
    recv_bytes_ = 0;
    elapsed_timer_.restart();
}

bool PkgDownloader::downloadFirmware()
{
    const QString url = pkg_info_.value("url").toString();
    qCDebug(lcDownload) << "Thread =" << QThread::currentThread();
    qCDebug(lcDownload).noquote() << "url =" << url;
    elapsed_timer_.start();
    recv_bytes_ = 0;

    const qint64 expected = pkg_info_.value("pkgsize").toVariant().toLongLong();
    const QString path = pkg_dir_ + getPkgName();
    QFile file(partialPath(pkg_dir_, getPkgName()));
    incoming_.reset();
    enum class Outcome { Pending, BodyEnded, Failed };
    Outcome outcome = Outcome::Pending;
    int status = 0;
    qint64 received = 0;

    QEventLoop loop;
    QHttpClient client;
    client.setResponseTimeOut(static_cast<unsigned>(response_timeout_ms_));
    const auto fail = [&loop, &outcome] {
        outcome = Outcome::Failed;
        loop.quit();
    };
    connect(&client, &QHttpClient::connectingTimeOut, &loop, [&fail] {
        qCWarning(lcDownload) << "Connecting timeout";
        fail();
    });
    // Any byte of the cloud's restarts the client's silence timer, so a cloud that keeps
    // sending must not keep a stopped job alive.
    QTimer stop_poll;
    connect(&stop_poll, &QTimer::timeout, &loop, [&fail] {
        if (stopRequested()) {
            qCWarning(lcDownload) << "Download stopped";
            fail();
        }
    });
    const auto onChunk = [&](const QByteArray& chunk) {
        if (outcome != Outcome::Pending)
            return;
        received += chunk.size();
        // A cloud that sends more than it announced is not sending the package.
        if (received > expected) {
            qCCritical(lcDownload) << "File size received exceeds pkgsize:" << expected;
            fail();
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            qCCritical(lcDownload).noquote() << "Write file failed:" << file.fileName();
            fail();
            return;
        }
        incoming_->append(chunk);
        recv_bytes_ += chunk.size();
        if (elapsed_timer_.elapsed() >= kProgressIntervalMs)
            reportProgress();
        if (stopRequested())
            fail();
    };
    const auto receive = [&](QHttpResponse* response) {
        status = response->status();
        qCDebug(lcDownload) << "Http resp status  =" << response->status()
                            << response->statusString();
        qCDebug(lcDownload) << "Http resp version =" << response->httpVersion();
        bool has_length = false;
        const qint64 length = response->headers().value("content-length").toLongLong(&has_length);
        qCDebug(lcDownload) << "File length =" << length;
        if (has_length && length != expected) {
            qCCritical(lcDownload)
                << "File length differs from pkgsize:" << length << "vs" << expected;
            fail();
            return;
        }
        // Whatever has this name, a stray file or a planted link, is unlinked rather than
        // opened, and the file is then made exclusively. Unbuffered, so that every chunk
        // handed to the digests is on disk, where the digests read the package's headers
        // back.
        QFile::remove(file.fileName());
        if (!file.open(QIODevice::NewOnly | QIODevice::Unbuffered)) {
            qCCritical(lcDownload) << "Open file failed";
            fail();
            return;
        }
        incoming_ = std::make_unique<IncomingPackage>(file.fileName(), expected, !isPcSoftware(),
                                                      query_info_);
        qCDebug(lcDownload).noquote() << "File path =" << file.fileName();
        connect(response, &QHttpResponse::data, &loop, onChunk);
        connect(response, &QHttpResponse::end, &loop, [&loop, &outcome] {
            if (outcome == Outcome::Pending)
                outcome = Outcome::BodyEnded;
            loop.quit();
        });
    };
    if (!client.request(qhttp::EHTTP_GET, QUrl(url), QHttpClient::TRequester(), receive)) {
        qCCritical(lcDownload) << "Start http client request failed";
        return false;
    }
    client.setConnectingTimeOut(kDownloadConnectingTimeOutMs);
    stop_poll.start(kStopPollMs);
    loop.exec();

    if (incoming_)
        incoming_->finish();
    bool ok = outcome == Outcome::BodyEnded && incoming_;
    if (ok) {
        if (recv_bytes_ > 0)
            reportProgress();
        ok = file.flush();
        qCDebug(lcDownload) << "File size received =" << file.size();
        ok = ok && file.size() == expected && incoming_->received() == expected;
    }
    file.close();
    ok = ok && status == 200;
    if (ok) {
        const bool md5_ok = QString::fromLatin1(incoming_->md5().toHex())
                            == pkg_info_.value("md5").toString().toLower();
        if (!md5_ok)
            qCCritical(lcDownload) << "File md5 check error";
        ok = md5_ok && PackageIo::replaceFile(file.fileName(), path);
    }
    if (!ok)
        file.remove();
    return ok;
}

void PkgDownloader::run()
{
    qCDebug(lcDownload) << "Thread =" << QThread::currentThread();
    if (!queryLatestFwInfo(query_info_, pkg_info_)) {
        emit notifyInfo(PKG_ERROR, 0, "Failed to get package info");
        return;
    }
    qCDebug(lcDownload) << "queryLatestFwInfo successfully";
    const QString name = getPkgName();
    emit notifyInfo(PKG_INFO, pkg_info_.value("pkgsize").toInt(), name);
    const QString path = pkg_dir_ + name;

    // Only a regular file of this directory is a package: a link (to a copy of the package,
    // say) or a FIFO under its name goes, unread.
    const QFileInfo found(path);
    if (found.isSymLink() || (found.exists() && !found.isFile()))
        QFile::remove(path);
    if (QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCCritical(lcDownload).noquote() << "Open file failed:" << path;
            emit notifyInfo(PKG_ERROR, 0, "Failed to open pkg file");
            return;
        }
        const bool same = md5HexOf(file) == pkg_info_.value("md5").toString().toLower();
        file.close();
        if (same) {
            emit notifyInfo(PKG_UP_TO_DATE, 0, "Local package is up to update");
            return;
        }
        QFile::remove(path);
    }
    // A per-device package made from other contents under this name must not be handed to
    // a camera beside the new package.
    const PackageStore store(pkg_dir_);
    if (!isPcSoftware())
        store.remove(PackageName::companionOf(name));

    if (!downloadFirmware()) {
        emit notifyInfo(PKG_ERROR, 0, "Download error and failed to get package");
        return;
    }
    qCDebug(lcDownload) << "downloadFirmware successfully";
    if (isPcSoftware()) {
        emit notifyInfo(PKG_DOWNLOADED, 0, "Download successfully");
        return;
    }
    const PackageStore::Derivation derived
        = store.deriveCompanion(name, query_info_, incoming_->digests());
    incoming_.reset();
    if (derived == PackageStore::SourceInvalid) {
        qCCritical(lcDownload).noquote() << "Local package is invalid: " + path;
        // Its MD5 is the cloud's, so a later job would take it as up to date.
        QFile::remove(path);
        emit notifyInfo(PKG_ERROR, 0, "Firmware verify failed");
        return;
    }
    if (derived != PackageStore::Derived) {
        qCCritical(lcDownload).noquote()
            << "Generate package failed: " + store.filePath(PackageName::companionOf(name));
        emit notifyInfo(PKG_ERROR, 0, "Generate ugsys failed");
        return;
    }
    emit notifyInfo(PKG_DOWNLOADED, 0, "Download successfully");
}

} // namespace kalo::pc
