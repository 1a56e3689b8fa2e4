// Which directories the application uses for an executable in a given tree, and what the
// first start of an installed copy puts into a user's home.
#include "comm/AppDirs.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using kalo::pc::AppDirs;

namespace {

// Makes missing parent directories first. The result of mkpath is not tested because a missing
// directory makes open fail, and that already gives false.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so callers compare against non-empty content to
// tell the two apart.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mask 07777 keeps the setuid, setgid and sticky bits, so a comparison with 0700 also fails
// when one of those is set. A failed stat gives -1, which equals no mode.
int modeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// An installed prefix below root: bin/ and the shipped defaults, and a home for the user.
struct Install
{
    // Removes the whole tree when the Install goes out of scope, so it has to outlive every use of
    // the paths built from it.
    QTemporaryDir dir;
    QString prefix() const { return dir.filePath("usr"); }
    QString home() const { return dir.filePath("home"); }
    QString shared() const { return prefix() + "/share/pravix-kivucam"; }

    // Must succeed before the paths are used. The home is left empty, so whatever appears in it
    // later was put there by the test or by AppDirs::prepare.
    bool make()
    {
        return dir.isValid() && QDir().mkpath(prefix() + "/bin")
               && writeFile(shared() + "/config/logging.ini", "[logging]\nfilename=shipped\n")
               && writeFile(shared() + "/config/pravix_macos.ini", "[language]\nlanguage_type=2\n")
               && QDir().mkpath(home());
    }
    // Starts from an empty environment holding only HOME, so XDG variables set on the machine
    // running the tests cannot change the result.
    QProcessEnvironment env() const
    {
        QProcessEnvironment e;
        e.insert("HOME", home());
        return e;
    }
    AppDirs::Places places() const { return AppDirs::resolve(prefix() + "/bin", env()); }
};

} // namespace

// Covers two steps that run in order: AppDirs::resolve works out the places from the executable's
// directory and an environment, then AppDirs::prepare gets those places and sets them up on disk.
class TestAppDirs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both dirs and shared are relative to the root of the tree. An empty shared means the root
    // itself.
    void treeBesideTheExecutable_data()
    {
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<bool>("portable");
        QTest::addColumn<QString>("shared");
        QTest::newRow("staged tree")
            << QStringList{"bin", "config", "font", "log", "firmware"} << true << "";
        QTest::newRow("unpacked copy before its first start") << QStringList{"bin"} << true << "";
        // A writable prefix the user installed into (~/.local) is no tree of our own.
        QTest::newRow("user prefix")
            << QStringList{"bin", "share/pravix-kivucam/config"} << false << "share/pravix-kivucam";
        // The share directory decides the layout even when config/ lies beside bin/.
        QTest::newRow("prefix that also holds config/")
            << QStringList{"bin", "config", "share/pravix-kivucam"} << false
            << "share/pravix-kivucam";
    }
    void treeBesideTheExecutable()
    {
        QFETCH(QStringList, dirs);
        QFETCH(bool, portable);
        QFETCH(QString, shared);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString root = tmp.filePath("tree");
        for (const QString& d : dirs)
            QVERIFY(QDir().mkpath(root + "/" + d));
        QProcessEnvironment env;
        // This home is never created, so the expected paths below must come out without it
        // existing.
        env.insert("HOME", tmp.filePath("home"));

        const AppDirs::Places p = AppDirs::resolve(root + "/bin", env);

        // For the user prefix row this gives tree/share/pravix-kivucam, and the fonts are then
        // expected in tree/share/pravix-kivucam/font.
        const QString expected_shared = shared.isEmpty() ? root : root + "/" + shared;
        QCOMPARE(p.shared, expected_shared);
        QCOMPARE(p.font, expected_shared + "/font");
        if (portable) {
            QCOMPARE(p.layout, AppDirs::Layout::Portable);
            QCOMPARE(p.config, root + "/config");
            QCOMPARE(p.log, root + "/log");
            QCOMPARE(p.firmware, root + "/firmware");
        } else {
            QCOMPARE(p.layout, AppDirs::Layout::Installed);
            QCOMPARE(p.config, tmp.filePath("home/.config/pravix-kivucam"));
            QCOMPARE(p.log, tmp.filePath("home/.local/state/pravix-kivucam/log"));
            QCOMPARE(p.firmware, tmp.filePath("home/.local/share/pravix-kivucam/firmware"));
        }
    }

    // A tree whose config/ the user may not write is used read-only, from its own
    // defaults, with the settings in the user's home.
    void readOnlyTreeIsInstalled()
    {
        if (::geteuid() == 0)
            QSKIP("permission bits do not bind root");
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString root = tmp.filePath("tree");
        QVERIFY(QDir().mkpath(root + "/bin") && QDir().mkpath(root + "/config"));
        // Leaves the owner read and search permission but no write permission, which is what makes
        // resolve turn from the portable layout to the installed one.
        QVERIFY(QFile::setPermissions(root + "/config", QFile::ReadOwner | QFile::ExeOwner));
        QProcessEnvironment env;
        env.insert("HOME", tmp.filePath("home"));
        const AppDirs::Places p = AppDirs::resolve(root + "/bin", env);
        // Write permission comes back before the comparisons, because a failing QCOMPARE leaves
        // the function at once and would skip this step.
        QFile::setPermissions(root + "/config",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(p.layout, AppDirs::Layout::Installed);
        QCOMPARE(p.shared, root);
        QCOMPARE(p.config, tmp.filePath("home/.config/pravix-kivucam"));
    }

    // A leading /ABS marks a value to be placed inside the temporary directory, whose path is not
    // known when the table is built.
    void xdgVariables_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("used");
        QTest::newRow("absolute") << "/ABS/base" << true;
        QTest::newRow("absolute, untidy") << "/ABS//base/" << true;
        QTest::newRow("relative") << "rel/base" << false;
        QTest::newRow("dot-relative") << "./base" << false;
        QTest::newRow("empty") << "" << false;
    }
    // Relative values are invalid and ignored: a start from another working directory
    // must not find other settings.
    void xdgVariables()
    {
        QFETCH(QString, value);
        QFETCH(bool, used);
        Install in;
        QVERIFY(in.make());
        QProcessEnvironment env = in.env();
        // With a temporary directory /tmp/x, the value /ABS//base/ becomes /tmp/x/ABS//base/,
        // which cleanPath below turns into /tmp/x/ABS/base. Relative and empty values go through
        // unchanged.
        const QString base = value.startsWith("/ABS") ? in.dir.path() + value : value;
        // All three variables get the same value, so each row checks the rule for config, log and
        // firmware together.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
            env.insert(name, base);
        const AppDirs::Places p = AppDirs::resolve(in.prefix() + "/bin", env);
        QCOMPARE(p.layout, AppDirs::Layout::Installed);
        const QString clean = QDir::cleanPath(base);
        // An ignored value falls back to the directory under HOME, just as if the variable were
        // not set.
        QCOMPARE(p.config, (used ? clean : in.home() + "/.config") + "/pravix-kivucam");
        QCOMPARE(p.log, (used ? clean : in.home() + "/.local/state") + "/pravix-kivucam/log");
        QCOMPARE(p.firmware,
                 (used ? clean : in.home() + "/.local/share") + "/pravix-kivucam/firmware");
    }

    void firstStartMakesPrivateDirectoriesAndSeeds()
    {
        Install in;
        QVERIFY(in.make());
        const AppDirs::Places p = in.places();
        QVERIFY(AppDirs::prepare(p));

        for (const QString& d : {p.config, p.log, p.firmware})
            QVERIFY2(QFileInfo(d).isDir(), qPrintable(d));
        // Every directory made here is private; the home it was made in keeps its mode.
        for (const QString& d : {in.home() + "/.config", p.config, in.home() + "/.local",
                                 in.home() + "/.local/state", p.log, p.firmware})
            QCOMPARE(modeOf(d), 0700);
        QCOMPARE(readFile(p.config + "/logging.ini"), QByteArray("[logging]\nfilename=shipped\n"));
        QCOMPARE(readFile(p.config + "/pravix_macos.ini"),
                 QByteArray("[language]\nlanguage_type=2\n"));
        // Hidden and System widen the listing to dot files and broken links, so a leftover from
        // copying would show up. The list is sorted by name, which the order of the expected names
        // relies on.
        QCOMPARE(QDir(p.config).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList({"logging.ini", "pravix_macos.ini"}));
    }

    void userFilesAreNeverReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("edited file") << "file";
        QTest::newRow("link to a file") << "link";
        QTest::newRow("dangling link") << "dangling";
    }
    void userFilesAreNeverReplaced()
    {
        QFETCH(QString, kind);
        Install in;
        QVERIFY(in.make());
        const AppDirs::Places p = in.places();
        // The config directory is made by hand, so that the user's file is in place before the
        // first prepare.
        QVERIFY(QDir().mkpath(p.config));
        const QString ini = p.config + "/pravix_macos.ini";
        const QString elsewhere = in.dir.filePath("elsewhere.ini");
        if (kind == "file") {
            QVERIFY(writeFile(ini, "mine\n"));
        } else {
            // The dangling row skips this write, so its link points at a file that does not exist.
            if (kind == "link")
                QVERIFY(writeFile(elsewhere, "mine\n"));
            QVERIFY(QFile::link(elsewhere, ini));
        }

        QVERIFY(AppDirs::prepare(p));
        // The second call stands for a later start, which must leave the user's file alone just as
        // the first does.
        QVERIFY(AppDirs::prepare(p));

        // A link has to stay a link. Replacing it with a regular copy would fail here even if the
        // content were the same.
        QCOMPARE(QFileInfo(ini).isSymLink(), kind != "file");
        // QFileInfo::exists follows links, so it would report the dangling target as missing. If
        // the default had been written through the link, the target would now exist.
        if (kind == "dangling")
            QVERIFY(!QFileInfo::exists(elsewhere));
        else
            QCOMPARE(readFile(kind == "file" ? ini : elsewhere), QByteArray("mine\n"));
        // The other file is still seeded.
        QCOMPARE(readFile(p.config + "/logging.ini"), QByteArray("[logging]\nfilename=shipped\n"));
    }

    void unusableDefaultsOrHome_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("oversized default") << "huge";
        QTest::newRow("file where the config directory goes") << "blocked";
    }
    // Failures are answers with a log line, and nothing half-copied stays behind.
    void unusableDefaultsOrHome()
    {
        QFETCH(QString, fault);
        Install in;
        QVERIFY(in.make());
        const AppDirs::Places p = in.places();
        if (fault == "huge") {
            QFile big(in.shared() + "/config/pravix_macos.ini");
            // Grows the shipped file to 8388608 bytes. ReadWrite opens it without truncating, and
            // resize extends it without any data being written out here.
            QVERIFY(big.open(QIODevice::ReadWrite) && big.resize(8 * 1024 * 1024));
        } else {
            // A regular file now holds the name .config, so no directory can be made below it.
            QVERIFY(writeFile(in.home() + "/.config", "not a directory"));
        }
        // Has to be registered before prepare runs. The test also fails if no warning starting
        // with "Cannot " arrives, so this line checks that the failure is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot "));
        QVERIFY(!AppDirs::prepare(p));
        QVERIFY(!QFileInfo::exists(p.config + "/pravix_macos.ini"));
        // The other default is still copied when one is refused. Hidden is in the filter so that a
        // partial copy under a dot name would be seen too.
        if (fault == "huge")
            QCOMPARE(QDir(p.config).entryList(QDir::Files | QDir::Hidden),
                     QStringList{"logging.ini"});
    }

    // The portable tree is the user's own: it is used as it stands.
    void portableTreeIsLeftAlone()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        QVERIFY(QDir().mkpath(tmp.filePath("bin")) && QDir().mkpath(tmp.filePath("config")));
        QProcessEnvironment env;
        env.insert("HOME", tmp.filePath("home"));
        const AppDirs::Places p = AppDirs::resolve(tmp.filePath("bin"), env);
        // Success is expected even though there is nothing to set up.
        QVERIFY(AppDirs::prepare(p));
        // The home path lies in this same directory, so the listing shows that neither log/ and
        // firmware/ nor a home were created.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"bin", "config"}));
        // The defaults are not seeded into a portable tree, even when its config/ is empty.
        QVERIFY(QDir(tmp.filePath("config")).isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAppDirs)
#include "tst_AppDirs.moc"
