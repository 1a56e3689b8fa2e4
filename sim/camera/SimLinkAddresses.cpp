/*
 * Adds and removes the two addresses of the simulated link by running the "ip" tool on the
 * loopback device, with both public operations gated by the namespace flag so that a process
 * without it never changes this machine's addresses.
 */
#include "sim/camera/SimLinkAddresses.h"

#include <QDebug>
#include <QHostAddress>
#include <QProcess>

namespace kalo::pc {

bool SimLinkAddresses::available()
{
    return qEnvironmentVariable(kNamespaceFlag) == QLatin1String("1");
}

QString SimLinkAddresses::pcAddress(const QString& camera_address)
{
    return camera_address.left(camera_address.lastIndexOf(QLatin1Char('.')))
           + QStringLiteral(".20");
}

bool SimLinkAddresses::up(const QString& camera_address)
{
    if (!available()) {
        qWarning() << "Simulated camera link needs a private network namespace, flagged by"
                   << kNamespaceFlag;
        return false;
    }
    if (QHostAddress(camera_address).protocol() != QAbstractSocket::IPv4Protocol) {
        qWarning() << "Simulated camera link: not an IPv4 address:" << camera_address;
        return false;
    }
    // The camera's address as a host route of its own: on the loopback device the PC's /24
    // would cover it anyway, but then it would not show up as an address of its own.
    return run({"addr", "add", pcAddress(camera_address) + "/24", "dev", "lo"})
           && run({"addr", "add", camera_address + "/32", "dev", "lo"});
}

bool SimLinkAddresses::down(const QString& camera_address)
{
    if (!available()) {
        return false;
    }
    // Both deletions run before the results are combined; a direct && would leave the PC's address
    // behind whenever the camera's could not be removed.
    const bool camera = run({"addr", "del", camera_address + "/32", "dev", "lo"});
    const bool pc = run({"addr", "del", pcAddress(camera_address) + "/24", "dev", "lo"});
    return camera && pc;
}

bool SimLinkAddresses::run(const QStringList& args)
{
    QProcess ip;
    // The tool's complaints go to stderr, so the channels are merged for readAll() to include them
    // in the warning.
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), args);
    if (!ip.waitForFinished(kCommandTimeoutMs)) {
        // Waiting again after the kill lets the process end before ip is destroyed.
        ip.kill();
        ip.waitForFinished(kCommandTimeoutMs);
        qWarning() << "ip" << args << "did not finish";
        return false;
    }
    if (ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
        qWarning() << "ip" << args << "failed:" << ip.readAll().trimmed();
        return false;
    }
    return true;
}

} // namespace kalo::pc
