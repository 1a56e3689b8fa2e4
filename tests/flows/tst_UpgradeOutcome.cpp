/*
 * Checks what follows a camera upgrade: whether the camera that comes back is judged correctly,
 * and what is written down about the attempt. The readback cases plug a simulated camera into a
 * simulated bus, let a real UvcDevices registry announce it, and read the verdict from the decided
 * signal. The registry reaches a camera through a factory that searches the fixture's camera list,
 * so a case must add its camera before plugging it. The history cases use only a temporary
 * directory and read the file back as raw lines and as JSON.
 */
#include "flows/UpgradeHistory.h"
#include "flows/UpgradeReadback.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraLink.h"
#include "uvc/UvcDevices.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using kalo::pc::SimCamera;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraLink;
using kalo::pc::SimUsbBus;
using kalo::pc::UpgradeHistory;
using kalo::pc::UpgradeReadback;
using kalo::pc::UvcDevice;
using kalo::pc::UvcDevices;

// Lets the outcome travel in a QVariant, which the data table, QFETCH and the recorded signal
// arguments all need.
Q_DECLARE_METATYPE(kalo::pc::UpgradeReadback::Outcome)

namespace {

const QString kPackageVersion = QStringLiteral("1.0.2.3");
// An upper bound, not a delay: the waits that use it end as soon as their condition holds.
constexpr int kWaitMs = 10000;

} // namespace

// The camera that reported success, back on a simulated bus in its UVC personality (or not),
// as the real registry announces it; and the history each attempt leaves behind.
class TestUpgradeOutcome : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readBack_data();
    void readBack();
    void forgottenCameraIsNotDecided();

    void historyRecords_data();
    void historyRecords();
    void historyLinesStayWhole();

private:
    // One bus serves the whole run, while the cameras and the registry are made anew for each
    // case.
    SimUsbBus bus_;
    QList<std::shared_ptr<SimCamera>> cameras_;
    std::unique_ptr<UvcDevices> registry_;
};

void TestUpgradeOutcome::init()
{
    qRegisterMetaType<UpgradeReadback::Outcome>();
    bus_.selectAsDefault();
    UvcDevices::Options options;
    options.add_wait_ms = 0;
    // The factory captures this and searches cameras_ when it is called, so it finds cameras that
    // a case adds after init() has returned.
    registry_ = std::make_unique<UvcDevices>(
        [this](const QUsbDevice::Id& id, UvcDevice::DevMode) {
            for (const auto& camera : qAsConst(cameras_)) {
                if (camera->config().usb_id == id)
                    return std::make_unique<SimCameraLink>(camera);
            }
            // An id with no camera behind it still gets a link, to a camera configured as
            // unplugged, so the factory returns no null pointer.
            SimCameraConfig absent;
            absent.faults.unplugged = true;
            return std::make_unique<SimCameraLink>(std::make_shared<SimCamera>(absent));
        },
        options);
}

// Unplugging comes first because it needs the ids held in cameras_. The default backend factory is
// cleared last, after the registry built on it has gone.
void TestUpgradeOutcome::cleanup()
{
    // The bus outlives each case; the next one plugs its camera at the same place.
    for (const auto& camera : qAsConst(cameras_))
        bus_.unplug(camera->config().usb_id);
    registry_.reset();
    cameras_.clear();
    kalo::pc::UsbBackend::setDefaultFactory({});
}

void TestUpgradeOutcome::readBack_data()
{
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<bool>("sameCamera");
    QTest::addColumn<uint>("version");
    QTest::addColumn<UpgradeReadback::Outcome>("outcome");
    QTest::addColumn<QString>("reported");

    QTest::newRow("back with the new version")
        << true << true << 0x01000203u << UpgradeReadback::Confirmed << kPackageVersion;
    QTest::newRow("back with the old version")
        << true << true << 0x00010203u << UpgradeReadback::OtherVersion << QString("0.1.2.3");
    // The version is a filler here, since this camera is never plugged in; no version is reported
    // with the verdict.
    QTest::newRow("never back") << false << true << 0u << UpgradeReadback::NotBack << QString();
    // Another camera with the package's version says nothing about the one that upgraded.
    QTest::newRow("another camera back")
        << true << false << 0x01000203u << UpgradeReadback::NotBack << QString();
}

void TestUpgradeOutcome::readBack()
{
    QFETCH(bool, plugged);
    QFETCH(bool, sameCamera);
    QFETCH(uint, version);
    QFETCH(UpgradeReadback::Outcome, outcome);
    QFETCH(QString, reported);

    SimCameraConfig config;
    // Copied before the id is changed below, so the watch stays on the camera that upgraded even
    // when a different one is plugged in.
    const QByteArray upgraded = config.unique_id;
    config.version = version;
    // The usb_id is left alone, so the other camera turns up at the same place on the bus and
    // differs by its unique id and serial number.
    if (!sameCamera) {
        config.unique_id[23] = char(0x7E);
        config.serial_number = QByteArrayLiteral("KV2P2312000077");
    }
    cameras_.append(std::make_shared<SimCamera>(config));

    UpgradeReadback readback(registry_.get());
    QSignalSpy decided(&readback, &UpgradeReadback::decided);
    // Watching starts before the plug, so the return cannot be missed. The rows that expect
    // NotBack have to run the time out, hence the short 1500 ms, well inside the kWaitMs allowed
    // for the verdict below.
    readback.watch(upgraded, kPackageVersion, plugged && sameCamera ? kWaitMs : 1500);
    if (plugged) {
        // The spy must exist before the plug. Its wait() counts only signals that arrive while it
        // runs, so the announcement has to come through the event loop.
        QSignalSpy announced(registry_.get(), &UvcDevices::devChanged);
        QVERIFY(bus_.plug(config.usb_id));
        QVERIFY(announced.wait(kWaitMs));
    }
    QTRY_COMPARE_WITH_TIMEOUT(decided.count(), 1, kWaitMs);
    QCOMPARE(decided[0][0].toByteArray(), upgraded);
    QCOMPARE(decided[0][1].value<UpgradeReadback::Outcome>(), outcome);
    QCOMPARE(decided[0][2].toString(), reported);
    QCOMPARE(decided[0][3].toString(), kPackageVersion);
    // A verdict ends the watch, whichever outcome it was.
    QVERIFY(!readback.isWatching(upgraded));
    if (outcome == UpgradeReadback::OtherVersion) {
        QCOMPARE(UpgradeReadback::otherVersionText(reported, kPackageVersion),
                 QString("The device restarted with version 0.1.2.3 instead of 1.0.2.3."));
    }
}

// A camera started again before it came back is no longer waited for.
void TestUpgradeOutcome::forgottenCameraIsNotDecided()
{
    SimCameraConfig config;
    cameras_.append(std::make_shared<SimCamera>(config));
    UpgradeReadback readback(registry_.get());
    QSignalSpy decided(&readback, &UpgradeReadback::decided);
    readback.watch(config.unique_id, kPackageVersion, 300);
    readback.forget(config.unique_id);
    QSignalSpy announced(registry_.get(), &UvcDevices::devChanged);
    QVERIFY(bus_.plug(config.usb_id));
    QVERIFY(announced.wait(kWaitMs));
    // The watch was set for 300 ms, so 600 ms more covers both ways a verdict could still come:
    // the camera's return and the time running out.
    QTest::qWait(600);
    QCOMPARE(decided.count(), 0);
}

void TestUpgradeOutcome::historyRecords_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("failure");

    QTest::newRow("success") << "Successful" << QString();
    QTest::newRow("camera's failure") << "Failed"
                                      << "Upgrade failed: bad block";
    QTest::newRow("other version")
        << "Failed" << UpgradeReadback::otherVersionText("0.1.2.3", kPackageVersion);
    QTest::newRow("not back") << "Failed"
                              << "No response from device for a long time, please restart "
                                 "device and try again!";
}

// Each attempt adds its own line after those already there, every field as recorded.
void TestUpgradeOutcome::historyRecords()
{
    QFETCH(QString, result);
    QFETCH(QString, failure);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The log directory does not exist yet, so the first append has to create it.
    const UpgradeHistory history(dir.path() + "/log");
    UpgradeHistory::Record earlier;
    earlier.result = "Successful";
    // A record with little filled in goes first; the one under test must land after it and leave
    // it in place.
    QVERIFY(history.append(earlier));

    UpgradeHistory::Record record;
    record.time = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250));
    record.serial = "KV2P2312000042";
    record.uuid = "0102030405060708090A0B0C0D0E0F101112131415161718";
    record.from_version = "0.1.2.3";
    record.to_version = kPackageVersion;
    record.result = result;
    record.seconds = 137;
    record.failure = failure;
    QVERIFY(history.append(record));

    QFile file(dir.path() + "/log/upgrade-history.jsonl");
    QCOMPARE(history.filePath(), file.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each record ends in a line break, so two records split into three pieces, the last of them
    // empty.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[2].isEmpty());
    QJsonParseError error{};
    const QJsonObject line = QJsonDocument::fromJson(lines[1], &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The milliseconds are kept and no time zone is added to the recorded time.
    QCOMPARE(line.value("time").toString(), QString("2024-03-05T14:07:09.250"));
    QCOMPARE(line.value("serial").toString(), record.serial);
    QCOMPARE(line.value("uuid").toString(), record.uuid);
    QCOMPARE(line.value("from").toString(), QString("0.1.2.3"));
    QCOMPARE(line.value("to").toString(), kPackageVersion);
    QCOMPARE(line.value("result").toString(), result);
    QCOMPARE(line.value("seconds").toInt(), 137);
    // On the success row this compares empty text, which holds whether the key is missing or its
    // value is an empty string.
    QCOMPARE(line.value("failure").toString(), failure);
}

// A camera's words may carry line breaks and quotes; they must not split or break a record.
void TestUpgradeOutcome::historyLinesStayWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const UpgradeHistory history(dir.path());
    UpgradeHistory::Record record;
    record.result = "Failed";
    // The 5000 extra characters also show that a long message is not cut short.
    record.failure = QString("line one\nline \"two\"\r\n") + QString(5000, QChar('x'));
    QVERIFY(history.append(record));
    QVERIFY(history.append(record));
    QFile file(history.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // A raw line break from the message would give more than three pieces here; written as JSON
    // escapes, the breaks stay inside the record.
    QCOMPARE(lines.size(), 3);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(QJsonDocument::fromJson(lines[i]).object().value("failure").toString(),
                 record.failure);
}

QTEST_GUILESS_MAIN(TestUpgradeOutcome)
#include "tst_UpgradeOutcome.moc"
