/*
 * Checks how numbered camera presets are stored, changed, recalled and announced. A camera without
 * presets of its own shows the three global ones; its first change gives it its own list in a
 * group named after its serial, and from then on that list counts, even when empty. Most tests
 * open a SettingsFile, change presets through PresetBook, and close and reopen the file to see
 * what a restart would find. PresetBook uses the parameters that open() returns, so a new book is
 * built after each reopening.
 */
#include "ProfilesRig.h"
#include "profiles/PresetBook.h"
#include "profiles/PresetNotifier.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using kalo::pc::Preset;
using kalo::pc::PresetBook;
using kalo::pc::PresetPos;

namespace {

const QString kCamera = QStringLiteral("kv2p2312000001");
// This camera is never given presets of its own in these tests, so what it shows is the global
// array.
const QString kOtherCamera = QStringLiteral("kv2p2312000002");

// Three stored positions as releases before per-camera presets wrote them.
const QByteArray kGlobalThree = "[preset_position]\n"
                                "1\\prepset_x=100\n1\\prepset_y=-10\n1\\prepset_z=5\n"
                                "1\\name=Door\n1\\zoom=1.5\n1\\used=true\n"
                                "2\\prepset_x=200\n2\\prepset_y=-20\n2\\prepset_z=0\n"
                                "2\\name=\n2\\zoom=1\n2\\used=true\n"
                                "3\\prepset_x=300\n3\\prepset_y=-30\n3\\prepset_z=0\n"
                                "3\\name=Window\n3\\zoom=2\n3\\used=true\n"
                                "size=3\n";

// The middle slot deleted: its numbers stay in the file, unused.
const QByteArray kGlobalGap = "[preset_position]\n"
                              "1\\prepset_x=100\n1\\used=true\n1\\name=Door\n"
                              "2\\prepset_x=999\n2\\used=false\n"
                              "3\\prepset_x=300\n3\\used=true\n"
                              "size=3\n";

// Puts a group for kCamera behind the three global presets. The serial in the section name must
// match kCamera, and own holds raw lines such as presets\1\x=700 together with their presets\size.
QByteArray withOwn(const QByteArray& own)
{
    return kGlobalThree + "\n[camera-sn-kv2p2312000001]\n" + own;
}

// "x name speed" of each preset, in order.
QStringList summary(const QList<Preset>& presets)
{
    QStringList lines;
    for (const Preset& p : presets)
        lines << QStringLiteral("%1 %2 %3").arg(p.x).arg(p.name).arg(p.speed);
    return lines;
}

QList<int> xsOf(const QList<Preset>& presets)
{
    QList<int> xs;
    for (const Preset& p : presets)
        xs << p.x;
    return xs;
}

// The reference parameters fix both arrays at three slots at compile time. Unused slots are
// compared too, so numbers left behind in a deleted slot must also survive.
bool sameSlots(const PresetPos (&a)[3], const PresetPos (&b)[3])
{
    for (int i = 0; i < 3; ++i) {
        if (a[i].x_ != b[i].x_ || a[i].y_ != b[i].y_ || a[i].z_ != b[i].z_
            || a[i].name_ != b[i].name_ || a[i].zoom_ != b[i].zoom_ || a[i].used_ != b[i].used_)
            return false;
    }
    return true;
}

// Runs a change written as text, such as "move 3 1", on kCamera and reports whether the book took
// it. store returns the number it stored under, with 0 for a refusal, hence the comparison. Words
// are split at single blanks, so a new name must be one word, and missing words are not checked
// for.
bool applyChange(PresetBook& book, const QString& change)
{
    const QStringList words = change.split(QLatin1Char(' '));
    const QString& verb = words[0];
    if (verb == QLatin1String("store"))
        return book.store(kCamera, words[1].toInt(), int16_t(words[2].toInt()), 7, 8, 1.25) > 0;
    if (verb == QLatin1String("rename"))
        return book.rename(kCamera, words[1].toInt(), words[2]);
    if (verb == QLatin1String("remove"))
        return book.remove(kCamera, words[1].toInt());
    if (verb == QLatin1String("move"))
        return book.move(kCamera, words[1].toInt(), words[2].toInt());
    if (verb == QLatin1String("speed"))
        return book.setSpeed(kCamera, words[1].toInt(), words[2].toDouble());
    return false;
}

} // namespace

class TestPresetBook : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void serialGroups_data();
    void serialGroups();
    void storeNumbers_data();
    void storeNumbers();
    void recallSpeed();
    void notifications_data();
    void notifications();
    void notifiedOnTheNotifiersThread();
    void globalPresetsKept_data();
    void globalPresetsKept();
};

void TestPresetBook::roundTrip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("shown_x");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("after");

    // The second preset has an empty name, which leaves two blanks between 200 and its speed.
    const QStringList three{"100 Door 0", "200  0", "300 Window 0"};
    QTest::newRow("empty file, first store")
        << QByteArray() << QList<int>{} << QStringList{"store 1 555"} << QStringList{"555  0"};
    QTest::newRow("global three, only looked at")
        << kGlobalThree << QList<int>{100, 200, 300} << QStringList{} << three;
    QTest::newRow("global three, renamed")
        << kGlobalThree << QList<int>{100, 200, 300} << QStringList{"rename 2 Hall"}
        << QStringList{"100 Door 0", "200 Hall 0", "300 Window 0"};
    // Storing over a preset replaces its position but keeps its name, so Door stays beside 555.
    QTest::newRow("global three, stored over the first")
        << kGlobalThree << QList<int>{100, 200, 300} << QStringList{"store 1 555"}
        << QStringList{"555 Door 0", "200  0", "300 Window 0"};
    // Number 9 lies past the end of three, so the preset is added as the fourth and no gap is
    // left.
    QTest::newRow("global three, stored past the end")
        << kGlobalThree << QList<int>{100, 200, 300} << QStringList{"store 9 555"}
        << QStringList{"100 Door 0", "200  0", "300 Window 0", "555  0"};
    // The third preset goes to the front and the two others move one place down.
    QTest::newRow("global three, moved")
        << kGlobalThree << QList<int>{100, 200, 300} << QStringList{"move 3 1"}
        << QStringList{"300 Window 0", "100 Door 0", "200  0"};
    QTest::newRow("global three, given a speed")
        << kGlobalThree << QList<int>{100, 200, 300} << QStringList{"speed 2 12.5"}
        << QStringList{"100 Door 0", "200  12.5", "300 Window 0"};
    // Numbers close up after a removal, so removing number 1 three times clears the list. The
    // result must stay empty after the restart instead of falling back to the global presets.
    QTest::newRow("global three, every one removed")
        << kGlobalThree << QList<int>{100, 200, 300}
        << QStringList{"remove 1", "remove 1", "remove 1"} << QStringList{};
    // Numbers count the used presets, not the slots: with slot 2 unused, number 2 is the one with
    // x 300 from slot 3. Removing it leaves Door, and the 999 of the unused slot never shows.
    QTest::newRow("global slot unused in the middle")
        << kGlobalGap << QList<int>{100, 300} << QStringList{"remove 2"}
        << QStringList{"100 Door 0"};
    QTest::newRow("own presets win over global")
        << withOwn("presets\\1\\x=700\npresets\\1\\name=Own\npresets\\1\\speed=9\n"
                   "presets\\size=1\n")
        << QList<int>{700} << QStringList{"store 2 800"} << QStringList{"700 Own 9", "800  0"};
    // A stored size of 0 differs from having no list: the camera shows nothing, although the
    // global array holds three.
    QTest::newRow("own copy emptied stays empty")
        << withOwn("presets\\size=0\n") << QList<int>{} << QStringList{} << QStringList{};
    // 70000 does not fit in 16 bits and must come back as 0, not wrapped round to 4464. The
    // negative speed also becomes 0, while the valid name beside them is kept.
    QTest::newRow("hand-edited values fall back")
        << withOwn("presets\\1\\x=70000\npresets\\1\\zoom=nan\npresets\\1\\speed=-4\n"
                   "presets\\1\\name=Ok\npresets\\size=1\n")
        << QList<int>{0} << QStringList{} << QStringList{"0 Ok 0"};
}

// The global array is what releases before per-camera presets read: whatever happens to a
// camera's presets, it is read back as it was, and another camera still sees it.
void TestPresetBook::roundTrip()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, shown_x);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, after);

    SettingsFile settings(file);
    // A copy is needed because the parameters holding the original are destroyed by close().
    PresetPos global_before[3];
    {
        FileParams& params = settings.open();
        std::copy(std::begin(params.preset_pos), std::end(params.preset_pos), global_before);
        PresetBook book(params);
        QCOMPARE(xsOf(book.presetsOf(kCamera)), shown_x);
        // Taken before the changes and compared again after them, so that a change to kCamera's
        // list that leaked into the global array would show at the other camera.
        const QStringList global = summary(book.presetsOf(kOtherCamera));
        for (const QString& change : changes)
            QVERIFY2(applyChange(book, change), qPrintable(change));
        QCOMPARE(summary(book.presetsOf(kCamera)), after);
        QCOMPARE(summary(book.presetsOf(kOtherCamera)), global);
        // The application's own slot writes at exit must not undo a change.
        settings.close();
    }
    FileParams& reread = settings.open();
    PresetBook book(reread);
    QCOMPARE(summary(book.presetsOf(kCamera)), after);
    // Checks the slots as the reopened parameters read them from the file, not just what the book
    // reports.
    QVERIFY(sameSlots(reread.preset_pos, global_before));
}

void TestPresetBook::serialGroups_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("group");
    // A serial that a careless group name could confuse with the first one; it must go on seeing
    // the global presets.
    QTest::addColumn<QString>("neighbour");

    QTest::newRow("plain") << kCamera << "camera-sn-kv2p2312000001" << kOtherCamera;
    // Upper case is enough to switch to the hexadecimal form: K, V, 2 and P are the bytes 4b, 56,
    // 32 and 50. The name then differs from that of kv2p by more than case.
    QTest::newRow("upper case kept apart") << "KV2P"
                                           << "camera-hex-4b563250"
                                           << "kv2p";
    // QSettings takes a slash as a step into a nested group, so b would end up as a group inside
    // another.
    QTest::newRow("slash would nest") << "a/b"
                                      << "camera-hex-612f62"
                                      << "b";
    QTest::newRow("backslash would nest") << "a\\b"
                                          << "camera-hex-615c62"
                                          << "a";
    QTest::newRow("climbing out") << "../general"
                                  << "camera-hex-2e2e2f67656e6572616c"
                                  << "general";
    // Written as it is, the bracket and line break would end the section header and open a section
    // called general.
    QTest::newRow("a section of its own") << "x]\n[general"
                                          << "camera-hex-785d0a5b67656e6572616c"
                                          << "x";
    QTest::newRow("key syntax") << "a=b;c"
                                << "camera-hex-613d623b63"
                                << "a";
    // The prefixes keep the two forms apart: serial 41 is stored as camera-sn-41, whereas A, whose
    // byte is 41, would belong in camera-hex-41.
    QTest::newRow("hexadecimal look-alike") << "41"
                                            << "camera-sn-41"
                                            << "A";
    // One character but three bytes in UTF-8, and the group name spells out those bytes.
    QTest::newRow("not Latin") << QString::fromUtf8("\xe7\x89\x87") << "camera-hex-e78987"
                               << "x";
    // The longest serial accepted; the next row is one byte longer and must be refused. An empty
    // expected group marks a refusal.
    QTest::newRow("64 bytes") << QString(64, QLatin1Char('a'))
                              << "camera-sn-" + QString(64, QLatin1Char('a')) << "a";
    QTest::newRow("65 bytes refused") << QString(65, QLatin1Char('a')) << QString() << "a";
    QTest::newRow("empty refused") << QString() << QString() << "a";
}

// Each camera's presets live in exactly one group of the file, named so that it cannot be
// taken for another group, and they come back for that serial and no other.
void TestPresetBook::serialGroups()
{
    QFETCH(QString, serial);
    QFETCH(QString, group);
    QFETCH(QString, neighbour);

    SettingsFile settings(kGlobalThree);
    {
        PresetBook book(settings.open());
        // The camera has no list yet, so this store first has to take over the global three and
        // then replace number 1. That is why 4321, 200, 300 is expected further down.
        QCOMPARE(book.store(serial, 1, 4321, 0, 0, 1.0), group.isEmpty() ? 0 : 1);
        settings.close();
    }
    QStringList camera_groups;
    {
        // Reads the file with plain QSettings, past the classes under test. The parameters must be
        // closed by now, since their end writes the file.
        QSettings raw(settings.path(), QSettings::IniFormat);
        // childGroups() lists top-level groups only, so a serial that had nested would show up
        // here under a wrong name. Groups without the camera- prefix, such as the global array,
        // are skipped.
        for (const QString& name : raw.childGroups()) {
            if (name.startsWith(QLatin1String("camera-")))
                camera_groups << name;
        }
    }
    QCOMPARE(camera_groups, group.isEmpty() ? QStringList() : QStringList{group});

    PresetBook book(settings.open());
    const QList<int> global{100, 200, 300};
    // A refused serial still gets an answer, namely the global presets, just as a camera without
    // its own list does.
    QCOMPARE(xsOf(book.presetsOf(serial)), group.isEmpty() ? global : QList<int>({4321, 200, 300}));
    QCOMPARE(xsOf(book.presetsOf(neighbour)), global);
}

void TestPresetBook::storeNumbers_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("n");
    // The number store() returns, with 0 for a refusal; it differs from n when the preset is added
    // at the end.
    QTest::addColumn<int>("stored_as");
    QTest::addColumn<int>("count_after");

    QTest::newRow("over the first") << 3 << 1 << 1 << 3;
    QTest::newRow("over the last") << 3 << 3 << 3 << 3;
    QTest::newRow("the next one") << 3 << 4 << 4 << 4;
    // Number 7 on a book of three becomes number 4, so the returned number is the one to use
    // afterwards.
    QTest::newRow("past the next one, added at the end") << 3 << 7 << 4 << 4;
    QTest::newRow("the ninth") << 8 << 9 << 9 << 9;
    QTest::newRow("over the ninth of nine") << 9 << 9 << 9 << 9;
    // Nine is the most a book holds. A number above it is refused, and nothing is added or
    // overwritten.
    QTest::newRow("a tenth") << 9 << 10 << 0 << 9;
    QTest::newRow("added to a full book") << 9 << 9 + 1 << 0 << 9;
    QTest::newRow("number 0") << 3 << 0 << 0 << 3;
    QTest::newRow("negative") << 3 << -1 << 0 << 3;
}

void TestPresetBook::storeNumbers()
{
    QFETCH(int, count);
    QFETCH(int, n);
    QFETCH(int, stored_as);
    QFETCH(int, count_after);

    SettingsFile settings(QByteArray{});
    PresetBook book(settings.open());
    QList<Preset> start;
    for (int i = 0; i < count; ++i) {
        Preset preset;
        preset.x = int16_t(i + 1);
        preset.name = QStringLiteral("p%1").arg(i + 1);
        // A speed that is not the default, so that a store which reset it would be noticed.
        preset.speed = 5;
        start << preset;
    }
    QVERIFY(book.setPresets(kCamera, start));
    QCOMPARE(book.store(kCamera, n, 999, -999, 9, 1.75), stored_as);
    const QList<Preset> presets = book.presetsOf(kCamera);
    QCOMPARE(presets.size(), count_after);
    // After a refusal there is no stored preset to look at, and stored_as - 1 would index before
    // the start of the list.
    if (stored_as == 0)
        return;
    const Preset& stored = presets[stored_as - 1];
    QCOMPARE(QList<int>({stored.x, stored.y, stored.z}), QList<int>({999, -999, 9}));
    QCOMPARE(stored.zoom, 1.75);
    // Storing over a preset moves it and keeps what the user gave it.
    if (stored_as <= count) {
        QCOMPARE(stored.name, QStringLiteral("p%1").arg(stored_as));
        QCOMPARE(stored.speed, 5.0);
    } else {
        // A preset added at the end starts without a name, and its speed of 0 means that it has
        // none of its own.
        QCOMPARE(stored.name, QString());
        QCOMPARE(stored.speed, 0.0);
    }
}

// A preset without a speed of its own follows the setting, also when it changes later.
void TestPresetBook::recallSpeed()
{
    SettingsFile settings(kGlobalThree);
    FileParams& params = settings.open();
    PresetBook book(params);
    QVERIFY(book.setSpeed(kCamera, 2, 12.5));
    // Changed after the presets were set up: a book that had copied the setting earlier would not
    // return 33 below.
    params.preset_speed_ref = 33;
    const QList<Preset> presets = book.presetsOf(kCamera);
    QCOMPARE(book.speedOf(presets[0]), 33.0);
    QCOMPARE(book.speedOf(presets[1]), 12.5);
    // A negative speed is accepted and takes the preset's own speed away, so number 2 goes from
    // 12.5 back to the setting's 33.
    QVERIFY(book.setSpeed(kCamera, 2, -1));
    QCOMPARE(book.speedOf(*book.recall(kCamera, 2)), 33.0);
    // The book holds three presets and numbers start at 1, so 4 and 0 lie just outside either end
    // and recall gives nothing to dereference.
    QVERIFY(!book.recall(kCamera, 4));
    QVERIFY(!book.recall(kCamera, 0));
}

void TestPresetBook::notifications_data()
{
    QTest::addColumn<QStringList>("changes");
    // The serial each notification named, in order.
    QTest::addColumn<QStringList>("told");

    const QString me = kCamera;
    QTest::newRow("store") << QStringList{"store 1 5"} << QStringList{me};
    QTest::newRow("rename") << QStringList{"rename 2 Hall"} << QStringList{me};
    QTest::newRow("move") << QStringList{"move 3 1"} << QStringList{me};
    QTest::newRow("remove") << QStringList{"remove 1"} << QStringList{me};
    QTest::newRow("speed") << QStringList{"speed 1 4"} << QStringList{me};
    QTest::newRow("refused: no such preset") << QStringList{"rename 7 Hall"} << QStringList{};
    QTest::newRow("refused: past the book") << QStringList{"store 10 5"} << QStringList{};
    // The first change adds a fourth preset to the global three, which is the one the second then
    // removes, so both succeed and both are told.
    QTest::newRow("two changes") << QStringList{"store 9 5", "remove 4"} << QStringList{me, me};
}

// Every change that reached the file is told once, before the call returns, naming the
// camera; a refused change is not told.
void TestPresetBook::notifications()
{
    QFETCH(QStringList, changes);
    QFETCH(QStringList, told);

    SettingsFile settings(kGlobalThree);
    PresetBook book(settings.open());
    QSignalSpy spy(book.notifier(), &kalo::pc::PresetNotifier::presetsChanged);
    // The result is ignored on purpose of the data: rows with refused changes run through here
    // too, and what counts is which notifications came.
    for (const QString& change : changes)
        applyChange(book, change);
    QStringList named;
    for (const QList<QVariant>& args : qAsConst(spy))
        named << args.at(0).toString();
    // No event loop has run since the changes, so a notification that was merely queued would be
    // missing from the list.
    QCOMPARE(named, told);
}

// A change made on another thread reaches the notifier's receivers on the notifier's thread.
void TestPresetBook::notifiedOnTheNotifiersThread()
{
    SettingsFile settings(kGlobalThree);
    PresetBook book(settings.open());
    QThread* delivered_on = nullptr;
    QString named;
    // Passing this as the context makes the lambda run on the thread the test object lives in,
    // whichever thread emits the signal.
    connect(book.notifier(), &kalo::pc::PresetNotifier::presetsChanged, this,
            [&](const QString& serial) {
                delivered_on = QThread::currentThread();
                named = serial;
            });
    std::unique_ptr<QThread> other(QThread::create([&] { book.rename(kCamera, 1, "Far"); }));
    other->start();
    // Waiting here blocks this thread's event loop, so the notification stays queued until
    // QTRY_VERIFY below processes events. It also makes sure that rename() has finished.
    QVERIFY(other->wait(10000));
    QTRY_VERIFY(delivered_on);
    QCOMPARE(delivered_on, QThread::currentThread());
    QCOMPARE(named, kCamera);
}

void TestPresetBook::globalPresetsKept_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("none") << 0 << QStringList{};
    QTest::newRow("two") << 2 << QStringList{"100 P1 0", "200 P2 7"};
    // The fourth preset is dropped without making the call fail, because the global array has
    // three slots.
    QTest::newRow("four: the array holds three")
        << 4 << QStringList{"100 P1 0", "200 P2 7", "300 P3 0"};
}

// The global array takes the presets given, speed included, in memory and in the file at
// once, so that neither a camera without its own nor the next start loses them; a camera's
// own presets are not touched.
void TestPresetBook::globalPresetsKept()
{
    QFETCH(int, count);
    QFETCH(QStringList, kept);

    // kCamera gets a list of its own, with x 700, to show that replacing the global presets passes
    // it by.
    SettingsFile settings(withOwn("presets\\1\\x=700\npresets\\size=1\n"));
    FileParams& params = settings.open();
    PresetBook book(params);
    QList<Preset> given;
    for (int i = 1; i <= count; ++i) {
        Preset preset;
        preset.x = int16_t(100 * i);
        preset.name = QString("P%1").arg(i);
        // The second preset alone has a speed, so a speed lost or written to the wrong slot would
        // change the summary.
        preset.speed = i == 2 ? 7 : 0;
        given << preset;
    }
    QSignalSpy spy(book.notifier(), &kalo::pc::PresetNotifier::presetsChanged);
    QVERIFY(book.setGlobalPresets(given));
    QCOMPARE(spy.count(), 1);
    // An empty serial in the notification stands for the global presets rather than one camera.
    QCOMPARE(spy.first().at(0).toString(), QString());
    QCOMPARE(summary(book.presetsOf(kOtherCamera)), kept);
    QCOMPARE(xsOf(book.presetsOf(kCamera)), QList<int>{700});

    // Written now, not only when the parameters go.
    FileParams reread(settings.path());
    // Reads through a second set of parameters while the first is still open. Using
    // settings.open() instead would end the first, whose write at exit could hide a missing
    // immediate one.
    QCOMPARE(summary(PresetBook(reread).presetsOf(kOtherCamera)), kept);
}

QTEST_GUILESS_MAIN(TestPresetBook)
#include "tst_PresetBook.moc"
