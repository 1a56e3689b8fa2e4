/*
 * Checks how a USB monitor turns bus changes into inserted and removed notifications, using a
 * simulated bus so that no hardware takes part. A typical test plugs devices, builds a monitor on
 * a backend made by that bus, attaches a recorder, changes the bus and compares the recorded
 * script with the expected one. Notifications are queued, so a test has to run the event loop
 * before it looks; the marker device tells it when earlier changes have come through. The bus is
 * declared before the monitors that use it, so it is destroyed after them.
 */
#include "bus/SimUsbBus.h"
#include "usb/QUsbInfo.h"

#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using kalo::pc::SimUsbBus;
using kalo::pc::UsbBackend;
using Id = QUsbDevice::Id;

namespace {

// Shares bus 1 and port 2 with kNetCamera, so the pair can stand for one camera that changes its
// ids in place; kOther sits on port 3.
const Id kUvcCamera(0xFFFE, 0x1D6B, 1, 2, 0xEF, 0x02);
const Id kNetCamera(0xA4A2, 0x0525, 1, 2, 0xEF, 0x02);
const Id kOther(0x0001, 0x1234, 1, 3, 0x09, 0x00);
// Plugged last: once its arrival is seen, everything changed before it has been delivered.
const Id kMarker(0xBEEF, 0xCAFE, 9, 9, 0, 0);

// Exposes the list of devices present at start, which subclasses read.
class Monitor : public QUsbInfo
{
public:
    using QUsbInfo::QUsbInfo;
    // This is the list as it stood when the monitor was built. Unlike devices(), it does not
    // follow later changes, and presentAtStart() holds it to that.
    QUsbDevice::IdList startList() const { return system_list_; }
};

struct Note
{
    bool inserted;
    Id id;
    QThread* thread;
};

// Records every notification with the thread it arrived on.
class Recorder : public QObject
{
public:
    explicit Recorder(QUsbInfo* info)
    {
        // Passing this as context ties the connection to the recorder's lifetime, so the lambda
        // cannot run on a recorder that has been destroyed.
        connect(info, &QUsbInfo::deviceInserted, this, [this](const Id& id) {
            notes.append({true, id, QThread::currentThread()});
        });
        connect(info, &QUsbInfo::deviceRemoved, this, [this](const Id& id) {
            notes.append({false, id, QThread::currentThread()});
        });
    }

    int notesOf(const Id& id) const
    {
        return int(
            std::count_if(notes.begin(), notes.end(), [&](const Note& n) { return n.id == id; }));
    }

    // The notes as "+name"/"-name", without the marker.
    QStringList script(const QHash<QString, Id>& names) const
    {
        QStringList out;
        for (const Note& n : notes) {
            if (n.id == kMarker) {
                continue;
            }
            // Looks the name up by value. An id missing from the hash appears as its toString()
            // text, so an unexpected device still shows in a comparison, and an empty hash can be
            // passed when names don't matter.
            out << QString(n.inserted ? "+" : "-") + names.key(n.id, n.id.toString());
        }
        return out;
    }

    QVector<Note> notes;
};

// Plugs and unplugs the marker and waits until both are delivered: a bounded wait for
// "everything changed before has been delivered", which leaves the marker off the list.
bool drain(SimUsbBus& bus, const Recorder& recorder)
{
    // Counted from the markers already recorded, so a test can drain repeatedly: with two marker
    // notes from an earlier call, this one waits for four. It also keeps working after the notes
    // have been cleared.
    const int expected = recorder.notesOf(kMarker) + 2;
    bus.plug(kMarker);
    bus.unplug(kMarker);
    QElapsedTimer timer;
    timer.start();
    // The 20 ms limit applies to one pass over the events, so a steady stream of them cannot keep
    // the 5 second limit from being checked.
    while (recorder.notesOf(kMarker) < expected && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Fails on a timeout and also when a marker notification was recorded more often than
    // expected.
    return recorder.notesOf(kMarker) == expected;
}

// The marker is left out because script() skips it. The hash has no useful order, so it serves for
// lookups only.
QHash<QString, Id> deviceNames()
{
    return {{"uvc", kUvcCamera}, {"net", kNetCamera}, {"other", kOther}};
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot with the _data suffix
// supplies rows. cleanup() is the exception: it runs after every test and row.
class TestQUsbInfo : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void presentAtStart();
    void notifiedOnGuiThreadAndQueued_data();
    void notifiedOnGuiThreadAndQueued();
    void repeatsDropped_data();
    void repeatsDropped();
    void reenumerationIsRemovalThenArrival_data();
    void reenumerationIsRemovalThenArrival();
    void replugRefusesWhatIsNotThere();
    void identicalCamerasBehindTwoHubsStayTwo();
    void nestedEventLoopSeesLaterChanges();
    void manyChangesFromOtherThreads();
    void destroyedWhileOtherThreadChangesBus();
    void filterListIndependentOfNotifications();
    void selectedAsDefault();
};

void TestQUsbInfo::cleanup()
{
    // Runs even when a check has made the test return early. A bus selected as default is a local
    // of its test, so the selection must not last into the next one.
    UsbBackend::setDefaultFactory({});
}

void TestQUsbInfo::presentAtStart()
{
    SimUsbBus bus;
    bus.plug(kUvcCamera);
    bus.plug(kOther);

    Monitor monitor(bus.createBackend());
    Recorder recorder(&monitor);
    QVERIFY(monitor.isWatching());
    QCOMPARE(monitor.backendName(), QStringLiteral("sim"));
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    QCOMPARE(monitor.startList(), (QUsbDevice::IdList{kUvcCamera, kOther}));
    QCOMPARE(monitor.devices(), (QUsbDevice::IdList{kUvcCamera, kOther}));

    // Devices present at start are not announced again, yet their removal is.
    bus.unplug(kOther);
    QVERIFY(drain(bus, recorder));
    QCOMPARE(recorder.script(deviceNames()), QStringList{"-other"});
    QCOMPARE(monitor.devices(), QUsbDevice::IdList{kUvcCamera});
    QCOMPARE(monitor.startList(), (QUsbDevice::IdList{kUvcCamera, kOther}));
}

void TestQUsbInfo::notifiedOnGuiThreadAndQueued_data()
{
    QTest::addColumn<bool>("fromOtherThread");
    QTest::newRow("bus changed on the GUI thread") << false;
    QTest::newRow("bus changed on another thread") << true;
}

void TestQUsbInfo::notifiedOnGuiThreadAndQueued()
{
    QFETCH(bool, fromOtherThread);

    SimUsbBus bus;
    Monitor monitor(bus.createBackend());
    Recorder recorder(&monitor);

    // Three changes that net out to one present device: a monitor that only compared lists before
    // and after would miss the "+uvc" and "-uvc" pair.
    auto change = [&bus] {
        bus.plug(kUvcCamera);
        bus.unplug(kUvcCamera);
        bus.plug(kNetCamera);
    };
    if (fromOtherThread) {
        std::thread worker(change);
        // Joining first means that all three changes are complete before the check that nothing
        // has been delivered; no event loop has run up to then.
        worker.join();
    } else {
        change();
    }
    // Nothing is delivered from inside the change itself, even on the monitor's own thread.
    QVERIFY(recorder.notes.isEmpty());

    QVERIFY(drain(bus, recorder));
    QCOMPARE(recorder.script(deviceNames()), (QStringList{"+uvc", "-uvc", "+net"}));
    for (const Note& note : qAsConst(recorder.notes)) {
        QCOMPARE(note.thread, QCoreApplication::instance()->thread());
    }
}

void TestQUsbInfo::repeatsDropped_data()
{
    // "before" is plugged ahead of the monitor's construction, "steps" run after it, "expected" is
    // the recorder's script and "present" is the monitor's final list, in order.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("present");

    // plug/unplug change the bus; "arrive"/"leave" only report, as a real bus sometimes does.
    QTest::newRow("arrival reported twice")
        << QStringList{} << QStringList{"plug uvc", "arrive uvc"} << QStringList{"+uvc"}
        << QStringList{"uvc"};
    QTest::newRow("removal without arrival")
        << QStringList{} << QStringList{"leave uvc"} << QStringList{} << QStringList{};
    QTest::newRow("removal reported twice")
        << QStringList{} << QStringList{"plug uvc", "unplug uvc", "leave uvc"}
        << QStringList{"+uvc", "-uvc"} << QStringList{};
    // The device is already listed, so "arrive" adds nothing; "unplug" gives "-uvc", and "leave"
    // then finds it gone.
    QTest::newRow("arrival of a device present at start")
        << QStringList{"uvc"} << QStringList{"arrive uvc", "unplug uvc", "leave uvc"}
        << QStringList{"-uvc"} << QStringList{};
    // The first "arrive uvc" and the "leave other" are repeats and are dropped. The final "arrive
    // other" follows a removal, so it counts as new and puts the device back at the end of the
    // monitor's list, although the bus itself no longer holds it.
    QTest::newRow("other devices unaffected")
        << QStringList{} << QStringList{"plug uvc",     "plug other",  "arrive uvc",
                                        "unplug other", "leave other", "arrive other"}
        << QStringList{"+uvc", "+other", "-other", "+other"} << QStringList{"uvc", "other"};
}

void TestQUsbInfo::repeatsDropped()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, present);

    const QHash<QString, Id> names = deviceNames();
    SimUsbBus bus;
    for (const QString& name : before) {
        QVERIFY(bus.plug(names.value(name)));
    }
    Monitor monitor(bus.createBackend());
    Recorder recorder(&monitor);

    for (const QString& step : steps) {
        const QStringList words = step.split(' ');
        const Id id = names.value(words.at(1));
        // The result of a real bus change is checked, so a mistyped row fails here. Any verb other
        // than the first three is treated as "leave".
        if (words.at(0) == "plug") {
            QVERIFY(bus.plug(id));
        } else if (words.at(0) == "unplug") {
            QVERIFY(bus.unplug(id));
        } else if (words.at(0) == "arrive") {
            bus.reportArrival(id);
        } else {
            bus.reportRemoval(id);
        }
    }
    QVERIFY(drain(bus, recorder));
    QCOMPARE(recorder.script(names), expected);

    QUsbDevice::IdList presentIds;
    for (const QString& name : present) {
        presentIds << names.value(name);
    }
    // Compares order as well as content, so "present" must name the devices in order of arrival.
    QCOMPARE(monitor.devices(), presentIds);
}

void TestQUsbInfo::reenumerationIsRemovalThenArrival_data()
{
    QTest::addColumn<bool>("atomic");
    QTest::newRow("replug") << true;
    QTest::newRow("unplug then plug") << false;
}

void TestQUsbInfo::reenumerationIsRemovalThenArrival()
{
    QFETCH(bool, atomic);

    SimUsbBus bus;
    bus.plug(kUvcCamera);
    Monitor monitor(bus.createBackend());
    Recorder recorder(&monitor);

    // The camera switching personality: same place on the bus, new product and vendor id.
    if (atomic) {
        // Both rows must give the same script: an in-place swap may not be merged into one event
        // or announce the new device before the old one has left.
        QVERIFY(bus.replug(kUvcCamera, kNetCamera));
    } else {
        QVERIFY(bus.unplug(kUvcCamera));
        QVERIFY(bus.plug(kNetCamera));
    }
    // The bus's own list changes at once, without the event loop; only the monitor's view has to
    // wait for the drain.
    QCOMPARE(bus.devices(), QUsbDevice::IdList{kNetCamera});
    QVERIFY(drain(bus, recorder));
    QCOMPARE(recorder.script(deviceNames()), (QStringList{"-uvc", "+net"}));
    QCOMPARE(monitor.devices(), QUsbDevice::IdList{kNetCamera});

    // And back, as after a reboot.
    recorder.notes.clear();
    QVERIFY(bus.replug(kNetCamera, kUvcCamera));
    QVERIFY(drain(bus, recorder));
    QCOMPARE(recorder.script(deviceNames()), (QStringList{"-net", "+uvc"}));
}

void TestQUsbInfo::replugRefusesWhatIsNotThere()
{
    SimUsbBus bus;
    bus.plug(kOther);
    Monitor monitor(bus.createBackend());
    Recorder recorder(&monitor);

    // A refused change must leave the bus alone and notify nobody. Of the five calls here only the
    // plug of kUvcCamera succeeds, which is why the script ends up as a single "+uvc".
    QVERIFY(!bus.replug(kUvcCamera, kNetCamera)); // old one absent
    QVERIFY(bus.plug(kUvcCamera));
    QVERIFY(!bus.replug(kUvcCamera, kOther)); // new one already there
    QVERIFY(!bus.plug(kUvcCamera));
    QVERIFY(!bus.unplug(kNetCamera));
    QCOMPARE(bus.devices(), (QUsbDevice::IdList{kOther, kUvcCamera}));

    QVERIFY(drain(bus, recorder));
    QCOMPARE(recorder.script(deviceNames()), QStringList{"+uvc"});
}

void TestQUsbInfo::identicalCamerasBehindTwoHubsStayTwo()
{
    // Port 2 of two hubs on bus 1: only the device addresses differ.
    const Id first(0xFFFE, 0x1D6B, 1, 2, 0xEF, 0x02, 5);
    // Equal to first in all but the last value, 6 instead of 5. If comparison ignored the address,
    // the second plug would look like a repeat.
    const Id second(0xFFFE, 0x1D6B, 1, 2, 0xEF, 0x02, 6);
    const QHash<QString, Id> names{{"first", first}, {"second", second}};
    SimUsbBus bus;
    Monitor monitor(bus.createBackend());
    Recorder recorder(&monitor);

    QVERIFY(bus.plug(first));
    QVERIFY(bus.plug(second));
    QVERIFY(drain(bus, recorder));
    QCOMPARE(recorder.script(names), (QStringList{"+first", "+second"}));

    QVERIFY(bus.unplug(second));
    QVERIFY(drain(bus, recorder));
    // The notes were not cleared, so the script still starts with the two arrivals.
    QCOMPARE(recorder.script(names), (QStringList{"+first", "+second", "-second"}));
    QCOMPARE(monitor.devices(), QUsbDevice::IdList{first});
}

void TestQUsbInfo::nestedEventLoopSeesLaterChanges()
{
    // A slot adding a camera waits seconds while processing events; an arrival meanwhile
    // must be handled then, against a device list that already has the first camera.
    SimUsbBus bus;
    Monitor monitor(bus.createBackend());
    bool nestedSeen = false;
    QUsbDevice::IdList listInNested;
    connect(&monitor, &QUsbInfo::deviceInserted, this, [&](const Id& id) {
        if (id == kUvcCamera) {
            // Plugged from inside the slot, so its notification can only arrive through the nested
            // loop below, while the first one is still being handled.
            bus.plug(kOther);
            QElapsedTimer timer;
            timer.start();
            while (!nestedSeen && timer.elapsed() < 5000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
        } else if (id == kOther) {
            nestedSeen = true;
            // Copied at the moment of delivery, since checking the list afterwards would not show
            // what a slot sees.
            listInNested = monitor.devices();
        }
    });
    bus.plug(kUvcCamera);
    QTRY_VERIFY_WITH_TIMEOUT(nestedSeen, 5000);
    QCOMPARE(listInNested, (QUsbDevice::IdList{kUvcCamera, kOther}));
}

void TestQUsbInfo::manyChangesFromOtherThreads()
{
    constexpr int kThreads = 4;
    constexpr int kCycles = 500;

    SimUsbBus bus;
    Monitor first(bus.createBackend());
    Monitor second(bus.createBackend());
    Recorder firstNotes(&first);
    Recorder secondNotes(&second);
    // Both monitors are registered with the bus as soon as they are built, so neither can miss the
    // workers' first changes.
    QCOMPARE(bus.watcherCount(), 2);

    std::vector<Id> ids;
    for (int t = 0; t < kThreads; ++t) {
        // Ports 1 to 4, one per thread, so the port alone identifies the worker when the notes are
        // sorted out below.
        ids.emplace_back(0xFFFE, 0x6E30, 1, quint8(t + 1), 0xEF, 0x02);
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&bus, id = ids[size_t(t)]] {
            for (int i = 0; i < kCycles; ++i) {
                bus.plug(id);
                bus.unplug(id);
            }
        });
    }
    // The GUI thread consumes while the workers are still changing the bus.
    constexpr int kExpected = kThreads * kCycles * 2;
    // 4 threads times 500 cycles times 2 changes makes 4000 notes. The macro runs the event loop
    // while it waits.
    QTRY_COMPARE_WITH_TIMEOUT(firstNotes.notes.size(), kExpected, 30000);
    for (std::thread& worker : workers) {
        worker.join();
    }
    QTRY_COMPARE_WITH_TIMEOUT(secondNotes.notes.size(), kExpected, 30000);
    QVERIFY(drain(bus, firstNotes));

    for (const Recorder* recorder : {&firstNotes, &secondNotes}) {
        QHash<quint8, int> perPort;
        for (const Note& note : recorder->notes) {
            if (note.id == kMarker) {
                continue;
            }
            QCOMPARE(note.thread, QCoreApplication::instance()->thread());
            // Per device: inserted, removed, inserted, ... never two alike in a row.
            int& seen = perPort[note.id.port];
            // Workers interleave freely, so order is checked per port: with 0 or 2 notes seen the
            // next must be an insertion, with 1 seen a removal.
            QCOMPARE(note.inserted, seen % 2 == 0);
            ++seen;
        }
        QCOMPARE(perPort.size(), kThreads);
        for (int count : perPort) {
            QCOMPARE(count, kCycles * 2);
        }
    }
    // Both monitors saw the changes in one and the same order.
    QCOMPARE(firstNotes.script({}).mid(0, kExpected), secondNotes.script({}).mid(0, kExpected));
    // Each worker's cycle ends with an unplug, and drain() takes the marker off again.
    QVERIFY(first.devices().isEmpty());
}

void TestQUsbInfo::destroyedWhileOtherThreadChangesBus()
{
    SimUsbBus bus;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        const Id id(0xFFFE, 0x6E30, 2, 1, 0xEF, 0x02);
        while (!done) {
            bus.plug(id);
            bus.unplug(id);
        }
    });
    // Monitors come and go with events for them still queued or being posted.
    int roundsDelivered = 0;
    for (int round = 0; round < 50; ++round) {
        auto monitor = std::make_unique<Monitor>(bus.createBackend());
        bool delivered = false;
        // The flag is declared after the monitor and would go out of scope first, so the explicit
        // reset at the end of the round is what ends the connection in time.
        connect(monitor.get(), &QUsbInfo::deviceInserted, this, [&delivered] { delivered = true; });
        QElapsedTimer timer;
        timer.start();
        // Waiting for one arrival makes sure the monitor was really receiving when it is
        // destroyed, with the worker still busy.
        while (!delivered && timer.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        roundsDelivered += delivered ? 1 : 0;
        monitor.reset();
    }
    // The worker tests the flag only between cycles, so it stops with its device unplugged.
    done = true;
    worker.join();
    // Each destroyed monitor must have deregistered itself from the bus.
    QCOMPARE(bus.watcherCount(), 0);
    QCOMPARE(roundsDelivered, 50);

    // What was queued for destroyed monitors is gone, not delivered to a later one.
    QCoreApplication::processEvents();
    Monitor fresh(bus.createBackend());
    Recorder recorder(&fresh);
    QCOMPARE(fresh.devices(), bus.devices());
    QVERIFY(drain(bus, recorder));
    // With no names given, a leftover event would show up as the id's text.
    QCOMPARE(recorder.script({}), QStringList{});
}

void TestQUsbInfo::filterListIndependentOfNotifications()
{
    SimUsbBus bus;
    Monitor monitor(bus.createBackend());
    Recorder recorder(&monitor);

    // The return value tells whether the list changed: adding a listed device or removing an
    // unlisted one gives false.
    QVERIFY(monitor.addDevice(kUvcCamera));
    QVERIFY(!monitor.addDevice(kUvcCamera));
    QVERIFY(monitor.addDevice(kNetCamera));
    QVERIFY(monitor.removeDevice(kUvcCamera));
    QVERIFY(!monitor.removeDevice(kUvcCamera));
    QVERIFY(!monitor.removeDevice(kOther));

    // Devices in the list and out of it are announced alike.
    bus.plug(kOther);
    bus.plug(kNetCamera);
    bus.unplug(kOther);
    QVERIFY(drain(bus, recorder));
    QCOMPARE(recorder.script(deviceNames()), (QStringList{"+other", "+net", "-other"}));
    // Still true after the bus traffic, so kNetCamera's entry from addDevice() was not touched by
    // its arrival.
    QVERIFY(monitor.removeDevice(kNetCamera));
}

void TestQUsbInfo::selectedAsDefault()
{
    // This executable runs with PRAVIX_NO_LIBUSB: a monitor reaching libusb would abort.
    SimUsbBus bus;
    bus.plug(kUvcCamera);
    bus.selectAsDefault();

    // Built without a backend, so it takes the default one; the bus therefore has to be selected
    // before this line.
    Monitor monitor;
    Recorder recorder(&monitor);
    QCOMPARE(monitor.backendName(), QStringLiteral("sim"));
    QCOMPARE(monitor.startList(), QUsbDevice::IdList{kUvcCamera});
    bus.replug(kUvcCamera, kNetCamera);
    QVERIFY(drain(bus, recorder));
    QCOMPARE(recorder.script(deviceNames()), (QStringList{"-uvc", "+net"}));
}

// Sets up a QCoreApplication without a GUI, which supplies the event loop and the main thread the
// tests compare against.
QTEST_GUILESS_MAIN(TestQUsbInfo)
#include "tst_QUsbInfo.moc"
