#include "LogCapture.h"

#include "uvc/UvcCameraLink.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcLinkProvider.h"

#include <QtTest>

#include <libuvc/libuvc.h>

using kalo::pc::CameraLink;
using kalo::pc::ProtocolMsg;
using kalo::pc::UvcCameraLink;
using kalo::pc::UvcDevice;
using kalo::pc::UvcLinkProvider;

// The one test that reaches the libuvc link on purpose: this machine has no USB bus, and the
// link has to fail there with the usual messages instead of crashing. The ids used here
// cannot belong to a real device (bus and port 254 do not exist), so even a machine with a
// camera attached is only enumerated, never opened.
class TestUvcCameraLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tripwireStopsUnintendedUse_data();
    void tripwireStopsUnintendedUse();
    void allDefaultIdStopsBeforeUsb();
    void withoutContextListingFails();
    void absentCameraFailsCleanly();
    void closedLinkRefusesTransfers();
    void providerOffersNoAbsentCamera();
};

namespace {

const QUsbDevice::Id kAbsent(0xFFFE, 0x6E30, 254, 254, 0xEF, 0x02);
const char* const kReachLinkArg = "--reach-camera-link";
const char* const kReachProviderArg = "--reach-link-provider";

// Threads of this process: libusb runs a device monitor thread while any of its contexts lives.
int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

} // namespace

// Every other test executable keeps PRAVIX_NO_LIBUSB set, so reaching this link there aborts.
void TestUvcCameraLink::initTestCase()
{
    qunsetenv("PRAVIX_NO_LIBUSB");
}

void TestUvcCameraLink::tripwireStopsUnintendedUse_data()
{
    QTest::addColumn<QString>("arg");
    QTest::newRow("link") << QString::fromLatin1(kReachLinkArg);
    QTest::newRow("provider") << QString::fromLatin1(kReachProviderArg);
}

void TestUvcCameraLink::tripwireStopsUnintendedUse()
{
    QFETCH(QString, arg);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PRAVIX_NO_LIBUSB"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {arg});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY2(child.readAllStandardError().contains(
                 "Camera link fell through to libusb while PRAVIX_NO_LIBUSB is set"),
             "the child should have stopped at the tripwire");
}

void TestUvcCameraLink::allDefaultIdStopsBeforeUsb()
{
    LogCapture log;
    UvcDevice device(QUsbDevice::Id(), std::make_unique<UvcCameraLink>(nullptr),
                     UvcDevice::UVC_MODE);
    QCOMPARE(device.open(), -1);
    QVERIFY(log.contains(QtWarningMsg,
                         QStringLiteral("No device IDs or classes are defined. Aborting.")));
    QVERIFY(!device.isRunning());
}

void TestUvcCameraLink::withoutContextListingFails()
{
    LogCapture log;
    UvcDevice device(kAbsent, std::make_unique<UvcCameraLink>(nullptr), UvcDevice::UVC_MODE);
    QCOMPARE(device.open(), -1);
    QVERIFY(log.contains(QtCriticalMsg, QStringLiteral("uvc_get_device_list fail")));
}

void TestUvcCameraLink::absentCameraFailsCleanly()
{
    uvc_context* ctx = nullptr;
    const uvc_error_t res = uvc_init(&ctx, nullptr);
    if (res != UVC_SUCCESS) {
        QSKIP(qPrintable(QStringLiteral("uvc_init failed here: %1").arg(uvc_strerror(res))));
    }
    {
        LogCapture log;
        UvcDevice device(kAbsent, std::make_unique<UvcCameraLink>(ctx), UvcDevice::UVC_MODE);
        QCOMPARE(device.open(), -1);
        QVERIFY2(log.contains(QtCriticalMsg,
                              QStringLiteral("system can't find Id(Vid: 6e30, Pid: fffe, Bus: 254, "
                                             "Port: 254, Class: 239, Subclass: 2)")),
                 qPrintable(log.dump()));
        QVERIFY(!device.isRunning());

        // Everything after a failed open fails as well, without a crash or a wait.
        device.inited_ = true;
        ProtocolMsg::FrmPacket frame{};
        frame.len = 12;
        QByteArray resp;
        QCOMPARE(device.sendMsgSync(frame, resp), UvcDevice::ERR_NOT_OPEN);
        QCOMPARE(device.aiSetTargetSelect(true), -1);
        QCOMPARE(device.gimbalReset(), -1);
        QCOMPARE(device.gimbalPresetPositionGet(), -1);
        QCOMPARE(device.cameraGetZoomRatio(), -1.0);
        QCOMPARE(device.cameraSetAntiFlicker(1), -1);
        int a = 0, g = 0, f = 0, z = 0;
        QVERIFY(!device.getCameraStatus(a, g, f, z));
        QVERIFY(device.getDevVersion().isEmpty());
    }
    uvc_exit(ctx);
}

void TestUvcCameraLink::closedLinkRefusesTransfers()
{
    UvcCameraLink link(nullptr);
    QList<QUsbDevice::Id> ids;
    QVERIFY(link.deviceList(ids) < 0);
    QVERIFY(link.open(kAbsent) < 0);
    QVERIFY(!link.isOpen());
    QCOMPARE(link.extensionUnitId(), -1);
    uint8_t block[60] = {};
    QVERIFY(link.xuSetCur(4, 2, block, 12) < 0);
    QVERIFY(link.xuGet(4, 2, block, 60, CameraLink::GET_RES) < 0);
    uint16_t zoom = 0;
    QVERIFY(link.zoomAbsoluteGet(zoom, CameraLink::GET_MAX) < 0);
    QVERIFY(link.zoomAbsoluteSet(1) < 0);
    uint8_t plf = 0;
    QVERIFY(link.powerLineFrequencyGet(plf) < 0);
    QVERIFY(link.powerLineFrequencySet(1) < 0);
    QVERIFY(!link.errorText(UVC_ERROR_NO_DEVICE).isEmpty());
    link.close();
}

// The provider's libuvc context and every link's libusb context end with the last of them, and
// with them the threads libusb runs; a camera the bus does not have gets no link.
void TestUvcCameraLink::providerOffersNoAbsentCamera()
{
    const int threads_before = threadCount();
    {
        LogCapture log;
        UvcLinkProvider provider;
        QCOMPARE(provider.name(), QStringLiteral("libuvc"));
        QString reason;
        QVERIFY(provider.linkFor(kAbsent, reason) == nullptr);
        if (log.contains(QtCriticalMsg, QStringLiteral("uvc_init fail:"))) {
            QCOMPARE(reason, QStringLiteral("libuvc could not be initialised"));
        } else {
            QCOMPARE(reason, QStringLiteral("libuvc does not list this camera"));
        }
    }
    QCOMPARE(threadCount(), threads_before);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The tripwire test runs this executable again to reach the link from a fresh process.
    if (argc == 2 && qstrcmp(argv[1], kReachLinkArg) == 0) {
        UvcCameraLink link(nullptr);
        QList<QUsbDevice::Id> ids;
        return link.deviceList(ids) == 0 ? 0 : 1;
    }
    if (argc == 2 && qstrcmp(argv[1], kReachProviderArg) == 0) {
        UvcLinkProvider provider;
        QString reason;
        return provider.linkFor(kAbsent, reason) == nullptr ? 1 : 0;
    }
    TestUvcCameraLink test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_uvccameralink.moc"
