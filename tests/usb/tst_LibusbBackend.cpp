/*
 * Exercises the libusb backend through real start and stop cycles, beneath a QUsbInfo monitor, and
 * as the default a monitor picks when given none; the comparison of device lists is tested on its
 * own with made-up ids. Checks on devices and events are strict only where the system lists no USB
 * devices. The default-backend test starts this same executable again with a special argument,
 * which main() handles before Qt Test sees it, because one of its cases is expected to end the
 * process.
 */
#include "usb/LibusbBackend.h"
#include "usb/QUsbInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using kalo::pc::LibusbBackend;
using kalo::pc::UsbBackend;
using kalo::pc::UsbEvent;
using Id = QUsbDevice::Id;

// Lets the enum travel through a Qt Test data column and QFETCH.
Q_DECLARE_METATYPE(LibusbBackend::Watch)

namespace {

// Machines of this project have no USB bus; elsewhere the device count is not known.
bool machineHasUsb()
{
    // A missing directory also lists as empty and so counts as no USB.
    return !QDir("/sys/bus/usb/devices")
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .isEmpty();
}

const char* const kProbeArgument = "--default-monitor";

// Run as a child: a monitor built without a backend, as the applications build it.
int runDefaultMonitorProbe(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QUsbInfo monitor;
    // The exit code is the probe's only result: 0 when the monitor is watching through libusb, 1
    // otherwise.
    return monitor.isWatching() && monitor.backendName() == "libusb" ? 0 : 1;
}

} // namespace

class TestLibusbBackend : public QObject
{
    Q_OBJECT

private slots:
    void startsAndStopsCleanly_data();
    void startsAndStopsCleanly();
    void monitorOverLibusb();
    void stopWithoutStartIsHarmless();
    void listComparison_data();
    void listComparison();
    void fallThroughToLibusbUnderTestGuard_data();
    void fallThroughToLibusbUnderTestGuard();
};

void TestLibusbBackend::startsAndStopsCleanly_data()
{
    QTest::addColumn<LibusbBackend::Watch>("watch");
    QTest::newRow("automatic") << LibusbBackend::Watch::Automatic;
    QTest::newRow("polling") << LibusbBackend::Watch::Polling;
}

void TestLibusbBackend::startsAndStopsCleanly()
{
    QFETCH(LibusbBackend::Watch, watch);

    LibusbBackend backend(watch);
    QCOMPARE(backend.name(), QStringLiteral("libusb"));
    // Atomic because the callback may run on the backend's watch thread while this one reads the
    // count.
    std::atomic<int> events{0};
    // The second round shows that a stopped backend can be started again.
    for (int round = 0; round < 2; ++round) {
        // Seeded with a default Id, so the checks below fail if start() leaves or appends to the
        // old content instead of replacing it.
        QUsbDevice::IdList present{Id()};
        QVERIFY(backend.start([&events](const UsbEvent&) { ++events; }, &present));
        // Must come before the call that logs the warning. The test also fails if the warning
        // never appears.
        QTest::ignoreMessage(QtWarningMsg, "libusb monitor already started");
        QVERIFY(!backend.start([](const UsbEvent&) {}, nullptr));
        const bool hotplug = libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;
        // Polling must not use hotplug even where libusb offers it.
        QCOMPARE(backend.usesHotplug(), watch == LibusbBackend::Watch::Automatic && hotplug);
        if (!machineHasUsb()) {
            QCOMPARE(present.size(), 0);
        }
        for (const Id& id : qAsConst(present)) {
            QVERIFY(id != Id());
        }

        // Long enough for the watch thread to wait and compare at least twice.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));

        // Stopping wakes the thread at once; 250 ms is the longest it may sleep anyway.
        QElapsedTimer timer;
        timer.start();
        backend.stop();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        // A repeated stop must be harmless.
        backend.stop();
    }
    if (!machineHasUsb()) {
        QCOMPARE(events.load(), 0);
    }
}

void TestLibusbBackend::monitorOverLibusb()
{
    // The monitor takes ownership of the backend.
    QUsbInfo monitor(std::make_unique<LibusbBackend>());
    QSignalSpy inserted(&monitor, &QUsbInfo::deviceInserted);
    QVERIFY(monitor.isWatching());
    QCOMPARE(monitor.backendName(), QStringLiteral("libusb"));
    // Runs the event loop, so that notifications queued for this thread can be delivered before
    // the counts are checked.
    QTest::qWait(300);
    if (!machineHasUsb()) {
        QCOMPARE(monitor.devices().size(), 0);
        QCOMPARE(inserted.count(), 0);
    }
}

void TestLibusbBackend::stopWithoutStartIsHarmless()
{
    LibusbBackend backend;
    backend.stop();
    QVERIFY(!backend.usesHotplug());
}

void TestLibusbBackend::listComparison_data()
{
    // a and b differ only in their first two values and stand for one place whose device changed;
    // c sits elsewhere.
    const Id a(0xFFFE, 0x1D6B, 1, 2, 0xEF, 2);
    const Id b(0xA4A2, 0x0525, 1, 2, 0xEF, 2);
    const Id c(0x0001, 0x1234, 1, 3, 9, 0);

    QTest::addColumn<QUsbDevice::IdList>("before");
    QTest::addColumn<QUsbDevice::IdList>("after");
    QTest::addColumn<QStringList>("changes");

    QTest::newRow("nothing") << QUsbDevice::IdList{} << QUsbDevice::IdList{} << QStringList{};
    QTest::newRow("unchanged, other order")
        << QUsbDevice::IdList{a, c} << QUsbDevice::IdList{c, a} << QStringList{};
    QTest::newRow("arrival") << QUsbDevice::IdList{c} << QUsbDevice::IdList{c, a}
                             << QStringList{"+" + a.toString()};
    QTest::newRow("removal") << QUsbDevice::IdList{a, c} << QUsbDevice::IdList{c}
                             << QStringList{"-" + a.toString()};
    // Re-enumeration at the same place: removal first, whatever the list order.
    QTest::newRow("re-enumeration") << QUsbDevice::IdList{c, a} << QUsbDevice::IdList{b, c}
                                    << QStringList{"-" + a.toString(), "+" + b.toString()};
    QTest::newRow("everything replaced")
        << QUsbDevice::IdList{a, c} << QUsbDevice::IdList{b}
        << QStringList{"-" + a.toString(), "-" + c.toString(), "+" + b.toString()};
}

void TestLibusbBackend::listComparison()
{
    QFETCH(QUsbDevice::IdList, before);
    QFETCH(QUsbDevice::IdList, after);
    QFETCH(QStringList, changes);

    QStringList got;
    // The order of changes counts as well: going from {a, c} to {b} must give -a, -c, +b, removals
    // first.
    for (const UsbEvent& event : UsbBackend::changesBetween(before, after)) {
        got << QString(event.arrived ? "+" : "-") + event.id.toString();
    }
    QCOMPARE(got, changes);
}

void TestLibusbBackend::fallThroughToLibusbUnderTestGuard_data()
{
    QTest::addColumn<bool>("guarded");
    QTest::newRow("guard set: aborts") << true;
    QTest::newRow("guard unset: watches libusb") << false;
}

void TestLibusbBackend::fallThroughToLibusbUnderTestGuard()
{
    QFETCH(bool, guarded);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Clears any inherited value, otherwise the unguarded row would run guarded too.
    env.remove("PRAVIX_NO_LIBUSB");
    if (guarded) {
        env.insert("PRAVIX_NO_LIBUSB", "1");
    }
    QProcess child;
    child.setProcessEnvironment(env);
    // A separate process keeps the expected abort, and the changed environment, away from the test
    // runner.
    child.start(QCoreApplication::applicationFilePath(), {kProbeArgument});
    QVERIFY(child.waitForFinished(30000));
    const QByteArray err = child.readAllStandardError();
    if (guarded) {
        // An abort may surface as a crash or as a nonzero exit code, so either is accepted; the
        // message check then shows that the guard was the cause.
        QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
        QVERIFY2(err.contains("fell through to libusb"), err.constData());
    } else {
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, err.constData());
    }
}

int main(int argc, char** argv)
{
    // Decided before the QCoreApplication below exists, since the probe creates its own and a
    // process may hold only one at a time.
    if (argc > 1 && qstrcmp(argv[1], kProbeArgument) == 0) {
        return runDefaultMonitorProbe(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestLibusbBackend test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LibusbBackend.moc"
