/*
 * Starts the running executable again under unshare, in a new user and network namespace, waits
 * for it and condenses what it printed. available() tries the same unshare options on a trivial
 * command, isChild() reads the variable that run() sets, and verdict() picks the telling lines for
 * a failure message.
 */
#include "NamespaceChild.h"

#include "sim/camera/SimLinkAddresses.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

constexpr int kProbeMs = 10000;
constexpr int kKillMs = 5000;
constexpr int kVerdictBytes = 900;

} // namespace

bool NamespaceChild::available()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {"-rn", "true"});
    return probe.waitForFinished(kProbeMs) && probe.exitStatus() == QProcess::NormalExit
           && probe.exitCode() == 0;
}

bool NamespaceChild::isChild(const char* flag)
{
    return qEnvironmentVariable(flag) == QLatin1String("1");
}

NamespaceChild::Outcome NamespaceChild::run(const char* flag, const QStringList& args,
                                            int timeout_ms)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(flag), "1");
    env.insert(kalo::pc::SimLinkAddresses::kNamespaceFlag, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // sh -c takes the word after the script as $0, here this executable, and the rest as $@.
    // Loopback starts out down in a new namespace. exec puts the test in the shell's place, so its
    // exit code is the one seen here.
    QStringList command{"-rn", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"",
                        QCoreApplication::applicationFilePath()};
    command << args;
    child.start(QStringLiteral("unshare"), command);
    Outcome outcome;
    if (!child.waitForFinished(timeout_ms)) {
        outcome.timed_out = true;
        child.kill();
        child.waitForFinished(kKillMs);
    }
    outcome.output = child.readAll();
    outcome.passed
        = !outcome.timed_out && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return outcome;
}

QByteArray NamespaceChild::Outcome::verdict() const
{
    static const char* const kMarks[]
        = {"FAIL!", "Loc:", "Actual", "Expected", "ERROR:", "SUMMARY:", "runtime error", "Totals:"};
    QByteArray kept = timed_out ? QByteArray("timed out\n") : QByteArray();
    for (const QByteArray& line : output.split('\n')) {
        for (const char* mark : kMarks) {
            if (line.contains(mark)) {
                kept += line + '\n';
                break;
            }
        }
    }
    if (kept.isEmpty())
        kept = output;
    // Cuts from the front, since QtTest prints its totals last.
    return kept.right(kVerdictBytes);
}
