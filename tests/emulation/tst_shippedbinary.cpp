// The shipped application, unmodified, as a child process on an emulated bus: it must find
// the camera through the kernel driver, initialise it, let its main window select it and
// poll it, steer it from the arrow keys where a display can send them, and save its settings
// when SIGTERM ends it. The camera's answers come from the simulated camera in this process.
#include "EmulatedBus.h"
#include "PreloadRelaunch.h"

#include "sim/camera/SimCamera.h"
#include "uvc/CameraLink.h"
#include "uvc/UvcDevice.h"

#include <QtTest>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <linux/videodev2.h>

#include <csignal>
#include <functional>
#include <memory>

using kalo::pc::CameraLink;
using kalo::pc::EmulatedBus;
using kalo::pc::EmulatedCamera;
using kalo::pc::EmulatedPlacement;
using kalo::pc::ProtocolMsg;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraConfig;
using kalo::pc::UvcDevice;
using kalo::pc::V4l2ControlRecord;
using kalo::pc::V4l2XuRecord;

namespace {

// One run of the application, from its start to its exit; the registry alone waits 4.5 s
// before it initialises a camera.
constexpr int kRunBudgetMs = 40000;
constexpr int kToolTimeoutMs = 10000;
constexpr int kExitTimeoutMs = 15000;

// The camera's identity as its initialisation asks for it: unique id, version, device
// information and serial number, all of command set 8.
constexpr uint8_t kIdentitySet = 8;
const QList<uint16_t> kIdentityCommands = {0x060, 0x010, 0x065, 0x063};
constexpr uint8_t kGimbalSet = 3;
constexpr uint16_t kSpeedCommand = 0x023;

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool copyInto(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to);
}

// Processes events until the condition holds or the deadline passes.
bool waitUntil(const std::function<bool()>& condition, const QDeadlineTimer& deadline)
{
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

// A copy of the staged tree the application can run in and write to. The executable is a
// copy, since the application finds its data from its own resolved path.
class AppTree
{
public:
    bool make(const QString& stage)
    {
        if (!dir_.isValid() || !copyInto(stage + "/bin/pravix-kivucam", binary())) {
            return false;
        }
        QFile::setPermissions(binary(), QFile::permissions(binary()) | QFile::ExeOwner);
        for (const QString& sub : {QStringLiteral("config"), QStringLiteral("font")}) {
            const QDir from(stage + QLatin1Char('/') + sub);
            for (const QString& name : from.entryList(QDir::Files)) {
                if (!copyInto(from.filePath(name), dir_.filePath(sub + QLatin1Char('/') + name))) {
                    return false;
                }
            }
        }
        for (const QString& qm : QDir(stage).entryList({QStringLiteral("*.qm")}, QDir::Files)) {
            if (!copyInto(stage + QLatin1Char('/') + qm, dir_.filePath(qm))) {
                return false;
            }
        }
        QDir(dir_.path()).mkpath(QStringLiteral("log"));
        QDir(dir_.path()).mkpath(QStringLiteral("firmware"));
        // The software check never leaves the machine, and the camera's identity in the saved
        // settings can only come from this run.
        QSettings ini(settings(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("cloud_server/fw_query_url"),
                     QStringLiteral("http://127.0.0.1:9/firmware/dev_query/"));
        ini.remove(QStringLiteral("product_info"));
        ini.sync();
        return ini.status() == QSettings::NoError;
    }

    QString binary() const { return dir_.filePath(QStringLiteral("bin/pravix-kivucam")); }
    QString settings() const { return dir_.filePath(QStringLiteral("config/pravix_macos.ini")); }
    QString log() const { return dir_.filePath(QStringLiteral("log/pravix-kivucam.log")); }

private:
    QTemporaryDir dir_;
};

// An X server of its own, for key presses that travel the way a user's do.
class XServer
{
public:
    ~XServer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(kToolTimeoutMs)) {
                process_.kill();
                process_.waitForFinished(kToolTimeoutMs);
            }
        }
    }

    // The display's name, empty when the server did not come up.
    QString start(const QProcessEnvironment& env)
    {
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1280x1024x24")});
        QDeadlineTimer deadline(kToolTimeoutMs);
        while (!process_.canReadLine() && !deadline.hasExpired()
               && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
        }
        const QByteArray number = process_.readLine().trimmed();
        return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
    }

private:
    QProcess process_;
};

bool hasIdentityFrames(const SimCamera& camera)
{
    const QList<ProtocolMsg::FrmPacket> frames = camera.frames();
    for (uint16_t command : kIdentityCommands) {
        const bool seen = std::any_of(frames.begin(), frames.end(), [command](const auto& f) {
            return f.cmd_set == kIdentitySet && f.cmd_id == command;
        });
        if (!seen) {
            return false;
        }
    }
    return true;
}

bool hasStatusPoll(const EmulatedCamera& camera)
{
    const QList<V4l2XuRecord> record = camera.v4l2XuRecord();
    return std::any_of(record.begin(), record.end(), [](const V4l2XuRecord& r) {
        return r.query == CameraLink::GET_CUR && r.selector == UvcDevice::kStatusSelector
               && r.error == 0;
    });
}

bool hasZoomRead(const EmulatedCamera& camera)
{
    const QList<V4l2ControlRecord> record = camera.v4l2ControlRecord();
    return std::any_of(record.begin(), record.end(), [](const V4l2ControlRecord& r) {
        return r.request == VIDIOC_G_CTRL && r.id == V4L2_CID_ZOOM_ABSOLUTE && r.error == 0;
    });
}

struct Speed
{
    float y = 0;
    float z = 0;
};

QList<Speed> speedFrames(const SimCamera& camera)
{
    QList<Speed> speeds;
    for (const ProtocolMsg::FrmPacket& f : camera.frames()) {
        if (f.cmd_set == kGimbalSet && f.cmd_id == kSpeedCommand) {
            speeds.append(
                {qFromLittleEndian<float>(f.payload + 5), qFromLittleEndian<float>(f.payload + 9)});
        }
    }
    return speeds;
}

// Up steers with a negative speed on y alone, and letting go sends the stop.
bool steeredUpAndStopped(const SimCamera& camera)
{
    const QList<Speed> speeds = speedFrames(camera);
    const auto up = std::find_if(speeds.begin(), speeds.end(),
                                 [](const Speed& s) { return s.y < 0 && s.z == 0; });
    return up != speeds.end()
           && std::any_of(up, speeds.end(), [](const Speed& s) { return s.y == 0 && s.z == 0; });
}

// Runs a helper program to its end, bounded; true when it exited with 0.
bool runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(program, args);
    if (!tool.waitForFinished(kToolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished(kToolTimeoutMs);
        qWarning() << program << args << "did not finish";
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace

class TestShippedBinary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void applicationDrivesTheCamera_data();
    void applicationDrivesTheCamera();

private:
    QProcessEnvironment childEnvironment() const;
    // The environment of tools that need no emulation: a display server, a key sender.
    QProcessEnvironment plainEnvironment(const QString& display = QString()) const;

    QString stage_;
    std::unique_ptr<EmulatedBus> bus_;
    bool own_network_ = false;
};

void TestShippedBinary::initTestCase()
{
    stage_ = qEnvironmentVariable("PRAVIX_STAGE_DIR");
    QVERIFY2(QFileInfo(stage_ + "/bin/pravix-kivucam").isExecutable(), qPrintable(stage_));
    bus_ = std::make_unique<EmulatedBus>();
    QVERIFY(bus_->isReady());
    // In a network namespace of its own the application's services cannot collide with
    // another test's ports, and nothing it tries reaches a network.
    own_network_ = QProcess::execute(QStringLiteral("unshare"),
                                     {QStringLiteral("-rn"), QStringLiteral("true")})
                   == 0;
}

QProcessEnvironment TestShippedBinary::childEnvironment() const
{
    // The same UMOCKDEV_DIR and LD_PRELOAD as this process, so the child sees this bus.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PRAVIX_NO_LIBUSB"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.contains(QLatin1String("verify_asan_link_order=0"))) {
        asan += (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0");
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    }
    return env;
}

QProcessEnvironment TestShippedBinary::plainEnvironment(const QString& display) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    env.remove(QStringLiteral("UMOCKDEV_DIR"));
    if (!display.isEmpty()) {
        env.insert(QStringLiteral("DISPLAY"), display);
    }
    return env;
}

void TestShippedBinary::applicationDrivesTheCamera_data()
{
    QTest::addColumn<bool>("display");
    QTest::newRow("offscreen, the window selects the camera") << false;
    QTest::newRow("X display, the arrow keys steer the gimbal") << true;
}

void TestShippedBinary::applicationDrivesTheCamera()
{
    QFETCH(bool, display);
    XServer x_server;
    QString display_name;
    QProcessEnvironment env = childEnvironment();
    if (display) {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("Xvfb and xdotool are needed to send keys (packages xvfb, xdotool)");
        }
        display_name = x_server.start(plainEnvironment());
        QVERIFY2(!display_name.isEmpty(), "Xvfb did not come up");
        env.insert(QStringLiteral("DISPLAY"), display_name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // A widget window needs no GL; the GL integration plugin leaves an allocation behind
        // once unloaded, which LeakSanitizer reports from a module it can no longer name.
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    AppTree tree;
    QVERIFY(tree.make(stage_));
    EmulatedPlacement where;
    where.kernel_driver = true;
    EmulatedCamera* camera = bus_->plug(std::make_shared<SimCamera>(), where);
    QVERIFY(camera);
    QVERIFY(camera->driverBound());
    const SimCamera& sim = *camera->camera();

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    if (own_network_) {
        app.start(QStringLiteral("unshare"),
                  {QStringLiteral("-rn"), QStringLiteral("--"), tree.binary()});
    } else {
        app.start(tree.binary(), QStringList());
    }
    QVERIFY(app.waitForStarted(kToolTimeoutMs));
    const auto stop = qScopeGuard([&app] {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(kExitTimeoutMs);
        }
    });

    const QDeadlineTimer deadline(kRunBudgetMs);
    QVERIFY2(
        waitUntil(
            [&] {
                return readText(tree.log()).contains(QLatin1String("uses the Video4Linux link"));
            },
            deadline),
        qPrintable(readText(tree.log()).right(2000)));
    QVERIFY2(waitUntil([&] { return hasIdentityFrames(sim); }, deadline),
             qPrintable(readText(tree.log()).right(2000)));
    QVERIFY2(waitUntil([&] { return hasZoomRead(*camera) && hasStatusPoll(*camera); }, deadline),
             qPrintable(readText(tree.log()).right(2000)));
    // The driver kept the camera: nothing went around it on usbfs.
    QCOMPARE(camera->usbfsRecord().size(), 0);

    if (display) {
        const QString pid = QString::number(app.processId());
        QVERIFY(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--sync"),
                         QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid,
                         QStringLiteral("."), QStringLiteral("windowfocus"),
                         QStringLiteral("--sync"), QStringLiteral("keydown"), QStringLiteral("Up")},
                        plainEnvironment(display_name)));
        QTest::qWait(300);
        QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Up")},
                        plainEnvironment(display_name)));
        QVERIFY2(waitUntil([&] { return steeredUpAndStopped(sim); }, deadline),
                 qPrintable(QStringLiteral("%1 speed frames").arg(speedFrames(sim).size())));
    }

    ::kill(pid_t(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(kExitTimeoutMs));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    // Saved at exit: the selected camera's identity, as its information frame gave it.
    QSettings saved(tree.settings(), QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("product_info/seqid")).toString(),
             QString::fromLatin1(SimCameraConfig().unique_id.toHex().toUpper()));
    QVERIFY(saved.contains(QStringLiteral("gimbal_ctrl/ctrl_speed_ref")));
    bus_->unplugAll();
}

int main(int argc, char** argv)
{
    if (!kalo::pc::PreloadRelaunch::ensure(argv)) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestShippedBinary test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shippedbinary.moc"
