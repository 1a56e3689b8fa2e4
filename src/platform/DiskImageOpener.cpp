/*
 * Picks the platform's tool for disk images and runs it on a downloaded image, but only after the
 * URL it came from and the local path have both passed their checks. open() does the checks in
 * that order, then leaves the start and the wait for an exit status to the caller's
 * DetachedLaunch. A true result therefore means only that the tool was started; judged() brings
 * the verdict.
 */
#include "platform/DiskImageOpener.h"

#include "platform/DetachedLaunch.h"
#include "platform/PlatformLog.h"

#include <QDebug>
#include <QFileInfo>
#include <QHostAddress>

#include <utility>

namespace kalo::pc {

namespace {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

DiskImageOpener::DiskImageOpener()
#ifdef Q_OS_MACOS
    : DiskImageOpener(QStringLiteral("hdiutil"), {QStringLiteral("attach")})
#else
    : DiskImageOpener(QStringLiteral("xdg-open"), {})
#endif
{
}

DiskImageOpener::DiskImageOpener(QString program, QStringList leading_args)
    : program_(std::move(program))
    , leading_args_(std::move(leading_args))
{
}

bool DiskImageOpener::isTrustedSource(const QUrl& source)
{
    if (!source.isValid() || source.host().isEmpty())
        return false;
    const QString scheme = source.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(source.host());
}

QStringList DiskImageOpener::arguments(const QString& image_path) const
{
    return QStringList(leading_args_) << image_path;
}

bool DiskImageOpener::open(const QString& image_path, const QUrl& source,
                           DetachedLaunch& launch) const
{
    if (!isTrustedSource(source)) {
        qCCritical(lcPlatform).noquote()
            << "Image not downloaded over https, not opened:" << source.toDisplayString();
        return false;
    }
    // Absolute, so that the path can never be read as an option of the tool.
    const QFileInfo image(image_path);
    if (!image.isAbsolute() || !image.isFile()) {
        qCCritical(lcPlatform).noquote() << "Image file not found:" << image_path;
        return false;
    }
    // Also false while launch still watches an earlier program.
    return launch.start(program_, arguments(image_path), watch_ms_);
}

} // namespace kalo::pc
