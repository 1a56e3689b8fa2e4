// The real executable started twice from an installed prefix it may not write, and from a
// portable tree of its own: where its settings, log and firmware store end up, what the
// first start seeds and what the second start leaves alone.
#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

namespace {

// QFile::copy() refuses to overwrite, hence the removal first, and it needs the target's directory
// to exist. The old target is gone even when the copy then fails.
bool copyFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to);
}

// A missing file reads as empty text, which lets run() poll the log before the application has
// created it.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool appendFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(bytes) == bytes.size();
}

// Keeps the set-id and sticky bits along with the permissions, so comparing with 0700 is exact. A
// path that cannot be examined gives -1, which equals no mode.
int modeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every path below root, relative to it.
QStringList listTree(const QString& root)
{
    // Hidden and System bring in dot files and broken links, so such leftovers count as changes
    // too.
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order; sorting makes lists taken at different times comparable.
    names.sort();
    return names;
}

// Changes directories and leaves the files' own modes alone: without write permission on a
// directory, an ordinary user can neither create, remove nor rename entries in it.
void setTreeWritable(const QString& root, bool writable)
{
    // Read and search for everybody is 0555; with the owner's write bit added it becomes 0755.
    const QFile::Permissions base = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The iterator yields what lies below root, so root itself is put in by hand; otherwise new
    // entries could still be made at the top.
    QStringList dirs{root};
    while (it.hasNext())
        dirs << it.next();
    for (const QString& d : dirs)
        QFile::setPermissions(d, writable ? base | QFile::WriteOwner : base);
}

// A temporary directory holding the executable's tree and the user's home.
struct Machine
{
    QTemporaryDir dir;
    // Set this before make() and leave it: the paths below derive from it, and the destructor uses
    // it to decide whether to give write permission back.
    bool installed = false;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString prefix() const { return path(installed ? "usr" : "portable"); }
    // In the portable tree this is the prefix itself, so the configuration files make() copies are
    // the ones the application works on. Installed, they lie in the read-only share directory,
    // apart from configDir().
    QString data() const { return installed ? prefix() + "/share/pravix-kivucam" : prefix(); }
    // Installed: XDG_CONFIG_HOME is relative, so the default below HOME holds; the other
    // two are absolute and used.
    QString configDir() const
    {
        return installed ? path("home/.config/pravix-kivucam") : prefix() + "/config";
    }
    QString logDir() const
    {
        return installed ? path("state/pravix-kivucam/log") : prefix() + "/log";
    }
    QString firmwareDir() const
    {
        return installed ? path("data/pravix-kivucam/firmware") : prefix() + "/firmware";
    }
    QString log() const { return logDir() + "/pravix-kivucam.log"; }

    // Expects an empty temporary directory and stops copying at the first failure. The user's home
    // and the working directory lie outside the prefix, so they stay writable in both layouts.
    bool make()
    {
        const QString src = qEnvironmentVariable("PRAVIX_SOURCE_DIR");
        const QString bin = prefix() + "/bin/pravix-kivucam";
        const bool ok
            = dir.isValid() && copyFile(qEnvironmentVariable("PRAVIX_APP"), bin)
              && QFile::setPermissions(bin, QFile::permissions(bin) | QFile::ExeOwner)
              && copyFile(src + "/config/logging.ini", data() + "/config/logging.ini")
              && copyFile(src + "/config/pravix_macos.ini", data() + "/config/pravix_macos.ini")
              && copyFile(qEnvironmentVariable("PRAVIX_FONT"),
                          data() + "/font/NotoSansCJK-Bold.ttc")
              && QDir().mkpath(path("home")) && QDir().mkpath(path("cwd"));
        // Has to follow the last copy, since copyFile() could no longer create anything in the
        // prefix.
        if (installed)
            setTreeWritable(prefix(), false);
        return ok;
    }

    // Starts the application, waits for its start-up to end, ends it by SIGTERM.
    int run()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LC_ALL", "en_US.UTF-8");
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", "relative/config");
        env.insert("XDG_STATE_HOME", path("state"));
        env.insert("XDG_DATA_HOME", path("data"));
        // The real executable on this machine's (empty) USB bus, as a user starts it.
        env.remove("PRAVIX_NO_LIBUSB");
        p.setProcessEnvironment(env);
        // Were the relative XDG_CONFIG_HOME resolved after all, its directory would appear here,
        // where twoStarts() looks for cwd/relative.
        p.setWorkingDirectory(path("cwd"));
        p.start(prefix() + "/bin/pravix-kivucam", QStringList());
        if (!p.waitForStarted(10000)) {
            qWarning() << "Cannot start" << p.program() << p.errorString();
            return -1;
        }
        // The log is kept between starts, so finding the line is not enough: if the first start
        // wrote it once, the second waits for the count to go from 1 to 2.
        const int before = readAll(log()).count("Application name =");
        QElapsedTimer timer;
        timer.start();
        // Ends at the new line, after a minute, or when the process has exited. qWait() keeps
        // events running, through which QProcess notices that exit.
        while (readAll(log()).count("Application name =") == before && timer.elapsed() < 60000
               && p.state() == QProcess::Running)
            QTest::qWait(100);
        // The awaited line can precede the event loop; the pause lets start-up get that far before
        // the signal.
        QTest::qWait(300);
        // A process that already ended has no id; kill(0) would end this test instead.
        if (p.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
            if (!p.waitForFinished(30000)) {
                p.kill();
                p.waitForFinished(5000);
                return -1;
            }
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            qWarning().noquote() << p.readAllStandardError();
        // Death by the signal itself would be a crash exit and give -1, so 0 means the process
        // ended by returning normally.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The body runs before the members are destroyed, so the directories are writable again when
    // QTemporaryDir deletes them.
    ~Machine()
    {
        if (installed)
            setTreeWritable(prefix(), true);
    }
};

} // namespace

// Both rows share one sequence: build a machine, start once and inspect, edit the files as a user
// would, start again and compare.
class TestInstalledLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoStarts_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("portable tree") << false;
        QTest::newRow("installed prefix") << true;
    }
    void twoStarts()
    {
        QFETCH(bool, installed);
        Machine m;
        m.installed = installed;
        QVERIFY(m.make());
        // Taken before the first start; it records names, not contents, so the later comparison
        // finds files added to or missing from the prefix.
        const QStringList shipped = listTree(m.prefix());

        QCOMPARE(m.run(), 0);

        const QString log = readAll(m.log());
        QVERIFY2(log.contains("Application name ="), qPrintable(m.log()));
        // The multi-argument arg() fills the places in one pass, so a percent sign in a path
        // cannot be taken for a later place.
        const QString layoutLine
            = QString("Data directories: layout=%1, config=%2, log=%3, firmware=%4, font=%5, "
                      "shared=%6")
                  .arg(installed ? "installed" : "portable", m.configDir(), m.logDir(),
                       m.firmwareDir(), m.data() + "/font", m.data());
        QVERIFY2(log.contains(layoutLine), qPrintable(log.left(4000)));
        QVERIFY(!log.contains("font_families is empty"));
        QSettings ini(m.configDir() + "/pravix_macos.ini", QSettings::IniFormat);
        QVERIFY(ini.contains("language/language_type"));
        QCOMPARE(ini.value("others/font").toString(), QString("NotoSansCJK-Bold.ttc"));
        if (installed) {
            // make() creates none of these three, so their modes are the application's doing.
            for (const QString& d : {m.configDir(), m.logDir(), m.firmwareDir()})
                QCOMPARE(modeOf(d), 0700);
            QCOMPARE(listTree(m.prefix()), shipped);
            QVERIFY(!QFileInfo::exists(m.path("cwd/relative")));
        } else {
            // The portable tree must leave no trace in the user's directories; make() creates home
            // empty, and state and data not at all.
            QCOMPARE(listTree(m.path("home")), QStringList());
            QVERIFY(!QFileInfo::exists(m.path("state")));
            QVERIFY(!QFileInfo::exists(m.path("data")));
        }

        // What the user changed survives the next start, in both files.
        QVERIFY(appendFile(m.configDir() + "/logging.ini", "; kept by the user\n"));
        // One value the application saves itself and one key foreign to it: the first must not
        // fall back to a default, the second must not be dropped.
        ini.setValue("anti_flicker/anti_flicker_type", 2);
        ini.setValue("others/keep_me", 1);
        // QSettings may hold changes back in memory; the second process can read them once they
        // are in the file.
        ini.sync();
        QCOMPARE(m.run(), 0);

        QVERIFY(readAll(m.configDir() + "/logging.ini").endsWith("; kept by the user\n"));
        QSettings again(m.configDir() + "/pravix_macos.ini", QSettings::IniFormat);
        QCOMPARE(again.value("anti_flicker/anti_flicker_type").toInt(), 2);
        QCOMPARE(again.value("others/keep_me").toInt(), 1);
        // Two lines show both that the second start kept the old log and that it settled on the
        // same directories.
        QCOMPARE(readAll(m.log()).count(layoutLine), 2);
    }
};

QTEST_GUILESS_MAIN(TestInstalledLayout)
#include "tst_InstalledLayout.moc"
