// The cloud's flows without a window: the firmware check of a camera and the firmware update
// from download to the camera's reports, each on the camera's worker, and this application's
// own update check on a thread of its own, against the simulated camera and the cloud
// stand-in on loopback. The cloud stand-in answers on this test's own thread, so every answer
// that arrives shows that thread kept handling events while the flow waited for it.
#include "CloudStandIn.h"
#include "FlowRig.h"
#include "PackageImage.h"
#include "StandardCamera.h"
#include "comm/GlobalParams.h"
#include "comm/Util.h"
#include "download/DelayingProxy.h"
#include "flows/FirmwareCheck.h"
#include "flows/FirmwareUpdateFlow.h"
#include "flows/SoftwareUpdateFlow.h"
#include "platform/DiskImageOpener.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

using kalo::pc::DiskImageOpener;
using kalo::pc::FirmwareCheck;
using kalo::pc::FirmwareUpdateFlow;
using kalo::pc::GlobalParams;
using kalo::pc::PkgDownloader;
using kalo::pc::SoftwareUpdateFlow;
using kalo::pc::UvcDevice;

namespace {

const QString kFirmwarePrefix = "Pravix_kivu_2P_OA_E_Hi3516DV300_";
// Completed the same way, but with "_release.dmg". The "Win_x64" inside it also tells the
// software's question from the firmware's in softwareCheckBesideFirmwareDownload().
const QString kPcPrefix = "Pravix_kivu_2P_OA_E_Win_x64_";
// An upper bound only: a wait ends as soon as its condition holds, so a passing run does not spend
// this time.
constexpr int kAnswerMs = 20000;

// A port nothing listens on: the cloud is down.
QString downCloudUrl()
{
    // Port 0 lets the system pick a free port. The number has to be read before close(), because a
    // server that no longer listens reports port 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/firmware/dev_query/").arg(port);
}

// Expects the arguments of one downloadReport signal, with the type first. A download sends other
// reports before its last one, so the tests wait until the newest report is one of these three.
bool isFinalReport(const QList<QVariant>& report)
{
    const auto type = report.at(0).value<PkgDownloader::InfoType>();
    return type == PkgDownloader::PKG_ERROR || type == PkgDownloader::PKG_UP_TO_DATE
           || type == PkgDownloader::PKG_DOWNLOADED;
}

} // namespace

// The flows and the cloud share the test's thread, so each wait has to run the event loop: a plain
// blocking wait would also stop the cloud from answering. The tests share the GlobalParams
// singleton and the firmware directory, which init() resets before each data row.
class TestFirmwareFlows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void firmwareCheck_data();
    void firmwareCheck();
    void firmwareCheckLeavesTheThreadFree();
    void firmwareCheckLeavesTheWorkerFree();
    void firmwareCheckDropsWhatWasReplaced();
    void upgradeRequest_data();
    void upgradeRequest();
    void reportsComeToTheGuiThread();
    void firmwareDownload_data();
    void firmwareDownload();
    void softwareCheck_data();
    void softwareCheck();
    void softwareHandOver_data();
    void softwareHandOver();
    void softwareImageStaysPrivate();
    void softwareCheckBesideFirmwareDownload();

private:
    // Listed as a whole by the download tests, so a file left over from another test would fail
    // them.
    QString firmware_dir_;
};

void TestFirmwareFlows::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant and queued connections copy them between
    // threads; both need these enum types known to the meta-type system before the first signal.
    qRegisterMetaType<PkgDownloader::InfoType>();
    qRegisterMetaType<GlobalParams::UgProgressEnum>();
    // The result is not checked: remove() just returns false when there is no such file.
    QFile::remove(QCoreApplication::applicationDirPath() + "/../config/pravix_macos.ini");
    firmware_dir_ = treeDir("firmware");
    // The software image goes into the application's data directory: the test tree's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(treeDir("data")));
}

// QtTest calls this before each row, not once per function, so a row that points the query address
// at a dead port does not affect the next one.
void TestFirmwareFlows::init()
{
    GlobalParams& params = GlobalParams::get();
    params.fw_query_url.clear();
    // upgradeRequest() expects this very port in the payload the camera receives.
    params.host_port = 10086;
    params.setProductInfo(cameraProductInfo());
    // Removing the directory and making it again also clears hidden files, which the listings in
    // the tests include.
    QDir(firmware_dir_).removeRecursively();
    QVERIFY(QDir().mkpath(firmware_dir_));
}

void TestFirmwareFlows::firmwareCheck_data()
{
    QTest::addColumn<QString>("cloud_version");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("info");

    QTest::newRow("newer") << "1.0.2.3" << int(FirmwareCheck::NEWER)
                           << "New firmware is available: 1.0.2.3!";
    QTest::newRow("same") << "0.1.2.3" << int(FirmwareCheck::UP_TO_DATE)
                          << "Current firmware is up to date!";
    QTest::newRow("cloud down") << "" << int(FirmwareCheck::NO_ANSWER)
                                << "Cannot get latest firmware info from server!";
}

void TestFirmwareFlows::firmwareCheck()
{
    QFETCH(QString, cloud_version);
    QFETCH(int, result);
    QFETCH(QString, info);

    CloudStandIn cloud;
    QVERIFY(cloud.listening);
    if (cloud_version.isEmpty())
        GlobalParams::get().fw_query_url = downCloudUrl();
    else
        QVERIFY(cloud.add(kFirmwarePrefix + cloud_version + "_release.bin", "package"));
    FlowCamera camera;
    QVERIFY(camera.opened);
    FirmwareCheck check;
    QSignalSpy checked(&check, &FirmwareCheck::checked);

    QVERIFY(check.start(camera.device.get()));
    // No event has been handled since start(), so the answer cannot have been delivered yet and
    // the check must still count as running.
    QVERIFY(check.isRunning());
    QVERIFY(checked.wait(kAnswerMs));
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.first().at(0).toInt(), result);
    QCOMPARE(checked.first().at(1).toString(), info);
    QVERIFY(!check.isRunning());
    if (!cloud_version.isEmpty()) {
        QCOMPARE(cloud.server.queries().size(), 1);
        // The camera identifies itself by its id in upper-case hex, two digits a byte: a byte 0xab
        // is sent as "AB".
        QCOMPARE(cloud.server.queries().first().value("seqid").toString(),
                 QString::fromLatin1(camera.device->dev_uuid_.toHex().toUpper()));
    }
    // Without a camera the refusal is the return value itself.
    QVERIFY(!check.start(nullptr));
}

// An event posted to this thread after the check began is handled before the answer, which
// itself comes from the cloud stand-in on this thread.
void TestFirmwareFlows::firmwareCheckLeavesTheThreadFree()
{
    CloudStandIn cloud;
    QVERIFY(cloud.add(kFirmwarePrefix + "1.0.2.3_release.bin", "package"));
    FlowCamera camera;
    FirmwareCheck check;
    QSignalSpy checked(&check, &FirmwareCheck::checked);
    // -1 means the timer never fired, 0 that it fired before the answer and 1 that the answer came
    // first; only 0 passes.
    int answers_when_handled = -1;
    QVERIFY(check.start(camera.device.get()));
    QTimer::singleShot(0, this, [&] { answers_when_handled = checked.size(); });

    QVERIFY(checked.wait(kAnswerMs));
    QCOMPARE(answers_when_handled, 0);
}

// While the cloud keeps the check waiting, the camera's own commands still run on its
// worker; cancelled, the check never answers, and destroying it does not wait for the cloud.
void TestFirmwareFlows::firmwareCheckLeavesTheWorkerFree()
{
    SilentPeer cloud;
    QVERIFY(cloud.listening);
    GlobalParams::get().fw_query_url = cloud.url("/firmware/dev_query/");
    FlowCamera camera;
    // Held by pointer so that the test can destroy the check while the cloud is still silent.
    auto check = std::make_unique<FirmwareCheck>();
    QSignalSpy checked(check.get(), &FirmwareCheck::checked);
    QVERIFY(check->start(camera.device.get()));
    // Waits until the query has really reached the peer; otherwise the command below could run
    // before the check was waiting for anything.
    QTRY_COMPARE_WITH_TIMEOUT(cloud.connections, 1, kAnswerMs);

    QString version;
    // The first function runs on the camera's worker, and its result is handed to the second. If
    // the check held the worker while it waited for the cloud, this answer would not come and the
    // comparison below would time out.
    camera.worker->ask(
        this, [](UvcDevice& dev) { return dev.dev_version_; },
        [&](const QString& answer) { version = answer; });
    QTRY_COMPARE_WITH_TIMEOUT(version, camera.device->dev_version_, kAnswerMs);
    QVERIFY(check->isRunning());

    check->cancel();
    // Read before any event is handled, so cancel() has to take effect at once and not when the
    // network call ends.
    QVERIFY(!check->isRunning());
    check.reset();
    // The spy keeps its own record, so it can still be read after the check is gone.
    QCOMPARE(checked.size(), 0);
}

// Covers both ways a question becomes stale: by cancel(), and by a second start() while the first
// is running. That second start() is accepted and replaces the running check, so three starts give
// one answer.
void TestFirmwareFlows::firmwareCheckDropsWhatWasReplaced()
{
    CloudStandIn cloud;
    QVERIFY(cloud.add(kFirmwarePrefix + "1.0.2.3_release.bin", "package"));
    FlowCamera camera;
    FirmwareCheck check;
    QSignalSpy checked(&check, &FirmwareCheck::checked);

    // Cancelled, then asked again, and twice in a row: only the last one answers.
    QVERIFY(check.start(camera.device.get()));
    check.cancel();
    QVERIFY(check.start(camera.device.get()));
    QVERIFY(check.start(camera.device.get()));
    QVERIFY(checked.wait(kAnswerMs));
    // Room for a stale answer to arrive, were it let through.
    QTest::qWait(200);
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.first().at(0).toInt(), int(FirmwareCheck::NEWER));
}

// An uninitialised camera object stands for the refusal. In the last row the inited value has no
// effect, since the flow is given null instead of the camera.
void TestFirmwareFlows::upgradeRequest_data()
{
    QTest::addColumn<bool>("camera_present");
    QTest::addColumn<bool>("inited");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("camera takes the request") << true << true << true;
    QTest::newRow("camera refuses every attempt") << true << false << false;
    QTest::newRow("no camera") << false << true << false;
}

void TestFirmwareFlows::upgradeRequest()
{
    QFETCH(bool, camera_present);
    QFETCH(bool, inited);
    QFETCH(bool, accepted);

    FlowCamera camera("192.168.89.10", inited);
    QVERIFY(camera.opened);
    FirmwareUpdateFlow flow;
    QSignalSpy notified(&flow, &FirmwareUpdateFlow::notified);
    QSignalSpy failed(&flow, &FirmwareUpdateFlow::notifyFailed);

    if (camera_present)
        flow.requestUpgrade(camera.device.get(), camera.worker.get());
    else
        flow.requestUpgrade(nullptr, nullptr);
    // Either signal ends the wait, so a wrong outcome shows up in the comparison below at once and
    // not as a time-out.
    QTRY_COMPARE_WITH_TIMEOUT(notified.size() + failed.size(), 1, kAnswerMs);

    QCOMPARE(notified.size(), accepted ? 1 : 0);
    // Taken once the outcome is known. In the refused rows it has to be empty: the flow failed
    // without any request frame reaching the camera.
    const QList<QByteArray> requests = camera.payloadsOf(8, 0x061);
    if (accepted) {
        // Where to fetch from: the PC's side of the camera's link and the service's port.
        QByteArray expected(7, '\0');
        // Seven bytes: the address in bytes 0 to 3 and the port in bytes 4 and 5, both
        // little-endian, then 3 in byte 6. Port 10086 is 0x2766, so bytes 4 and 5 are 0x66 and
        // 0x27.
        qToLittleEndian<quint32>(kalo::pc::Util::verStrToUint("192.168.89.20"), expected.data());
        qToLittleEndian<quint16>(10086, expected.data() + 4);
        expected[6] = 3;
        // Reads the frames again and keeps trying, because the camera may record the frame a
        // little after the flow has reported success.
        QTRY_COMPARE(camera.payloadsOf(8, 0x061), QList<QByteArray>{expected});
        return;
    }
    QCOMPARE(failed.first().at(0).toString(), QString("Upgrade Notify Failed"));
    QCOMPARE(failed.first().at(1).toString(),
             QString("Notify device upgrade failed, please try again later!"));
    QVERIFY(requests.isEmpty());
}

// The PC-side service posts the cameras' reports from its own thread.
void TestFirmwareFlows::reportsComeToTheGuiThread()
{
    FirmwareUpdateFlow flow;
    QThread* received_on = nullptr;
    QList<QVariantList> reports;
    // With this as the context object, the function runs on the thread this object lives in,
    // whichever thread emitted the signal.
    connect(&flow, &FirmwareUpdateFlow::upgradeProgress, this,
            [&](GlobalParams::UgProgressEnum type, const QString& uuid, const QString& msg) {
                received_on = QThread::currentThread();
                reports << QVariantList{int(type), uuid, msg};
            });
    std::unique_ptr<QThread> service(QThread::create([] {
        emit GlobalParams::get().devUpgradeProgress(GlobalParams::UgProgress, "ABCD", "writing");
        emit GlobalParams::get().devUpgradeProgress(GlobalParams::UgFailed, "ABCD", "failed");
    }));
    service->start();
    // Blocks without running the event loop, so both reports are emitted before this thread
    // handles either. They are delivered during the retrying comparison below, and must still come
    // in the order they were sent.
    QVERIFY(service->wait(kAnswerMs));

    QTRY_COMPARE(reports.size(), 2);
    QCOMPARE(received_on, QThread::currentThread());
    QCOMPARE(reports.at(0), (QVariantList{int(GlobalParams::UgProgress), "ABCD", "writing"}));
    QCOMPARE(reports.at(1), (QVariantList{int(GlobalParams::UgFailed), "ABCD", "failed"}));
}

void TestFirmwareFlows::firmwareDownload_data()
{
    QTest::addColumn<bool>("cloud_up");
    QTest::addColumn<int>("last_report");
    QTest::addColumn<QStringList>("store");

    // A finished download leaves two files, the package and one with "Ugsys_" before its name. The
    // listing is sorted by name, so the package comes first. A failed download must leave nothing,
    // hidden partial files included.
    const QString name = PackageImage::standardName();
    QTest::newRow("package downloaded")
        << true << int(PkgDownloader::PKG_DOWNLOADED) << QStringList{name, "Ugsys_" + name};
    QTest::newRow("cloud down") << false << int(PkgDownloader::PKG_ERROR) << QStringList();
}

void TestFirmwareFlows::firmwareDownload()
{
    QFETCH(bool, cloud_up);
    QFETCH(int, last_report);
    QFETCH(QStringList, store);

    CloudStandIn cloud;
    QVERIFY(PackageImage::standard().write(cloud.root.filePath(PackageImage::standardName())));
    if (!cloud_up)
        GlobalParams::get().fw_query_url = downCloudUrl();
    FirmwareUpdateFlow flow;
    QSignalSpy reports(&flow, &FirmwareUpdateFlow::downloadReport);

    QVERIFY(flow.startDownload(GlobalParams::get().getProductInfo()));
    QVERIFY(flow.isDownloading());
    // The emptiness test has to come first, since last() must not be called on an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && isFinalReport(reports.last()), kAnswerMs);
    QCOMPARE(int(reports.last().at(0).value<PkgDownloader::InfoType>()), last_report);
    // The final report may arrive shortly before the flow has wound up its work, so this is polled
    // and not read once.
    QTRY_VERIFY(!flow.isDownloading());
    QCOMPARE(QDir(firmware_dir_).entryList(QDir::Files | QDir::Hidden, QDir::Name), store);
}

void TestFirmwareFlows::softwareCheck_data()
{
    QTest::addColumn<QString>("cloud_version");
    QTest::addColumn<bool>("newer");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("question");

    const QString own = GlobalParams::get().getPcSoftwareVer();
    QTest::newRow("newer") << "0.1.21.0" << true << "0.1.21.0"
                           << "New software is available: 0.1.21.0!";
    // As numbers 100 is greater than 21, but as text "100" sorts before "21". The row fails if
    // versions are compared character by character.
    QTest::newRow("newer by number, older by text") << "0.1.100.0" << true << "0.1.100.0"
                                                    << "New software is available: 0.1.100.0!";
    // With equal versions the latest version is still reported, but there is no question to put to
    // the user.
    QTest::newRow("same") << own << false << own << "";
    QTest::newRow("no cloud") << "" << false << ""
                              << "";
}

void TestFirmwareFlows::softwareCheck()
{
    QFETCH(QString, cloud_version);
    QFETCH(bool, newer);
    QFETCH(QString, latest);
    QFETCH(QString, question);

    CloudStandIn cloud;
    if (cloud_version.isEmpty())
        GlobalParams::get().fw_query_url.clear();
    else
        QVERIFY(cloud.add(kPcPrefix + cloud_version + "_release.dmg", "image"));
    SoftwareUpdateFlow flow;
    QSignalSpy checked(&flow, &SoftwareUpdateFlow::checked);

    QVERIFY(flow.check());
    QVERIFY(checked.wait(kAnswerMs));
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.first().at(0).toBool(), newer);
    QCOMPARE(checked.first().at(1).toString(), latest);
    QCOMPARE(checked.first().at(2).toString(), question);
    // A check only asks: the image must not be fetched until startDownload() is called.
    QVERIFY(cloud.server.downloads().isEmpty());
    QTRY_VERIFY(!flow.isChecking());
}

// The status is the exit code of the script that plays the opening tool. In the last row the
// script is not reached, so its 0 has no effect.
void TestFirmwareFlows::softwareHandOver_data()
{
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<int>("toolStatus");
    QTest::addColumn<bool>("opened");

    QTest::newRow("tool takes the image") << true << 0 << true;
    QTest::newRow("tool turns the image down") << true << 2 << false;
    QTest::newRow("nothing downloaded") << false << 0 << false;
}

// The hand-over is answered once, after the caller has returned, with where the image is,
// whether the tool took it or not; a hand-over refused before any tool started is answered
// the same way.
void TestFirmwareFlows::softwareHandOver()
{
    QFETCH(bool, downloaded);
    QFETCH(int, toolStatus);
    QFETCH(bool, opened);

    QTemporaryDir tmp;
    const QByteArray tmp_before = qgetenv("TMPDIR");
    // Qt takes its temporary directory from TMPDIR on Unix. The old value is put back once the
    // hand-over has been answered.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString name = kPcPrefix + "0.1.21.0_release.dmg";
    CloudStandIn cloud;
    QVERIFY(cloud.add(name, "image"));
    const QString tool = tmp.filePath("tool.sh");
    QFile script(tool);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit " + QByteArray::number(toolStatus) + "\n");
    // Writes are buffered, so the script must be closed before the flow can run it with its full
    // content.
    script.close();
    // A script needs both permissions: execute to be started, and read for the shell that
    // interprets it.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    SoftwareUpdateFlow flow;
    QSignalSpy reports(&flow, &SoftwareUpdateFlow::downloadReport);
    QSignalSpy handed(&flow, &SoftwareUpdateFlow::handedOver);
    if (downloaded) {
        QVERIFY(flow.startDownload());
        QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && isFinalReport(reports.last()), kAnswerMs);
        QTRY_VERIFY(!flow.isDownloading());
    } else {
        // QtTest fails the test if an announced message does not appear, so this also proves that
        // the refusal is logged. The text ends after the colon because there is no image path to
        // name.
        QTest::ignoreMessage(QtCriticalMsg, "Image not downloaded over https, not opened: ");
    }
    if (toolStatus != 0)
        QTest::ignoreMessage(
            QtWarningMsg, qPrintable(tool + " failed with status " + QString::number(toolStatus)));

    flow.handOver(DiskImageOpener(tool, {}));
    // The answer must not be emitted from inside handOver(), where the caller would be re-entered
    // before it had returned.
    QCOMPARE(handed.size(), 0);
    QVERIFY(handed.wait(kAnswerMs));
    qputenv("TMPDIR", tmp_before);
    QCOMPARE(handed.size(), 1);
    QCOMPARE(handed.first().at(0).toBool(), opened);
    // The name is appended directly, so imageDir() has to end with a separator.
    if (downloaded)
        QCOMPARE(handed.first().at(1).toString(), SoftwareUpdateFlow::imageDir() + name);
    QVERIFY(!flow.isHandingOver());
}

// The image is not downloaded where anyone may plant a link: a link in the shared temporary
// directory under the image's partial or final name is left alone, and so is its target.
void TestFirmwareFlows::softwareImageStaysPrivate()
{
    QTemporaryDir shared;
    const QByteArray tmp_before = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    const QString name = kPcPrefix + "0.1.21.0_release.dmg";
    CloudStandIn cloud;
    QVERIFY(cloud.add(name, "image"));
    const QString target = shared.filePath("victim");
    QVERIFY(writeFile(target, "someone else's file"));
    // Plants both names a download could write to: the final one, and the hidden
    // ".<name>.download.part" used while it is incomplete.
    for (const QString& planted : {name, "." + name + ".download.part"})
        QVERIFY(QFile::link(target, shared.filePath(planted)));
    // An earlier test may have made this directory. Removing it makes the flow create it again, so
    // the permissions checked below are those it sets itself. The call also succeeds if the
    // directory does not exist.
    QVERIFY(QDir(SoftwareUpdateFlow::imageDir()).removeRecursively());
    SoftwareUpdateFlow flow;
    QSignalSpy reports(&flow, &SoftwareUpdateFlow::downloadReport);

    QVERIFY(flow.startDownload());
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && isFinalReport(reports.last()), kAnswerMs);
    qputenv("TMPDIR", tmp_before);
    QCOMPARE(int(reports.last().at(0).value<PkgDownloader::InfoType>()),
             int(PkgDownloader::PKG_DOWNLOADED));
    QFile victim(target);
    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("someone else's file"));
    // The link must still be a link: replacing it with the image would leave the target intact but
    // fail here.
    QVERIFY(QFileInfo(shared.filePath(name)).isSymLink());

    const QString dir = SoftwareUpdateFlow::imageDir();
    QVERIFY(dir.startsWith(treeDir("data") + "/"));
    const QFileDevice::Permissions owner
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // permissions() also returns flags for the current user, so the value is masked to the owner,
    // group and other bits first. What remains must be mode 0700.
    QCOMPARE(QFileInfo(dir).permissions() & (owner | others), owner);
    QFile image(dir + name);
    QVERIFY(image.open(QIODevice::ReadOnly));
    QCOMPARE(image.readAll(), QByteArray("image"));
}

// The start-up software check still waits for a slow cloud when the firmware download
// starts: each gets the answer to its own question.
void TestFirmwareFlows::softwareCheckBesideFirmwareDownload()
{
    CloudStandIn cloud;
    QVERIFY(PackageImage::standard().write(cloud.root.filePath(PackageImage::standardName())));
    QVERIFY(cloud.add(kPcPrefix + "0.1.21.0_release.dmg", "image"));
    DelayingProxy proxy(cloud.server.serverPort(), "Win_x64", 3000);
    QVERIFY(proxy.listen());
    // Both flows read this one address, so it has to point at the proxy before either of them
    // starts.
    GlobalParams::get().fw_query_url
        = QStringLiteral("http://127.0.0.1:%1/firmware/dev_query/").arg(proxy.port());
    SoftwareUpdateFlow software;
    QSignalSpy checked(&software, &SoftwareUpdateFlow::checked);
    FirmwareUpdateFlow firmware;
    QSignalSpy reports(&firmware, &FirmwareUpdateFlow::downloadReport);

    QVERIFY(software.check());
    // Makes sure the software question is already being held before the firmware download begins,
    // so that the two really overlap.
    QTRY_COMPARE(proxy.held(), 1);
    QVERIFY(firmware.startDownload(GlobalParams::get().getProductInfo()));
    QTRY_VERIFY_WITH_TIMEOUT(!reports.isEmpty() && isFinalReport(reports.last()), kAnswerMs);
    QCOMPARE(int(reports.last().at(0).value<PkgDownloader::InfoType>()),
             int(PkgDownloader::PKG_DOWNLOADED));
    const QString name = PackageImage::standardName();
    QCOMPARE(QDir(firmware_dir_).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({name, "Ugsys_" + name}));

    // This wait counts only a signal that arrives from now on, so the firmware download above has
    // to finish while the software question is still held back.
    QVERIFY(checked.wait(kAnswerMs));
    QCOMPARE(checked.first().at(0).toBool(), true);
    QCOMPARE(checked.first().at(1).toString(), QString("0.1.21.0"));
    // The one download is the firmware package; the software check, though answered with a newer
    // version, fetched nothing.
    QCOMPARE(cloud.server.downloads(), QStringList({name}));
}

QTEST_GUILESS_MAIN(TestFirmwareFlows)
#include "tst_FirmwareFlows.moc"
