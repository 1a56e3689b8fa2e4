/*
 * Loads the API's token from a file that only its owner may access, or makes and stores a new one
 * when the file does not exist. An existing file that cannot be opened or fails a check is left as
 * it is and yields an empty token, which means failure. POSIX calls are used so that links,
 * permissions and creation are settled in the open call or on its descriptor. A separate
 * comparison checks a presented token against the loaded one.
 */
#include "api/ControlToken.h"

#include "api/ApiLog.h"
#include "comm/AppDirs.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalo::pc {

namespace {

// A token with its line end, and room to notice a file that holds more than that.
constexpr int kReadLimit = ControlToken::kHexDigits + 8;

QByteArray readToken(int fd, const QString& path)
{
    struct stat info
    {
    };
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read next.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        qCWarning(lcApi).noquote() << "The control token" << path << "is not a regular file";
        return {};
    }
    // Mode 0600 passes; 0640 is refused for its group bit, and so is a file of another user.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || info.st_uid != ::geteuid()) {
        qCWarning(lcApi).noquote()
            << "The control token" << path << "may be read by others; refusing it";
        return {};
    }
    char buffer[kReadLimit];
    int got = 0;
    while (got < kReadLimit) {
        const ssize_t n = ::read(fd, buffer + got, size_t(kReadLimit - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += int(n);
    }
    const QByteArray token = QByteArray(buffer, got).trimmed();
    if (!ControlToken::isWellFormed(token)) {
        qCWarning(lcApi).noquote() << "The control token" << path << "holds no valid token";
        return {};
    }
    return token;
}

QByteArray makeToken()
{
    quint32 words[4];
    // Four 32-bit words are 16 random bytes, which toHex() turns into 32 lowercase digits, the
    // only letter case isWellFormed() accepts.
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

bool writeAll(int fd, const QByteArray& bytes)
{
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

} // namespace

QString ControlToken::defaultPath()
{
    return AppDirs::configDir() + QStringLiteral("/control_token");
}

QByteArray ControlToken::loadOrCreate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        const QByteArray token = readToken(fd, path);
        ::close(fd);
        return token;
    }
    if (errno != ENOENT) {
        qCWarning(lcApi).noquote()
            << "Cannot open the control token" << path << ":" << std::strerror(errno);
        return {};
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // O_EXCL makes this fail if the file has appeared since the first open, instead of overwriting
    // it. Mode 0600 is what readToken() accepts on the next start.
    fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcApi).noquote()
            << "Cannot create the control token" << path << ":" << std::strerror(errno);
        return {};
    }
    const QByteArray token = makeToken();
    const bool written = writeAll(fd, token + '\n') && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file would be refused by readToken() on later starts, so it is removed and
    // the next call can create a new one.
    if (!written) {
        qCWarning(lcApi).noquote() << "Cannot write the control token" << path;
        ::unlink(native.constData());
        return {};
    }
    qCInfo(lcApi).noquote() << "Created the control token" << path;
    return token;
}

bool ControlToken::matches(const QByteArray& presented, const QByteArray& token)
{
    if (token.isEmpty() || presented.size() != token.size())
        return false;
    // The loop has no early exit, so its time does not tell how many leading characters were
    // right. Differences gather by OR: 'a' against 'b' leaves 3, and only 0 is a match.
    unsigned char difference = 0;
    for (int i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(presented.at(i) ^ token.at(i));
    return difference == 0;
}

bool ControlToken::isWellFormed(const QByteArray& token)
{
    if (token.size() != kHexDigits)
        return false;
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace kalo::pc
