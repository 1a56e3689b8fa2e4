/*
 * Runs a firmware upgrade as a chain of asynchronous steps, each started from the completion
 * handler of the one before, with what they pass on kept in members. hostSeen() or the wait timer
 * enters at begin(); the query's answer is judged in takeOffer(), which downloads at once or asks
 * first. The staged package then goes through downloaded(), checkPackage(), confirm() and
 * writeNext(). A step that goes wrong ends in fail(), a full run in succeed(), and both set over_
 * so that a later failure is ignored. Fetches and timers belong to the object, so deleting it
 * stops the chain.
 */
#include "sim/camera/SimCameraUpgrader.h"

#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraHttpApi.h"
#include "sim/camera/SimProgressReporter.h"

#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace kalo::pc {

namespace {

// a.b.c.d with every part 0..255, the only form a camera takes a version in.
bool parseVersion(const QString& text, uint32_t& out)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return false;
    }
    uint32_t value = 0;
    for (const QString& part : parts) {
        const bool digits = !part.isEmpty() && part.size() <= 3
                            && std::all_of(part.cbegin(), part.cend(),
                                           [](QChar c) { return c >= '0' && c <= '9'; });
        // 256 stands for a part that is empty, longer than three characters or not plain ASCII
        // digits, so one range test refuses those together with numbers such as 300.
        const uint number = digits ? part.toUInt() : 256;
        if (number > 255) {
            return false;
        }
        value = (value << 8) | number;
    }
    out = value;
    return true;
}

QString versionText(uint32_t v)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((v >> 24) & 0xFF)
        .arg((v >> 16) & 0xFF)
        .arg((v >> 8) & 0xFF)
        .arg(v & 0xFF);
}

// Builds the request target through QUrl so that characters not allowed in a URL are
// percent-encoded. "/common" with cmd=1 gives "/common?cmd=1".
QByteArray pathWithQuery(const QString& path, const QList<QPair<QString, QString>>& items)
{
    QUrlQuery query;
    query.setQueryItems(items);
    QUrl url;
    url.setPath(path);
    url.setQuery(query);
    return url.toEncoded();
}

// How the camera tells the service what the offered version is to it, when it asks
// whether to go ahead: the one it runs, or an older one.
constexpr int kStateSameVersion = 0;
constexpr int kStateOlderVersion = 1;

} // namespace

// Takes the identity once, so the version the offer is compared with stays the one the camera had
// when this object was made. Nothing is asked of the service yet: the constructor only arms the
// wait that hostSeen() can cut short.
SimCameraUpgrader::SimCameraUpgrader(std::shared_ptr<SimCamera> camera,
                                     const SimCameraUpgraderConfig& config,
                                     const QString& camera_address,
                                     const SimUpgradeRequest& request, QObject* parent)
    : QObject(parent)
    , camera_(std::move(camera))
    , config_(config)
{
    const SimCameraConfig identity = camera_->config();
    const QJsonObject info = SimCameraHttpApi::identityOf(identity);
    uuid_ = QString::fromLatin1(identity.unique_id.toHex().toUpper());
    product_ = info.value("product").toString();
    branch_ = info.value("branch").toString();
    platform_ = info.value("platform").toString();
    status_ = info.value("status").toString();
    running_version_ = identity.version;

    // Requests leave from the camera's own address, not from whichever one the system would pick.
    // The target has to be complete before the reporter is built from it.
    target_.local = QHostAddress(camera_address);
    target_.server = QHostAddress(request.server_ip);
    target_.port = request.server_port;
    target_.connect_timeout_ms = config.connect_timeout_ms;
    target_.idle_timeout_ms = config.idle_timeout_ms;
    reporter_ = new SimProgressReporter(target_, config.progress_path, uuid_, this);

    host_wait_.setSingleShot(true);
    connect(&host_wait_, &QTimer::timeout, this, [this] {
        qInfo() << "Simulated camera: the PC has not read the device information; upgrading anyway";
        begin();
    });
    host_wait_.start(config.host_wait_ms);
}

SimCameraUpgrader::~SimCameraUpgrader() = default;

void SimCameraUpgrader::hostSeen()
{
    begin();
}

// Both the timer and hostSeen() lead here, and hostSeen() may come more than once. The first call
// wins; without the guard a second one would send another query and run two upgrades over the same
// members.
void SimCameraUpgrader::begin()
{
    if (started_) {
        return;
    }
    started_ = true;
    host_wait_.stop();
    qInfo().noquote() << "Simulated camera: upgrading from" << target_.server.toString() << ":"
                      << target_.port;
    reporter_->report(SimProgressReporter::Start,
                      "Upgrade started at " + versionText(running_version_));
    query();
}

// The same three values are compared with the offer in takeOffer() and handed to the package
// checker, so query, offer and package are all held to one identity.
QList<QPair<QString, QString>> SimCameraUpgrader::identityItems() const
{
    return {{"product", product_}, {"branch", branch_}, {"platform", platform_}};
}

// The record is connected here, before the caller connects its own handler. Qt runs direct
// connections in the order they were made, so exchanged goes out before the caller's handler
// starts another request or fails the upgrade. The caller still has to start the fetch and delete
// it.
SimHttpFetch* SimCameraUpgrader::fetch(const QByteArray& target)
{
    auto* made = new SimHttpFetch(target_, this);
    connect(made, &SimHttpFetch::finished, this, [this, made, target] {
        emit exchanged({QString::fromLatin1(target), made->status()});
    });
    return made;
}

void SimCameraUpgrader::askJson(const QString& path, const QList<QPair<QString, QString>>& items,
                                const QString& what, std::function<void(const QJsonObject&)> next)
{
    const QByteArray target = pathWithQuery(path, items);
    SimHttpFetch* asked = fetch(target);
    // Shared by the sink that fills it and the handler that parses it, so it lives as long as
    // either of them does.
    auto answer = std::make_shared<QByteArray>();
    connect(asked, &SimHttpFetch::finished, this,
            [this, asked, answer, what, next = std::move(next)](bool ok, const QString& error) {
                // The handler runs inside the fetch's own signal, so the fetch can only be deleted
                // later. Its status is still readable below.
                asked->deleteLater();
                if (!ok) {
                    fail(what + " failed: " + error);
                    return;
                }
                if (asked->status() != 200) {
                    fail(what + QStringLiteral(" answered status %1").arg(asked->status()));
                    return;
                }
                QJsonParseError parse{};
                const QJsonDocument doc = QJsonDocument::fromJson(*answer, &parse);
                if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
                    fail(what + " answered no JSON object");
                    return;
                }
                next(doc.object());
            });
    // Returning false makes the fetch end with an error, so an answer past kMaxAnswerBytes arrives
    // in the handler above as a failed exchange and is never parsed.
    asked->start("GET", target, QByteArray(), QByteArray(), [answer](const QByteArray& piece) {
        answer->append(piece);
        return answer->size() <= kMaxAnswerBytes;
    });
}

void SimCameraUpgrader::query()
{
    QList<QPair<QString, QString>> items{{"cmd", "2"}};
    items += identityItems();
    items += {{"status", status_}, {"seqid", uuid_}, {"version", versionText(running_version_)}};
    askJson("/query", items, "Package query",
            [this](const QJsonObject& answer) { takeOffer(answer); });
}

// Checks the whole offer before a byte is fetched, as takePiece() and downloaded() measure the
// transfer against the size and MD5 stored here. The errorcode is a field of the JSON, apart from
// the HTTP status askJson() has tested; if it is missing it reads as 0 and counts as no offer.
void SimCameraUpgrader::takeOffer(const QJsonObject& answer)
{
    if (answer.value("errorcode").toInt() != 200) {
        fail("No package offered: " + answer.value("reason").toString().left(200));
        return;
    }
    if (answer.value("product").toString() != product_
        || answer.value("branch").toString() != branch_
        || answer.value("platform").toString() != platform_) {
        fail(QStringLiteral("Package offered for another camera"));
        return;
    }
    offered_version_text_ = answer.value("version").toString();
    // A missing or non-numeric size becomes -1 and is refused below.
    const double size = answer.value("pkgsize").toDouble(-1);
    offered_md5_ = QByteArray::fromHex(answer.value("md5").toString().toLatin1());
    if (!parseVersion(offered_version_text_, offered_version_)) {
        fail("Offered version unreadable: " + offered_version_text_.left(40));
        return;
    }
    // Written as a negated comparison so that NaN is refused too. Fractions and sizes over the
    // limit go the same way, before the cast to an integer; a size of zero must not pass, because
    // takePiece() divides by it.
    if (!(size > 0) || size > double(config_.max_package_bytes) || std::floor(size) != size) {
        fail(QStringLiteral("Offered package size refused: %1").arg(size));
        return;
    }
    offered_size_ = qint64(size);
    // An MD5 is 16 bytes, so the hex text has to yield 32 digits; a missing field decodes to
    // nothing and stops here.
    if (offered_md5_.size() != 16) {
        fail(QStringLiteral("Offered package MD5 unreadable"));
        return;
    }
    if (offered_version_ > running_version_) {
        download();
    } else {
        askToGoAhead(offered_version_ == running_version_ ? kStateSameVersion : kStateOlderVersion);
    }
}

void SimCameraUpgrader::askToGoAhead(int state)
{
    askJson("/common", {{"cmd", "2"}, {"state", QString::number(state)}}, "Upgrade question",
            [this](const QJsonObject& answer) {
                // Both fields have to agree. One that is absent reads as 0, so an incomplete
                // answer counts as a refusal.
                if (answer.value("errorcode").toInt() != 200
                    || answer.value("upgrade").toInt() != 1) {
                    fail("The PC declined version " + offered_version_text_ + " over "
                         + versionText(running_version_));
                    return;
                }
                download();
            });
}

void SimCameraUpgrader::download()
{
    const QString dir = config_.temp_dir.isEmpty() ? QDir::tempPath() : config_.temp_dir;
    // The file is removed when package_ is reset or destroyed, so no ending leaves it behind. Qt
    // replaces the X's with a unique part.
    package_ = std::make_unique<QTemporaryFile>(dir + QStringLiteral("/sim-camera-package-XXXXXX"));
    if (!package_->open()) {
        fail("Cannot stage the package: " + package_->errorString());
        return;
    }
    QList<QPair<QString, QString>> items{{"cmd", "2"}};
    items += identityItems();
    items += {{"status", status_}, {"version", offered_version_text_}};
    const QByteArray target = pathWithQuery("/download", items);
    download_ = fetch(target);
    connect(download_, &SimHttpFetch::finished, this, &SimCameraUpgrader::downloaded);
    download_->start("GET", target, QByteArray(), QByteArray(),
                     [this](const QByteArray& piece) { return takePiece(piece); });
}

// The download's sink. Returning false stops the transfer; the reason is left in download_error_,
// since the fetch itself only knows that its answer was refused.
bool SimCameraUpgrader::takePiece(const QByteArray& piece)
{
    // Tested before writing, so the staged file never grows past the announced size, not even by
    // one piece.
    if (received_ + piece.size() > offered_size_) {
        download_error_
            = QStringLiteral("Package longer than the %1 bytes announced").arg(offered_size_);
        return false;
    }
    if (package_->write(piece) != piece.size()) {
        download_error_ = "Cannot stage the package: " + package_->errorString();
        return false;
    }
    transfer_md5_.addData(piece);
    received_ += piece.size();
    const qint64 drop_at = config_.faults.unplug_after_bytes;
    if (drop_at >= 0 && received_ >= drop_at) {
        qInfo() << "Simulated camera: dropping off the bus after" << received_ << "package bytes";
        // Ends without a report. abort() marks the fetch as done, so the false returned below
        // brings no finished signal and downloaded() is not called; over_ silences any later
        // fail().
        over_ = true;
        download_->abort();
        emit unplugRequested();
        return false;
    }
    // Counts the quarters completed so far. With 1000 bytes announced and 600 received, 600 * 4 /
    // 1000 is 2. The loop catches up when one piece crosses several quarters, so 25% and 50% are
    // both reported, each once.
    const int parts = int(received_ * kDownloadReports / offered_size_);
    while (reported_parts_ < parts) {
        ++reported_parts_;
        reporter_->report(SimProgressReporter::Progress,
                          QStringLiteral("Downloading package: %1%")
                              .arg(reported_parts_ * 100 / kDownloadReports));
    }
    return true;
}

void SimCameraUpgrader::downloaded(bool ok, const QString& error)
{
    const int status = download_->status();
    download_->deleteLater();
    download_ = nullptr;
    if (over_) {
        return;
    }
    // The reason takePiece() left is more exact than the fetch's general refusal, so it is
    // preferred where there is one.
    if (!ok) {
        fail("Package download failed: " + (download_error_.isEmpty() ? error : download_error_));
        return;
    }
    if (status != 200) {
        fail(QStringLiteral("Package download answered status %1").arg(status));
        return;
    }
    // takePiece() stops only what is too long; this finds what is too short. An answer without a
    // length ends successfully whenever the connection closes, so the fetch cannot notice the
    // missing bytes itself.
    if (received_ != offered_size_) {
        fail(QStringLiteral("Package size mismatch: %1 of %2 bytes")
                 .arg(received_)
                 .arg(offered_size_));
        return;
    }
    if (transfer_md5_.result() != offered_md5_) {
        fail(QStringLiteral("Package MD5 differs from the one announced"));
        return;
    }
    // The checker is given the file by name, so bytes still in Qt's write buffer would be missing
    // from what it reads.
    if (!package_->flush()) {
        fail("Cannot stage the package: " + package_->errorString());
        return;
    }
    checkPackage();
}

void SimCameraUpgrader::checkPackage()
{
    const SimPackageChecker::Result result
        = SimPackageChecker::check(package_->fileName(), {product_, branch_, platform_});
    if (!result.ok) {
        fail(result.error);
        return;
    }
    // The packed numbers are compared, not the texts. succeed() gives the camera the offered
    // version, so the package has to be that very one.
    if (result.version != offered_version_) {
        fail("Package is version " + versionText(result.version) + ", not "
             + offered_version_text_);
        return;
    }
    packets_ = result.packets;
    reporter_->report(SimProgressReporter::Progress,
                      "Package " + offered_version_text_ + " checked");
    confirm();
}

void SimCameraUpgrader::confirm()
{
    askJson("/common", {{"cmd", "1"}}, "Upgrade confirmation", [this](const QJsonObject& answer) {
        if (answer.value("errorcode").toInt() != 200) {
            fail(QStringLiteral("The PC did not confirm the upgrade"));
            return;
        }
        writeNext();
    });
}

// Writes one packet per timer shot and calls itself for the next, so the thread's event loop keeps
// running in between. Three packets at 200 ms each take about 600 ms; an empty list succeeds at
// once.
void SimCameraUpgrader::writeNext()
{
    if (written_ == packets_.size()) {
        succeed();
        return;
    }
    // With this as its context, the shot is dropped if the upgrader is deleted while it waits.
    QTimer::singleShot(config_.write_step_ms, this, [this] {
        const SimPackageChecker::Packet& packet = packets_.at(written_);
        if (config_.faults.fail_while_writing) {
            fail(QStringLiteral("Writing packet %1 failed").arg(packet.id));
            return;
        }
        ++written_;
        reporter_->report(SimProgressReporter::Progress,
                          QStringLiteral("Packet %1 (%2) written").arg(packet.id).arg(packet.name));
        writeNext();
    });
}

// The camera has its new version before the success report is handed over, so whoever acts on
// rebootRequested finds it in place. The signal is passed along as that report's callback and not
// emitted here.
void SimCameraUpgrader::succeed()
{
    over_ = true;
    package_.reset();
    camera_->setVersion(offered_version_);
    qInfo().noquote() << "Simulated camera: upgraded to" << offered_version_text_;
    reporter_->report(SimProgressReporter::Success, "Upgraded to " + offered_version_text_,
                      [this] { emit rebootRequested(); });
}

// Only the first failure counts, and none after success or an unplug. The camera's version is left
// untouched. Of the two reports, only the closing one carries the reboot, so it is requested once.
void SimCameraUpgrader::fail(const QString& reason)
{
    if (over_) {
        return;
    }
    over_ = true;
    package_.reset();
    qWarning().noquote() << "Simulated camera: upgrade failed:" << reason;
    reporter_->report(SimProgressReporter::Error, reason);
    reporter_->report(SimProgressReporter::Failed, "Upgrade failed: " + reason,
                      [this] { emit rebootRequested(); });
}

} // namespace kalo::pc
