/*
 * Checks that zoom, anti-flicker, tracking lock and gesture control noted for a camera are kept
 * under its serial in the settings file and come back for reapplying. A restart is played by
 * SettingsFile: close() destroys the parameters, which writes the file, and the next open() reads
 * it into new ones. A CameraProfiles works on the parameters it was built with, so the tests build
 * a new one after each reopening. Results are mostly compared through describe(), which lists the
 * parts that are set.
 */
#include "ProfilesRig.h"
#include "profiles/CameraProfiles.h"
#include "profiles/PresetBook.h"

#include <QTest>

using kalo::pc::CameraProfile;
using kalo::pc::CameraProfiles;
using kalo::pc::PresetBook;

namespace {

const QString kCamera = QStringLiteral("kv2p2312000001");

// Turns a row's text such as "zoom 1.5" into the matching note call and passes on whether it was
// accepted. Both words must be there, since words[1] is read unchecked. An unknown first word
// gives false, the same as a refusal.
bool applyNote(CameraProfiles& profiles, const QString& note)
{
    const QStringList words = note.split(QLatin1Char(' '));
    const QString& part = words[0];
    const QString& value = words[1];
    if (part == QLatin1String("zoom"))
        return profiles.noteZoom(kCamera, value.toDouble());
    if (part == QLatin1String("flicker"))
        return profiles.noteAntiFlicker(kCamera, value.toInt());
    if (part == QLatin1String("tracking"))
        return profiles.noteTrackingLock(kCamera, value == QLatin1String("on"));
    if (part == QLatin1String("gesture"))
        return profiles.noteGestureControl(kCamera, value == QLatin1String("on"));
    return false;
}

} // namespace

class TestCameraProfiles : public QObject
{
    Q_OBJECT
private slots:
    void notesSurviveRestart_data();
    void notesSurviveRestart();
    void handEditedFile_data();
    void handEditedFile();
    void reapplySwitchedOff();
    void sharesTheCameraGroupWithPresets();
};

void TestCameraProfiles::notesSurviveRestart_data()
{
    QTest::addColumn<QStringList>("notes");
    // Holds one answer per note at the same index, so the two lists must be equally long.
    QTest::addColumn<QList<bool>>("accepted");
    QTest::addColumn<QStringList>("described");

    QTest::newRow("nothing noted") << QStringList{} << QList<bool>{} << QStringList{};
    QTest::newRow("zoom alone") << QStringList{"zoom 1.5"} << QList<bool>{true}
                                << QStringList{"zoom 1.5x"};
    // Fixes the order of the description and its wording: 2 is written as 2x without decimals, and
    // anti-flicker 1 reads as 50Hz.
    QTest::newRow("every part") << QStringList{"zoom 2", "flicker 1", "tracking on", "gesture off"}
                                << QList<bool>{true, true, true, true}
                                << QStringList{"zoom 2x", "anti-flicker 50Hz", "tracking lock on",
                                               "gesture control off"};
    // Flicker 2 replaces flicker 1, so one entry, 60Hz, is left. The description does not follow
    // the order of the notes but its own.
    QTest::newRow("the last change counts")
        << QStringList{"flicker 1", "flicker 2", "gesture on", "gesture off"}
        << QList<bool>{true, true, true, true}
        << QStringList{"anti-flicker 60Hz", "gesture control off"};
    // Zero is a noted choice and is described as off, unlike an anti-flicker that was never noted,
    // which is left out.
    QTest::newRow("anti-flicker off")
        << QStringList{"flicker 0"} << QList<bool>{true} << QStringList{"anti-flicker off"};
    // Only 1.3 is accepted; each refused value must leave it in place. The text "nan" converts to
    // a real NaN, which slips through plain less-than and greater-than limits and therefore needs
    // its own row.
    QTest::newRow("out of range refused")
        << QStringList{"zoom 1.3", "zoom 0.5", "zoom 2.5", "zoom nan", "flicker 3", "flicker -1"}
        << QList<bool>{true, false, false, false, false, false} << QStringList{"zoom 1.3x"};
}

void TestCameraProfiles::notesSurviveRestart()
{
    QFETCH(QStringList, notes);
    QFETCH(QList<bool>, accepted);
    QFETCH(QStringList, described);

    SettingsFile settings(QByteArray{});
    {
        CameraProfiles profiles(settings.open());
        for (int i = 0; i < notes.size(); ++i)
            QCOMPARE(applyNote(profiles, notes[i]), accepted[i]);
        QCOMPARE(profiles.profileOf(kCamera).describe(), described);
        // Ends the parameters while the profiles object still exists, as an exit would, and so
        // writes the file that the next open() reads.
        settings.close();
    }
    CameraProfiles profiles(settings.open());
    // After the restart the profile is fetched through toReapply(), which hands it out because the
    // settings file does not switch reapplying off.
    const CameraProfile profile = profiles.toReapply(kCamera);
    QCOMPARE(profile.describe(), described);
    QCOMPARE(profile.isEmpty(), described.isEmpty());
    // A neighbouring serial has to stay empty, which shows that the notes are tied to one camera.
    QVERIFY(profiles.profileOf(QStringLiteral("kv2p2312000002")).isEmpty());
}

void TestCameraProfiles::handEditedFile_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QStringList>("described");

    QTest::newRow("as written") << QByteArray("profile_zoom=1.25\nprofile_anti_flicker=2\n"
                                              "profile_tracking_lock=true\n"
                                              "profile_gesture_control=false\n")
                                << QStringList{"zoom 1.25x", "anti-flicker 60Hz",
                                               "tracking lock on", "gesture control off"};
    QTest::newRow("numbers for switches")
        << QByteArray("profile_tracking_lock=0\nprofile_gesture_control=1\n")
        << QStringList{"tracking lock off", "gesture control on"};
    // Each value is dropped on its own rather than replaced by a default: 9 is beyond the zoom
    // range, and 50 is the frequency where the file expects the code 1. Neither "maybe" nor an
    // empty text counts as a switch.
    QTest::newRow("nonsense left out")
        << QByteArray("profile_zoom=9\nprofile_anti_flicker=50\nprofile_tracking_lock=maybe\n"
                      "profile_gesture_control=\n")
        << QStringList{};
    QTest::newRow("not numbers") << QByteArray("profile_zoom=big\nprofile_anti_flicker=x\n")
                                 << QStringList{};
}

void TestCameraProfiles::handEditedFile()
{
    QFETCH(QByteArray, group);
    QFETCH(QStringList, described);

    // The section name must carry the same serial as kCamera, or the profile would come back empty
    // in every row.
    SettingsFile settings("[camera-sn-kv2p2312000001]\n" + group);
    CameraProfiles profiles(settings.open());
    QCOMPARE(profiles.profileOf(kCamera).describe(), described);
}

void TestCameraProfiles::reapplySwitchedOff()
{
    SettingsFile settings("[control]\nreapply_profiles=false\n");
    FileParams& params = settings.open();
    CameraProfiles profiles(params);
    QVERIFY(profiles.noteZoom(kCamera, 1.5));
    // Switching reapply off empties toReapply() but not profileOf(): notes are still taken and
    // kept.
    QVERIFY(profiles.toReapply(kCamera).isEmpty());
    QCOMPARE(profiles.profileOf(kCamera).describe(), QStringList{"zoom 1.5x"});
    // The flag is changed on the live parameters, and the same profiles object must follow it on
    // its next call, without a restart.
    params.reapply_profiles = true;
    QCOMPARE(profiles.toReapply(kCamera).describe(), QStringList{"zoom 1.5x"});
}

// Presets rewrite their array as a whole; the profile beside them in the same group stays.
void TestCameraProfiles::sharesTheCameraGroupWithPresets()
{
    SettingsFile settings(QByteArray{});
    {
        FileParams& params = settings.open();
        CameraProfiles profiles(params);
        PresetBook book(params);
        // One note is made before the presets are written and one after the removal, so a rewrite
        // of the preset array that cleared the group would lose the first.
        QVERIFY(profiles.noteAntiFlicker(kCamera, 1));
        QCOMPARE(book.store(kCamera, 1, 10, 20, 30, 1.0), 1);
        QVERIFY(book.remove(kCamera, 1));
        QVERIFY(profiles.noteGestureControl(kCamera, true));
        settings.close();
    }
    FileParams& params = settings.open();
    QCOMPARE(CameraProfiles(params).profileOf(kCamera).describe(),
             QStringList({"anti-flicker 50Hz", "gesture control on"}));
    QVERIFY(PresetBook(params).presetsOf(kCamera).isEmpty());
}

QTEST_GUILESS_MAIN(TestCameraProfiles)
#include "tst_CameraProfiles.moc"
