#include "LogCapture.h"
#include "SerialFixture.h"

#include "comm/GlobalSignals.h"
#include "serialport/SerialPortManager.h"
#include "sim/serial/SimSerialCamera.h"

#include <QSet>
#include <QtTest>

#include <memory>

using kalo::pc::GlobalSignals;
using kalo::pc::SerialPortManager;
using kalo::pc::SerialPortManagerConfig;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimSerialCamera;
using kalo::pc::SimSerialFrame;

namespace {

// An upper limit, not a delay: the polling macros go on as soon as their condition holds, so only
// a failing test takes this long.
constexpr int kWaitMs = 30000;

// A status line is "|" followed by one part per port. This part has dashes before the name and the
// ERR part does not; tests compare whole lines, so the markup must match to the character.
QString okPart(const QString& name)
{
    return "------<font color=green>" + name + " : OK</font>------|";
}

QString errPart(const QString& name)
{
    return "<font color=red>" + name + " : ERR</font>------|";
}

// Resent requests are counted too, so a result of 1 shows both that the address was sent once and
// that it was accepted at the first attempt.
int changeIpFrames(const SimSerialCamera& camera)
{
    int n = 0;
    for (const SimSerialFrame& f : camera.frames()) {
        n += f.frame.cmd_set == 8 && f.frame.cmd_id == 0x064 ? 1 : 0;
    }
    return n;
}

int uuidRequests(const SimSerialCamera& camera)
{
    int n = 0;
    for (const SimSerialFrame& f : camera.frames()) {
        n += f.frame.cmd_set == 8 && f.frame.cmd_id == 0x060 ? 1 : 0;
    }
    return n;
}

// The id is one character repeated 24 times, so cameras made with different characters count as
// different devices and get separate pool entries. Returns null if plugging fails, which callers
// must check.
std::shared_ptr<SimSerialCamera> pluggedCamera(char id)
{
    SimCameraConfig config;
    config.unique_id = QByteArray(24, id);
    auto camera = std::make_shared<SimSerialCamera>(config);
    return camera->plug() ? camera : nullptr;
}

// The serial thread on simulated cameras with quick pauses, and the status lines it
// publishes, received on the test's thread as the station window receives them.
struct ManagerRig : StationFixture
{
    ManagerRig()
    {
        // With receiver as context the lambda runs on the test's thread, and only while that
        // thread processes events. This is why lines needs no lock, and why lines can still be
        // queued after the serial thread has ended.
        QObject::connect(&GlobalSignals::get(), &GlobalSignals::comStateInfoUpdate, &receiver,
                         [this](const QString& line) { lines << line; });
    }

    void start(SerialPortManagerConfig::PortLister lister, int pass_sleep_ms = 50)
    {
        SerialPortManagerConfig config(serialStation());
        config.list_ports = std::move(lister);
        config.handled_sleep_ms = 50;
        config.quiet_sleep_ms = 20;
        config.pass_sleep_ms = pass_sleep_ms;
        manager = std::make_unique<SerialPortManager>(config);
        manager->start();
    }

    QString last() const { return lines.isEmpty() ? QString() : lines.last(); }

    QObject receiver;
    QStringList lines;
    // Declared last so that it is destroyed first: the manager must be gone before the lines, the
    // receiver and the pool in the base class, which its thread works with.
    std::unique_ptr<SerialPortManager> manager;
};

} // namespace

class TestSerialPortManager : public QObject
{
    Q_OBJECT

private slots:
    void handsOverEachCameraOnce();
    void unpluggedPortIsPruned();
    void portInErrorShowsErr();
    void portThatCannotOpenIsTriedAgain();
    void stopsAndStartsAgain();
    void destroyCutsThePauseShort();
};

void TestSerialPortManager::handsOverEachCameraOnce()
{
    const auto first = pluggedCamera('\x11');
    const auto second = pluggedCamera('\x22');
    QVERIFY(first && second);
    ManagerRig rig;
    rig.start(SimSerialCamera::portLister({first, second}));

    const QString both = "|" + okPart(first->portName()) + okPart(second->portName());
    QTRY_COMPARE_WITH_TIMEOUT(rig.last(), both, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!first->state().ip.isEmpty() && !second->state().ip.isEmpty(),
                             kWaitMs);
    // Each port is asked again twice more: a camera already handed over stays so.
    const int first_asked = uuidRequests(*first);
    const int second_asked = uuidRequests(*second);
    QTRY_VERIFY_WITH_TIMEOUT(uuidRequests(*first) >= first_asked + 2
                                 && uuidRequests(*second) >= second_asked + 2,
                             kWaitMs);

    // Both ports poll at once, so either camera may get the first address.
    QCOMPARE((QSet<QString>{first->state().ip, second->state().ip}),
             (QSet<QString>{"192.168.89.10", "192.168.90.10"}));
    for (const auto& camera : {first, second}) {
        QCOMPARE(camera->state().upgrade_indications, 1);
        QCOMPARE(camera->state().ug_mode, uint8_t(1));
        QCOMPARE(changeIpFrames(*camera), 1);
    }
    QCOMPARE(rig.last(), both);
}

void TestSerialPortManager::unpluggedPortIsPruned()
{
    const auto first = pluggedCamera('\x11');
    const auto second = pluggedCamera('\x22');
    QVERIFY(first && second);
    LogCapture log;
    ManagerRig rig;
    rig.start(SimSerialCamera::portLister({first, second}));
    const QString both = "|" + okPart(first->portName()) + okPart(second->portName());
    QTRY_COMPARE_WITH_TIMEOUT(rig.last(), both, kWaitMs);

    const QString gone = second->portName();
    second->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.last(), "|" + okPart(first->portName()), kWaitMs);
    QVERIFY(log.contains(QtDebugMsg, "Serial port has been removed: " + gone));
    // The port object is really destroyed when its name leaves the list, not merely dropped from
    // the status line.
    QVERIFY(log.contains(QtDebugMsg, "virtual kalo::pc::SerialPort::~SerialPort()"));

    // Plugged in again, it is a new port with a camera the station has not seen on it.
    QVERIFY(second->plug());
    // The camera object keeps its count across the unplug: one indication from the first time and
    // one from the second. The other camera stays at 1, so pruning one port does not disturb its
    // neighbour.
    QTRY_COMPARE_WITH_TIMEOUT(second->state().upgrade_indications, 2, kWaitMs);
    const QString again = "|" + okPart(first->portName()) + okPart(second->portName());
    QTRY_COMPARE_WITH_TIMEOUT(rig.last(), again, kWaitMs);
    QCOMPARE(first->state().upgrade_indications, 1);
}

void TestSerialPortManager::portInErrorShowsErr()
{
    const auto camera = pluggedCamera('\x11');
    QVERIFY(camera);
    const QString name = camera->portName();
    LogCapture log;
    ManagerRig rig;
    // Still listed after the line hangs up, as an adapter whose device went away.
    rig.start([name] { return QStringList{name}; });
    QTRY_COMPARE_WITH_TIMEOUT(rig.last(), "|" + okPart(name), kWaitMs);

    camera->unplug();
    // A port that is still listed stays in the status line and changes from OK to ERR; only a port
    // missing from the list is removed.
    QTRY_COMPARE_WITH_TIMEOUT(rig.last(), "|" + errPart(name), kWaitMs);
    QVERIFY(log.contains(QtCriticalMsg, "Error occurred: "));
}

void TestSerialPortManager::portThatCannotOpenIsTriedAgain()
{
    LogCapture log;
    ManagerRig rig;
    rig.start([] { return QStringList{"ser-no-such-port"}; });

    // Two failures are needed to prove a retry. "Find new serial port" must also appear twice: a
    // port that failed to open is not kept but treated as new on the next pass.
    QTRY_VERIFY_WITH_TIMEOUT(
        log.count(QtDebugMsg, "Open serial port failed: ser-no-such-port") >= 2, kWaitMs);
    QVERIFY(log.count(QtDebugMsg, "Find new serial port: ser-no-such-port") >= 2);
    QVERIFY(log.contains(QtDebugMsg, "setBaudRate: true"));
    // A port that never opened has no part in the status line, neither OK nor ERR.
    QCOMPARE(rig.last(), QString("|"));
}

void TestSerialPortManager::stopsAndStartsAgain()
{
    const auto camera = pluggedCamera('\x11');
    QVERIFY(camera);
    LogCapture log;
    ManagerRig rig;
    rig.start(SimSerialCamera::portLister({camera}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.last(), "|" + okPart(camera->portName()), kWaitMs);

    rig.manager->setRunning(false);
    // Waits for the thread to end before the log is read. By then its one port must have been
    // destroyed, which the destructor count of 1 shows.
    QVERIFY(rig.manager->wait(kWaitMs));
    QVERIFY(log.contains(QtDebugMsg, "Start to quit serial port thread"));
    QCOMPARE(log.count(QtDebugMsg, "virtual kalo::pc::SerialPort::~SerialPort()"), 1);

    // The first run's last status line may still be queued; it must not pass for the second's.
    QCoreApplication::processEvents();
    rig.lines.clear();
    // The stop above left the flag false, so it is set again before the thread is started.
    rig.manager->setRunning(true);
    rig.manager->start();
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QtDebugMsg, "Enter SerialPortManager"), 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QtDebugMsg, "Find new serial port: " + camera->portName()),
                              2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.last(), "|" + okPart(camera->portName()), kWaitMs);

    // Destroys the manager while its thread is running, so the destructor has to stop the loop
    // itself and release the second run's port, which brings the count to 2.
    rig.manager.reset();
    QCOMPARE(log.count(QtDebugMsg, "virtual kalo::pc::SerialPort::~SerialPort()"), 2);
    QVERIFY(log.contains(QtDebugMsg, "virtual kalo::pc::SerialPortManager::~SerialPortManager()"));
}

// With a pause of ten minutes between passes, the destructor still returns: a pause ends as
// soon as the loop is told to stop.
void TestSerialPortManager::destroyCutsThePauseShort()
{
    const auto camera = pluggedCamera('\x11');
    QVERIFY(camera);
    ManagerRig rig;
    rig.start(SimSerialCamera::portLister({camera}), 600000);
    // The first status line tells that a pass has been made and that the thread is at, or about to
    // reach, its pause of 600000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(rig.lines.size(), 1, kWaitMs);
    rig.manager.reset();
    QCOMPARE(rig.lines.size(), 1);
}

QTEST_GUILESS_MAIN(TestSerialPortManager)
#include "tst_serialportmanager.moc"
