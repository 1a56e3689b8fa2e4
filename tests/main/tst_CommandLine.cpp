// The executables' command lines, as a script or a packager meets them: --help and
// --version answer without a display or a camera, and a wrong option is a usage error.
#include <QtTest>

#include <QProcess>

namespace {

// Bounds the first wait and the one after kill() separately, so a hung program can hold a row for
// up to 40 seconds.
constexpr int kWaitMs = 20000;

struct Run
{
    // No row expects -1, so a program that cannot start, hangs or crashes fails the first check of
    // its row.
    int exit_code = -1;
    QString out;
    QString err;
};

// Output is read after the program has ended, so out and err hold the complete streams. The child
// inherits this test's environment apart from the platform name.
Run runProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Any attempt to open a window ends the program at once with a platform error, so an
    // answer with status 0 proves none was made.
    env.insert("QT_QPA_PLATFORM", "no-such-platform");
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run run;
    // waitForFinished() is also false when the program could not start. The Run returned here then
    // has status -1 and empty texts, which is what the failure message shows.
    if (!p.waitForFinished(kWaitMs)) {
        p.kill();
        p.waitForFinished(kWaitMs);
        return run;
    }
    // After a crash exitCode() has no meaning, so the exit status is asked first.
    run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

} // namespace

// Seven rows for three programs plus three single ones make 24 rows; each starts a process of its
// own, so no row depends on another.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWithoutStarting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString version = qEnvironmentVariable("PRAVIX_VERSION");
        // Pairs the name a program must print about itself with the environment variable that
        // holds its path.
        const struct
        {
            const char* name;
            const char* env;
        } programs[] = {{"pravix-kivucam", "PRAVIX_APP"},
                        {"pravix-kivucam-demo", "PRAVIX_DEMO"},
                        {"pravix-upgrade-station", "PRAVIX_STATION"}};
        for (const auto& p : programs) {
            const QString path = qEnvironmentVariable(p.env);
            const QString name = QString::fromLatin1(p.name);
            // Returns a pointer because a lambda's deduced return type drops the reference
            // newRow() gives, and QTestData cannot be copied; the callers dereference it and
            // stream the columns. Labels read like "pravix-kivucam: --help".
            auto row = [&](const char* label) {
                return &QTest::newRow(qPrintable(name + ": " + label));
            };
            *row("--help") << path << QStringList{"--help"} << 0 << "Usage: " + name + " [options]"
                           << "";
            *row("-h") << path << QStringList{"-h"} << 0 << "Exit status:"
                       << "";
            *row("--version") << path << QStringList{"--version"} << 0
                              << name + " " + version + "\n"
                              << "";
            *row("-v before a Qt option") << path << QStringList{"-platform", "offscreen", "-v"}
                                          << 0 << name + " " + version + "\n"
                                          << "";
            *row("unknown option") << path << QStringList{"--frobnicate"} << 2 << ""
                                   << name + ": Unknown option 'frobnicate'.";
            *row("stray argument") << path << QStringList{"camera.bin"} << 2 << ""
                                   << name + ": unexpected argument 'camera.bin'";
            *row("value for a flag") << path << QStringList{"--help=yes"} << 2 << "" << name + ": ";
        }
        QTest::newRow("demo: --in-place listed")
            << qEnvironmentVariable("PRAVIX_DEMO") << QStringList{"--help"} << 0 << "--in-place"
            << "";
        QTest::newRow("application: one instance noted")
            << qEnvironmentVariable("PRAVIX_APP") << QStringList{"--help"} << 0
            << "One instance runs per user"
            << "";
        // Counterpart of the demo row above: an option one program lists is an unknown option to
        // another, with status 2.
        QTest::newRow("station: --in-place is the demo's")
            << qEnvironmentVariable("PRAVIX_STATION") << QStringList{"--in-place"} << 2 << ""
            << "Unknown option 'in-place'";
    }
    void answersWithoutStarting()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = runProgram(program, args);
        // The status is compared first and its message carries standard error, so a program that
        // failed to answer says why.
        QVERIFY2(run.exit_code == exitCode,
                 qPrintable(QString("exit %1, stderr: %2").arg(run.exit_code).arg(run.err)));
        // An empty expected text is contained in any output, so for usage errors this check passes
        // and the last comparison does the work.
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
        // contains() would accept anything for an empty text, so rows without an expected error
        // need an exact comparison: one stray warning beside a correct --help answer fails the
        // row.
        if (err.isEmpty())
            QCOMPARE(run.err, QString());
        else
            QVERIFY2(run.err.contains(err), qPrintable(run.err));
        // Usage errors go to standard error alone, answers to standard output alone.
        QCOMPARE(run.out.isEmpty(), exitCode != 0);
    }
};

// The test itself needs no display; QCoreApplication is enough to run child processes.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
