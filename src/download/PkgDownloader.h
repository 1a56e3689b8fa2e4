#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>

namespace kalo::pc {

class IncomingPackage;

// Fetches the latest package of a product from the cloud: one query, one download into
// `pkg_dir_`, size and MD5 checks and, for camera firmware, verification and derivation of
// the per-device package. The MD5 and every digest verification needs are taken while the
// data arrives; only the derivation reads the packets it copies from the downloaded file. Each
// start() runs one job in the object's own thread and ends it with exactly one PKG_ERROR,
// PKG_UP_TO_DATE or PKG_DOWNLOADED report. A job asked to stop (requestInterruption())
// ends within kStopPollMs of the request, whatever the cloud sends meanwhile.
//
// A package is written under a hidden temporary name and takes its own name only once its
// size and MD5 are right, and firmware that then fails verification is removed again, so
// nothing that a later job (or the PC-side service) would take as good is ever left half
// done. The partial file is always one the job creates itself, never an entry found under
// that name, so a link planted there cannot aim the write elsewhere.
class PkgDownloader : public QThread
{
    Q_OBJECT
public:
    enum InfoType {
        PKG_INFO = 0,
        PKG_PROGRESS = 1,
        PKG_ERROR = 2,
        PKG_UP_TO_DATE = 3,
        PKG_DOWNLOADED = 4,
    };
    Q_ENUM(InfoType)

    // Longest silence of the cloud once connected, and the longest a query may take.
    static constexpr int kDefaultResponseTimeOutMs = 10000;
    // How often a job in a transfer looks for a stop request.
    static constexpr int kStopPollMs = 100;

    PkgDownloader();
    ~PkgDownloader() override;

    QString getPkgName();
    // Where the last package came from, as the cloud answered: what a downloaded disk image
    // is judged by before it is handed to the system.
    QString getPkgUrl() const;
    // The version the cloud offers for a query, empty when it does not answer. It keeps its
    // query and answer to itself, so it may run in any thread, even beside a job of this
    // object.
    QString getPkgVer(const QJsonObject& query) const;

    // The query URL instead of the `fw_query_url` setting, for a cloud stand-in.
    void setQueryUrl(const QString& url) { query_url_ = url; }
    void setResponseTimeOut(int ms) { response_timeout_ms_ = ms; }

    // Filled by the owner before start().
    QJsonObject query_info_;
    QString pkg_dir_;

signals:
    void notifyInfo(PkgDownloader::InfoType type, int value, const QString& info);

protected:
    void run() override;

private:
    bool queryLatestFwInfo(const QJsonObject& query_info, QJsonObject& pkg_info) const;
    bool downloadFirmware();
    QString queryUrl() const;
    bool isPcSoftware() const;
    void reportProgress();

    QJsonObject pkg_info_;
    QElapsedTimer elapsed_timer_;
    int recv_bytes_ = 0;
    // The digests of the last download, taken as it arrived; verification starts from them.
    std::unique_ptr<IncomingPackage> incoming_;
    std::optional<QString> query_url_;
    int response_timeout_ms_ = kDefaultResponseTimeOutMs;
};

} // namespace kalo::pc
