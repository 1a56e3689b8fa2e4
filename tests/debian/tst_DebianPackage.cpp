// The Debian package as a user's machine gets it: made by CPack from this build's install
// rules, unpacked with dpkg -x into a scratch root, and its programs started from there.
// Needs the packaging tools (cpack, dpkg-deb, dpkg-shlibdeps); the checkers (lintian,
// desktop-file-validate, appstreamcli, man, bash-completion) are used where installed.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// What a program left behind. exit_code stays -1 when the program could not start, ran out of time
// or crashed, so a comparison with an expected code of 0 or more fails in those cases too.
struct Run
{
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Every tool here finishes in seconds; the bound only keeps a hang from stalling the run.
Run run(const QString& program, const QStringList& args, int timeout_ms = 60000,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run result;
    if (!process.waitForStarted(10000)) {
        qWarning() << "cannot start" << program << process.errorString();
        return result;
    }
    if (!process.waitForFinished(timeout_ms)) {
        qWarning() << program << args << "did not finish in" << timeout_ms << "ms";
        // The wait after kill() lets the process end before its QProcess is destroyed. Its output
        // is dropped, and the caller sees -1.
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // exitCode() means nothing after a crash, so the exit status is asked first.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// findExecutable() searches PATH and gives an empty string when it finds nothing; the cases with
// optional checkers skip on that.
bool have(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Kept as text because the sizes serve as path parts and row names. A size added here is both
// looked for in the package and measured.
const QStringList kIconSizes = {"16", "22", "24", "32", "48", "64", "128", "256"};

} // namespace

// initTestCase() builds and unpacks the package once, and the cases work on deb_ and root_ that it
// sets. Qt Test runs it first and runs no case when it fails. A slot ending in _data fills the
// rows for the case of the same name.
class TestDebianPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void holdsFile_data();
    void holdsFile();
    void leavesOutDemoParts_data();
    void leavesOutDemoParts();
    void controlFields();
    void iconHasItsSize_data();
    void iconHasItsSize();
    void gzipFileIsReproducible_data();
    void gzipFileIsReproducible();
    void manPageFormatsCleanly_data();
    void manPageFormatsCleanly();
    void programRunsFromPackage_data();
    void programRunsFromPackage();
    void applicationStartsFromPackage_data();
    void applicationStartsFromPackage();
    void completionAnswers_data();
    void completionAnswers();
    void desktopEntryAndMetainfoValidate();
    void lintianFindsNoError();

private:
    // Takes a path as the package lists it, without a leading slash: usr/bin/x becomes the file
    // below the unpacked root.
    QString path(const QString& relative) const { return root_ + '/' + relative; }
    QByteArray gunzip(const QString& file);

    // Holds the built package, the unpacked root and the completion stub, and is removed with the
    // test object.
    QTemporaryDir scratch_;
    QString deb_;
    QString root_;
};

void TestDebianPackage::initTestCase()
{
    QVERIFY(scratch_.isValid());
    const QString out = scratch_.filePath("out");
    // -B sends the package to the scratch directory instead of the build tree. Packing gets 300
    // seconds in place of the default 60.
    const Run cpack = run(QStringLiteral(PRAVIX_CPACK),
                          {"-G", "DEB", "-B", out, "--config",
                           QStringLiteral(PRAVIX_BINARY_DIR) + "/CPackConfig.cmake"},
                          300000);
    QVERIFY2(cpack.exit_code == 0, cpack.out + cpack.err);
    // Requiring one match keeps front() below from meeting an empty list, and makes sure the
    // checks see the whole package rather than one of several.
    const QStringList debs = QDir(out).entryList({"pravix-kivucam_*.deb"}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    deb_ = out + '/' + debs.front();
    root_ = scratch_.filePath("root");
    // dpkg -x only unpacks the files: it runs no maintainer scripts, registers nothing and needs
    // no root rights.
    const Run extract = run("dpkg", {"-x", deb_, root_});
    QVERIFY2(extract.exit_code == 0, extract.err);
}

void TestDebianPackage::holdsFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("executable");
    for (const char* program : {"pravix-kivucam", "pravix-upgrade-station", "pravix-fwtool"}) {
        QTest::newRow(program) << QStringLiteral("usr/bin/") + program << true;
        QTest::addRow("man %s", program)
            << QStringLiteral("usr/share/man/man1/%1.1.gz").arg(program) << false;
    }
#ifdef PRAVIX_HAS_CTL
    // These rows exist only when the build defines PRAVIX_HAS_CTL, so a package built without the
    // tool does not fail for lacking it.
    QTest::newRow("ctl") << "usr/bin/pravix-kivucam-ctl" << true;
    QTest::newRow("man ctl") << "usr/share/man/man1/pravix-kivucam-ctl.1.gz" << false;
    QTest::newRow("completion ctl")
        << "usr/share/bash-completion/completions/pravix-kivucam-ctl" << false;
#endif
    QTest::newRow("completion fwtool")
        << "usr/share/bash-completion/completions/pravix-fwtool" << false;
    QTest::newRow("settings") << "usr/share/pravix-kivucam/config/pravix_macos.ini" << false;
    QTest::newRow("log settings") << "usr/share/pravix-kivucam/config/logging.ini" << false;
    QTest::newRow("font") << QStringLiteral("usr/share/pravix-kivucam/font/" PRAVIX_FONT_NAME)
                          << false;
    for (const char* language : {"en_US", "zh_CN", "zh_HK"})
        QTest::addRow("translation %s", language)
            << QStringLiteral("usr/share/pravix-kivucam/language_%1.qm").arg(language) << false;
    QTest::newRow("udev rule") << "lib/udev/rules.d/70-pravix-kivucam.rules" << false;
    QTest::newRow("desktop entry") << "usr/share/applications/pravix-kivucam.desktop" << false;
    QTest::newRow("metainfo") << "usr/share/metainfo/example.pravix.kivucam.metainfo.xml" << false;
    QTest::newRow("scalable icon")
        << "usr/share/icons/hicolor/scalable/apps/pravix-kivucam.svg" << false;
    for (const QString& size : kIconSizes)
        QTest::addRow("icon %s", qPrintable(size))
            << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/pravix-kivucam.png").arg(size)
            << false;
    QTest::newRow("copyright") << "usr/share/doc/pravix-kivucam/copyright" << false;
    QTest::newRow("changelog") << "usr/share/doc/pravix-kivucam/changelog.gz" << false;
}

void TestDebianPackage::holdsFile()
{
    QFETCH(QString, file);
    QFETCH(bool, executable);
    const QFileInfo info(path(file));
    // isFile() follows symbolic links, so a link is ruled out separately; its target could lie
    // outside the package.
    QVERIFY2(info.isFile() && !info.isSymLink(), qPrintable(file));
    QVERIFY2(info.size() > 0, qPrintable(file));
    // Compared both ways: a data file with an execute bit fails just as a program without one
    // does.
    QCOMPARE(info.isExecutable(), executable);
}

void TestDebianPackage::leavesOutDemoParts_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("demo") << "usr/bin/pravix-kivucam-demo";
    QTest::newRow("cloud stand-in") << "usr/bin/pravix-cloud-sim";
    QTest::newRow("screenshot tool") << "usr/bin/pravix-screenshots";
    QTest::newRow("font tool") << "usr/bin/pravix-fontface";
    QTest::newRow("demo cloud") << "usr/share/pravix-kivucam/cloud";
    // The per-user places are made at start, never shipped.
    QTest::newRow("firmware store") << "usr/share/pravix-kivucam/firmware";
    QTest::newRow("log directory") << "usr/share/pravix-kivucam/log";
    // Would appear if the data were installed directly under the prefix instead of in its own
    // directory below usr/share.
    QTest::newRow("data at the prefix") << "usr/config";
}

void TestDebianPackage::leavesOutDemoParts()
{
    QFETCH(QString, file);
    QVERIFY2(!QFileInfo::exists(path(file)), qPrintable(file));
}

void TestDebianPackage::controlFields()
{
    // Asked for several fields, dpkg-deb prints each with its name in front, which is the form
    // matched below; for a single field it prints the bare value.
    const Run fields = run("dpkg-deb", {"--field", deb_, "Package", "Version", "Architecture",
                                        "Depends", "Maintainer", "Description"});
    QCOMPARE(fields.exit_code, 0);
    const QString text = QString::fromUtf8(fields.out);
    QVERIFY2(text.contains("Package: pravix-kivucam\n"), qPrintable(text));
    // The line break belongs to the match: a package version of 1.2.1 would not pass for 1.2.
    QVERIFY2(text.contains(QStringLiteral("Version: " PRAVIX_VERSION_TEXT "\n")), qPrintable(text));
    const Run arch = run("dpkg", {"--print-architecture"});
    // dpkg ends its answer with a line break, so it is trimmed before the text is put together.
    QVERIFY2(text.contains("Architecture: " + QString::fromUtf8(arch.out.trimmed()) + '\n'),
             qPrintable(text));
    // Versioned dependencies are what dpkg-shlibdeps writes for the libraries the programs
    // link; a list kept by hand would not carry them.
    QVERIFY2(text.contains(QRegularExpression(R"(Depends: .*libqt5core5a \(>= [0-9.~]+\))")),
             qPrintable(text));
    // The dot does not match a line break here, so the library has to stand on the Depends line
    // itself and not in a later field.
    QVERIFY2(text.contains(QRegularExpression(R"(Depends: .*libusb-1\.0-0 \(>= )")),
             qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression("Maintainer: .+ <.+@.+>")), qPrintable(text));
}

void TestDebianPackage::iconHasItsSize_data()
{
    QTest::addColumn<int>("size");
    for (const QString& size : kIconSizes)
        QTest::newRow(qPrintable(size)) << size.toInt();
}

void TestDebianPackage::iconHasItsSize()
{
    QFETCH(int, size);
    QFile png(
        path(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/pravix-kivucam.png").arg(size)));
    QVERIFY(png.open(QIODevice::ReadOnly));
    // 24 bytes reach just past the size: an 8-byte signature, the length and type of the first
    // chunk, then width at offset 16 and height at 20, both big-endian. An icon in the 48x48
    // directory whose header says 64 fails.
    const QByteArray head = png.read(24);
    QCOMPARE(head.left(8), QByteArray("\x89PNG\r\n\x1a\n"));
    QCOMPARE(head.mid(12, 4), QByteArray("IHDR"));
    QCOMPARE(int(qFromBigEndian<quint32>(head.constData() + 16)), size);
    QCOMPARE(int(qFromBigEndian<quint32>(head.constData() + 20)), size);
}

void TestDebianPackage::gzipFileIsReproducible_data()
{
    QTest::addColumn<QString>("file");
    // The start of the unpacked text, which shows that the archive holds the kind of document its
    // name promises.
    QTest::addColumn<QByteArray>("begins");
    for (const char* program : {"pravix-kivucam", "pravix-upgrade-station", "pravix-fwtool"})
        QTest::newRow(program) << QStringLiteral("usr/share/man/man1/%1.1.gz").arg(program)
                               << QByteArray(".TH ");
    QTest::newRow("changelog") << "usr/share/doc/pravix-kivucam/changelog.gz"
                               << QByteArray("pravix-kivucam (" PRAVIX_VERSION_TEXT ") ");
}

// Debian asks for gzip -9n: no file name and no time in the header, so two builds of one
// commit give identical files.
void TestDebianPackage::gzipFileIsReproducible()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, begins);
    QFile gz(path(file));
    QVERIFY(gz.open(QIODevice::ReadOnly));
    const QByteArray head = gz.read(10);
    QCOMPARE(head.left(2), QByteArray("\x1f\x8b"));
    const int kFlagName = 0x08;
    // Byte 3 of the header holds the flags; this bit announces a stored file name.
    QCOMPARE(head.at(3) & kFlagName, 0);
    // Bytes 4 to 7 hold the time stamp, where zero means that none was recorded.
    QCOMPARE(qFromLittleEndian<quint32>(head.constData() + 4), 0u);
    const QByteArray text = gunzip(path(file));
    QVERIFY2(text.startsWith(begins), text.left(80));
    // Searches for template names such as @SOME_NAME@ that configuring the build should have
    // replaced.
    QVERIFY2(!QString::fromUtf8(text).contains(QRegularExpression("@[A-Z_]+@")),
             "a placeholder was left unreplaced");
}

QByteArray TestDebianPackage::gunzip(const QString& file)
{
    // -c writes to standard output and leaves the packaged file as it is. The exit code is not
    // passed on; if gzip yields no text, the caller's check of the beginning fails.
    return run("gzip", {"-dc", file}).out;
}

void TestDebianPackage::manPageFormatsCleanly_data()
{
    QTest::addColumn<QString>("page");
    const QDir dir(path("usr/share/man/man1"));
    // The rows come from the unpacked package, so a new page is covered without a change here.
    // This needs root_, which initTestCase() has set by then.
    for (const QString& name : dir.entryList({"*.1.gz"}, QDir::Files))
        QTest::newRow(qPrintable(name)) << dir.filePath(name);
}

// What lintian runs on a man page: any warning of man or groff is a page that renders wrong.
void TestDebianPackage::manPageFormatsCleanly()
{
    QFETCH(QString, page);
    if (!have("man"))
        QSKIP("man is not installed");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed locale and width keep the settings of this machine from changing the messages or the
    // line breaks.
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("MANWIDTH", "80");
    // -l takes the page as a file path instead of searching the installed manuals. -Z stops groff
    // before its output driver, so the page is still formatted and the warnings reach standard
    // error.
    const Run man
        = run("man", {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page}, 60000, env);
    QCOMPARE(man.exit_code, 0);
    QVERIFY2(man.err.isEmpty(), man.err);
    // Renders the page as a reader would see it; each page in the package is expected to have this
    // section.
    const Run text = run("man", {"-l", page}, 60000, env);
    QVERIFY(text.out.contains("EXIT STATUS"));
}

void TestDebianPackage::programRunsFromPackage_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    // The rows pin the exit codes: 0 for help and version, 2 for a wrong command line, 3 for a
    // package file that does not exist.
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("output");
    const QString version = QStringLiteral(PRAVIX_VERSION_TEXT);
    QTest::newRow("application version")
        << "pravix-kivucam" << QStringList{"--version"} << 0 << "pravix-kivucam " + version;
    QTest::newRow("application usage error")
        << "pravix-kivucam" << QStringList{"--no-such-option"} << 2 << "";
    QTest::newRow("station version") << "pravix-upgrade-station" << QStringList{"--version"} << 0
                                     << "pravix-upgrade-station " + version;
    QTest::newRow("fwtool help") << "pravix-fwtool" << QStringList{"--help"} << 0
                                 << "Usage: pravix-fwtool COMMAND";
    QTest::newRow("fwtool usage error") << "pravix-fwtool" << QStringList{} << 2 << "";
    QTest::newRow("fwtool missing file")
        << "pravix-fwtool" << QStringList{"info", "/nonexistent/package.bin"} << 3 << "";
#ifdef PRAVIX_HAS_CTL
    QTest::newRow("ctl help") << "pravix-kivucam-ctl" << QStringList{"--help"} << 0
                              << "pravix-kivucam-ctl";
#endif
}

// The programs link the project's libraries statically, so nothing but the system's shared
// libraries (the package's dependencies) is needed to start them from the unpacked root.
void TestDebianPackage::programRunsFromPackage()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, exit_code);
    QFETCH(QString, output);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Left set, this could lead the loader to libraries outside the system's own directories and
    // hide a missing dependency.
    env.remove("LD_LIBRARY_PATH");
    // Lets the programs with a window start on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Keeps the programs away from the settings of whoever runs the tests.
    env.insert("HOME", scratch_.filePath("home"));
    const Run result = run(path("usr/bin/" + program), args, 60000, env);
    QVERIFY2(result.exit_code == exit_code, result.out + result.err);
    QVERIFY2(QString::fromLocal8Bit(result.out).contains(output), result.out);
}

void TestDebianPackage::applicationStartsFromPackage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("Simplified Chinese") << "zh_CN.UTF-8";
    QTest::newRow("Traditional Chinese") << "zh_HK.UTF-8";
}

// The installed layout end to end: the window starts from the unpacked root, seeds a new
// user's directories from the shipped defaults, finds its font and translations there, and
// leaves on SIGTERM as at a session's end. Its own network namespace keeps its services'
// ports apart from anything else on this machine.
void TestDebianPackage::applicationStartsFromPackage()
{
    QFETCH(QString, lang);
    // Some kernels and containers forbid user namespaces to ordinary users. That is a limit of the
    // machine and not a failure of the package, so the case is skipped.
    if (run("unshare", {"-rn", "true"}).exit_code != 0)
        QSKIP("no unprivileged network namespace here (unshare -rn)");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_LIBRARY_PATH");
    env.remove("PRAVIX_NO_LIBUSB");
    // LC_ALL and LC_MESSAGES outrank LANG, so the row's language takes effect only without them.
    env.remove("LC_ALL");
    env.remove("LC_MESSAGES");
    env.insert("LANG", lang);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    // These point into the fresh home, so the application has to create its directories; values
    // inherited from the session would lead it to the real user's files.
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_STATE_HOME", home.filePath("state"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    // A login session normally provides the runtime directory, so the test does that part.
    QVERIFY(QDir().mkpath(home.filePath("run")));
    const QString log_path = home.filePath("state/pravix-kivucam/log/pravix-kivucam.log");
    // Opens the log anew on each call, since the application is still writing it. A log that does
    // not exist yet reads as empty text, so the polling below goes on.
    const auto log = [&log_path] {
        QFile file(log_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    // Without a fork option, unshare replaces itself with the program, so terminate() below
    // reaches the application and the exit code is the application's own.
    app.start("unshare", {"-rn", path("usr/bin/pravix-kivucam")});
    QVERIFY(app.waitForStarted(10000));
    // The window is up once the main window's pad reports its place.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("DirectionHandler") || app.state() != QProcess::Running,
                             30000);
    // The wait above also ends when the application quits, so an early exit fails here at once
    // instead of after 30 seconds.
    QCOMPARE(app.state(), QProcess::Running);
    app.terminate();
    QVERIFY(app.waitForFinished(30000));
    // An unhandled SIGTERM would count as a crash, so a normal exit with code 0 shows that the
    // application caught the signal and shut down by itself.
    QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0,
             app.readAll() + log().toUtf8().right(2000));

    // Read again after the exit, so that the messages of the shutdown are included.
    const QString text = log();
    QVERIFY2(text.contains("layout=installed"), qPrintable(text.left(2000)));
    // The shared directory has to be the one in the unpacked root, not that of a copy installed on
    // this machine.
    QVERIFY2(text.contains("shared=" + path("usr/share/pravix-kivucam")),
             qPrintable(text.left(2000)));
    // This text and the next must match the application's log messages word for word; a message
    // reworded there has to be changed here as well.
    QVERIFY2(!text.contains("Translation file not loaded"), qPrintable(text));
    QVERIFY2(!text.contains("font_families is empty"), qPrintable(text));
    // size() is 0 for a missing file too, so one check covers both presence and content.
    for (const char* seeded : {"pravix_macos.ini", "logging.ini"})
        QVERIFY2(QFileInfo(home.filePath("config/pravix-kivucam/") + seeded).size() > 0, seeded);
    QVERIFY(QFileInfo(home.filePath("data/pravix-kivucam/firmware")).isDir());
}

void TestDebianPackage::completionAnswers_data()
{
    QTest::addColumn<QString>("program");
    // The words typed after the program name. The last one is being completed: de asks for the
    // commands that begin with de.
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("fwtool commands")
        << "pravix-fwtool" << QStringList{""} << QStringList{"info", "verify", "derive", "build"};
    QTest::newRow("fwtool command prefix")
        << "pravix-fwtool" << QStringList{"de"} << QStringList{"derive"};
    QTest::newRow("fwtool options of derive")
        << "pravix-fwtool" << QStringList{"derive", "x.bin", "--camera"}
        << QStringList{"--camera-modules"};
    QTest::newRow("fwtool status values")
        << "pravix-fwtool" << QStringList{"build", "out", "--status", ""}
        << QStringList{"release", "test", "debug"};
#ifdef PRAVIX_HAS_CTL
    QTest::newRow("ctl commands") << "pravix-kivucam-ctl" << QStringList{"--port", "1", "pr"}
                                  << QStringList{"preset"};
    QTest::newRow("ctl preset action") << "pravix-kivucam-ctl" << QStringList{"preset", "SN1", ""}
                                       << QStringList{"recall", "store"};
    QTest::newRow("ctl track state")
        << "pravix-kivucam-ctl" << QStringList{"track", "SN1", "o"} << QStringList{"on", "off"};
    QTest::newRow("ctl serials of the running instance")
        << "pravix-kivucam-ctl" << QStringList{"status", "KC"} << QStringList{"KC01", "KC02"};
#endif
}

// The shipped completion loaded into bash with bash-completion, as an interactive shell
// loads it, and asked for the last word. The serials come from the tool itself, here a
// stand-in on PATH answering as a running instance with two cameras would.
void TestDebianPackage::completionAnswers()
{
    QFETCH(QString, program);
    QFETCH(QStringList, words);
    QFETCH(QStringList, expected);
    const QString library = "/usr/share/bash-completion/bash_completion";
    if (!QFileInfo::exists(library))
        QSKIP("bash-completion is not installed");
    const QString stub_dir = scratch_.filePath("stub");
    QVERIFY(QDir().mkpath(stub_dir));
    QFile stub(stub_dir + "/pravix-kivucam-ctl");
    QVERIFY(stub.open(QIODevice::WriteOnly));
    // Answers only the exact call --json list and exits with 2 otherwise. The second camera has
    // its keys in another order and no space after a colon, so the completion must find serials
    // without relying on one layout.
    stub.write("#!/bin/sh\n"
               "[ \"$1 $2\" = \"--json list\" ] || exit 2\n"
               "echo '{\"cameras\": [{\"serial\": \"KC01\", \"name\": \"a\"},"
               " {\"name\": \"b\", \"serial\":\"KC02\"}]}'\n");
    stub.close();
    QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The stub's directory goes in front, so it is found before any installed copy of the tool.
    env.insert("PATH", stub_dir + ':' + env.value("PATH"));
    // Does by hand what bash does on Tab. It loads both files, then sets COMP_WORDS to the command
    // line, COMP_CWORD to the index of the last word, and COMP_LINE and COMP_POINT to the text
    // with the cursor at its end. For pravix-fwtool de, COMP_CWORD is 1. complete -p tells which
    // function is registered; it is called with the command, the current word and the one before,
    // and COMPREPLY is printed one answer per line.
    const QString script = QStringLiteral(
        "source \"$1\"; source \"$2\"; shift 2\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
        "fn=$(complete -p \"$1\" | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p')\n"
        "\"$fn\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    // bash -c takes the word after the script as $0, so completion only fills that place. The
    // library and the completion file become $1 and $2, and shift 2 then leaves just the command
    // line.
    const QStringList args = QStringList{"-c",
                                         script,
                                         "completion",
                                         library,
                                         path("usr/share/bash-completion/completions/" + program),
                                         program}
                             + words;
    const Run bash = run("bash", args, 60000, env);
    QVERIFY2(bash.exit_code == 0, bash.err);
    // With no answers printf still prints one blank line, which must not count as an answer.
    QStringList answers = QString::fromUtf8(bash.out).split('\n', Qt::SkipEmptyParts);
    // The expected words must be among the answers, though others may come with them; the loop
    // after this holds all answers to the typed beginning.
    for (const QString& word : expected)
        QVERIFY2(answers.contains(word), qPrintable(word + " not in " + answers.join(' ')));
    for (const QString& answer : answers)
        QVERIFY2(answer.startsWith(words.last()), qPrintable(answer));
}

void TestDebianPackage::desktopEntryAndMetainfoValidate()
{
    if (!have("desktop-file-validate") || !have("appstreamcli"))
        QSKIP("desktop-file-validate (desktop-file-utils) or appstreamcli (appstream) missing");
    const Run desktop
        = run("desktop-file-validate", {path("usr/share/applications/pravix-kivucam.desktop")});
    QCOMPARE(desktop.exit_code, 0);
    QVERIFY2(!desktop.out.contains("error:"), desktop.out);
    // --no-net keeps the tool from checking the links in the metadata, so the result does not
    // depend on a connection.
    const Run metainfo
        = run("appstreamcli", {"validate", "--no-net", "--no-color",
                               path("usr/share/metainfo/example.pravix.kivucam.metainfo.xml")});
    QVERIFY2(metainfo.exit_code == 0, metainfo.out + metainfo.err);
}

void TestDebianPackage::lintianFindsNoError()
{
    if (!have("lintian"))
        QSKIP("lintian is not installed");
    // Without this option lintian cuts off a tag that occurs many times. It gets 240 seconds in
    // place of the default 60.
    const Run lintian = run("lintian", {"--no-tag-display-limit", deb_}, 240000);
    // Printed even when the case passes, so that warnings, which do not fail it, can still be
    // seen.
    qInfo().noquote() << "lintian:\n" + QString::fromUtf8(lintian.out);
    QVERIFY2(lintian.exit_code == 0, lintian.out + lintian.err);
    // lintian begins an error line with E: and a space. The first line of the output has no line
    // break before it, hence the second test.
    QVERIFY2(!lintian.out.contains("\nE: ") && !lintian.out.startsWith("E: "), lintian.out);
}

// The test needs no GUI application object of its own, as the programs with windows run as
// separate processes.
QTEST_GUILESS_MAIN(TestDebianPackage)
#include "tst_DebianPackage.moc"
