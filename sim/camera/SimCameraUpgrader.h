#pragma once

#include "sim/camera/SimCameraNetConfig.h"
#include "sim/camera/SimCameraUpgraderConfig.h"
#include "sim/camera/SimHttpFetch.h"
#include "sim/camera/SimPackageChecker.h"

#include <QCryptographicHash>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>

class QTemporaryFile;

namespace kalo::pc {

class SimCamera;
class SimProgressReporter;

// The camera's side of a firmware upgrade, as the camera's own firmware runs it once its
// network personality is up: it asks the PC-side service which package there is for it,
// asks whether to go ahead where the offer is not newer than what it runs, downloads its
// per-device package into a temporary file (never more than was announced, never more than
// its limit), checks the transfer and then the package itself, confirms, writes the
// packets, and reports each step. On success the camera takes the package's version and
// asks to reboot into UVC; on any failure it reports an error and a failure and reboots
// into its old firmware. Lives in the camera's thread; its owner deletes it when the
// network personality goes away, which ends whatever it was doing without a word.
class SimCameraUpgrader : public QObject
{
    Q_OBJECT
public:
    // A JSON answer of the service is a few hundred bytes.
    static constexpr int kMaxAnswerBytes = 16 * 1024;
    // The download is reported at each of these parts of it.
    static constexpr int kDownloadReports = 4;

    SimCameraUpgrader(std::shared_ptr<SimCamera> camera, const SimCameraUpgraderConfig& config,
                      const QString& camera_address, const SimUpgradeRequest& request,
                      QObject* parent = nullptr);
    ~SimCameraUpgrader() override;

    // The PC has read the camera's device information over the link.
    void hostSeen();

signals:
    // Both are for the owner, queued: the camera reboots into UVC, or leaves the bus.
    void rebootRequested();
    void unplugRequested();
    // Each request to the service once it has ended, progress reports aside.
    void exchanged(const kalo::pc::SimClientRecord& record);

private:
    void begin();
    // A request of the client, recorded when it ends.
    SimHttpFetch* fetch(const QByteArray& target);
    // GETs path with the query items and hands the JSON answer on; a failed exchange or an
    // answer that is not a JSON object fails the upgrade with what as the reason.
    void askJson(const QString& path, const QList<QPair<QString, QString>>& items,
                 const QString& what, std::function<void(const QJsonObject&)> next);
    void query();
    void takeOffer(const QJsonObject& answer);
    void askToGoAhead(int state);
    void download();
    bool takePiece(const QByteArray& piece);
    void downloaded(bool ok, const QString& error);
    void checkPackage();
    void confirm();
    void writeNext();
    void succeed();
    void fail(const QString& reason);
    QList<QPair<QString, QString>> identityItems() const;

    const std::shared_ptr<SimCamera> camera_;
    const SimCameraUpgraderConfig config_;
    SimHttpFetch::Target target_;
    QString uuid_;
    QString product_;
    QString branch_;
    QString platform_;
    QString status_;
    uint32_t running_version_ = 0;
    SimProgressReporter* reporter_;
    QTimer host_wait_;
    bool started_ = false;
    bool over_ = false;

    // What the service offered.
    QString offered_version_text_;
    uint32_t offered_version_ = 0;
    qint64 offered_size_ = 0;
    QByteArray offered_md5_;

    SimHttpFetch* download_ = nullptr;
    std::unique_ptr<QTemporaryFile> package_;
    QCryptographicHash transfer_md5_{QCryptographicHash::Md5};
    qint64 received_ = 0;
    int reported_parts_ = 0;
    QString download_error_;

    QList<SimPackageChecker::Packet> packets_;
    int written_ = 0;
};

} // namespace kalo::pc
