#include "comm/AppDirs.h"

#include "comm/CommLog.h"
#include "comm/GlobalParams.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalo::pc {

namespace {

const char* const kAppName = "pravix-kivucam";
// The shipped defaults are a few kilobytes; anything far larger is not ours to copy.
constexpr qint64 kMaxSeedBytes = 1024 * 1024;
const char* const kSeededFiles[] = {"logging.ini", "pravix_macos.ini"};

// A base directory from the environment; relative or empty values are invalid and fall
// back to the default below the home directory.
QString xdgBase(const QProcessEnvironment& env, const char* name, const QString& home,
                const char* fallback)
{
    const QString value = env.value(QLatin1String(name));
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(fallback));
}

bool isWritableDir(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode)
           && ::access(native.constData(), W_OK | X_OK) == 0;
}

// Creates every missing component with 0700, as the XDG base directories want; existing
// directories keep the mode their owner gave them.
bool makeUserDir(const QString& path)
{
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) == 0)
            continue;
        // Existing components answer EEXIST, or EACCES / EROFS where we may not write.
        const int error = errno;
        struct stat st = {};
        if (::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        qCWarning(lcComm).noquote()
            << "Cannot create directory" << current << ":" << std::strerror(error);
        return false;
    }
    return true;
}

QByteArray readDefault(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = false;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSeedBytes)
        return {};
    const QByteArray bytes = file.read(kMaxSeedBytes + 1);
    *ok = bytes.size() <= kMaxSeedBytes;
    return bytes;
}

// Copies under a temporary name and links it into place: link() never replaces an entry,
// so a file the user made meanwhile, or a link in the way, stays as it is.
bool seedFile(const QString& from, const QString& to)
{
    const QByteArray target = QFile::encodeName(to);
    struct stat st = {};
    if (::lstat(target.constData(), &st) == 0)
        return true;
    if (!QFileInfo(from).isFile())
        return true;
    bool ok = false;
    const QByteArray bytes = readDefault(from, &ok);
    if (!ok) {
        qCWarning(lcComm).noquote() << "Cannot read shipped default" << from;
        return false;
    }
    const QByteArray temp = target + ".seed-" + QByteArray::number(::getpid());
    const int fd
        = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcComm).noquote() << "Cannot seed" << to << ":" << std::strerror(errno);
        return false;
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n
            = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool complete = ::close(fd) == 0 && written == bytes.size();
    const bool linked
        = complete && (::link(temp.constData(), target.constData()) == 0 || errno == EEXIST);
    const int link_errno = errno;
    ::unlink(temp.constData());
    if (!linked) {
        qCWarning(lcComm).noquote() << "Cannot seed" << to << ":" << std::strerror(link_errno);
        return false;
    }
    return true;
}

const char* layoutName(AppDirs::Layout layout)
{
    return layout == AppDirs::Layout::Installed ? "installed" : "portable";
}

} // namespace

AppDirs::Places AppDirs::resolve(const QString& exe_dir, const QProcessEnvironment& env)
{
    Places p;
    p.exe_dir = QDir::cleanPath(exe_dir);
    const QString root = QDir::cleanPath(p.exe_dir + QStringLiteral("/.."));
    const QString app = QLatin1Char('/') + QLatin1String(kAppName);
    const QString share = root + QStringLiteral("/share") + app;
    const QString config = root + QStringLiteral("/config");
    // share/pravix-kivucam/ marks an installation prefix, even one the user may write
    // (~/.local); any other tree is ours when we may write it and its config/.
    const bool installed_prefix = QFileInfo(share).isDir();
    const bool writable
        = isWritableDir(root) && (!QFileInfo::exists(config) || isWritableDir(config));
    if (!installed_prefix && writable) {
        p.layout = Layout::Portable;
        p.config = config;
        p.log = root + QStringLiteral("/log");
        p.firmware = root + QStringLiteral("/firmware");
        p.font = root + QStringLiteral("/font");
        p.shared = root;
        return p;
    }
    p.layout = Layout::Installed;
    QString home = env.value(QStringLiteral("HOME"));
    if (!QDir::isAbsolutePath(home))
        home = QDir::homePath();
    p.config = xdgBase(env, "XDG_CONFIG_HOME", home, ".config") + app;
    p.log = xdgBase(env, "XDG_STATE_HOME", home, ".local/state") + app + QStringLiteral("/log");
    p.firmware
        = xdgBase(env, "XDG_DATA_HOME", home, ".local/share") + app + QStringLiteral("/firmware");
    // A read-only tree of its own (no share/ below the prefix) still holds the defaults.
    p.shared = installed_prefix ? share : root;
    p.font = p.shared + QStringLiteral("/font");
    return p;
}

bool AppDirs::prepare(const Places& places)
{
    if (places.layout == Layout::Portable)
        return true;
    bool ok = makeUserDir(places.config) && makeUserDir(places.log) && makeUserDir(places.firmware);
    if (!ok)
        return false;
    for (const char* name : kSeededFiles) {
        const QString file = QLatin1Char('/') + QLatin1String(name);
        ok = seedFile(places.shared + QStringLiteral("/config") + file, places.config + file) && ok;
    }
    return ok;
}

QString AppDirs::describe(const Places& places)
{
    return QStringLiteral("layout=%1, config=%2, log=%3, firmware=%4, font=%5, shared=%6")
        .arg(QLatin1String(layoutName(places.layout)), places.config, places.log, places.firmware,
             places.font, places.shared);
}

const AppDirs::Places& AppDirs::current()
{
    static const Places places = [] {
        Places p = resolve(QCoreApplication::applicationDirPath(),
                           QProcessEnvironment::systemEnvironment());
        prepare(p);
        return p;
    }();
    return places;
}

AppDirs::Layout AppDirs::layout()
{
    return current().layout;
}

QString AppDirs::configDir()
{
    return current().config;
}

QString AppDirs::logDir()
{
    return current().log;
}

QString AppDirs::firmwareDir()
{
    const Places& p = current();
    if (p.layout == Layout::Portable)
        return p.exe_dir + GlobalParams::get().firmware_dir;
    return p.firmware + QLatin1Char('/');
}

QString AppDirs::fontDir()
{
    return current().font;
}

QString AppDirs::sharedDataDir()
{
    return current().shared;
}

void AppDirs::logPlaces()
{
    Places p = current();
    p.firmware = QDir::cleanPath(firmwareDir());
    qCInfo(lcComm).noquote() << "Data directories:" << describe(p);
}

} // namespace kalo::pc
