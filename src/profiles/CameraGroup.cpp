#include "profiles/CameraGroup.h"

#include <QByteArray>

namespace kalo::pc {

namespace {

bool isPlain(const QByteArray& bytes)
{
    for (const char c : bytes) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

QString CameraGroup::of(const QString& serial)
{
    const QByteArray bytes = serial.toUtf8();
    if (bytes.isEmpty() || bytes.size() > kMaxSerialBytes)
        return QString();
    // The two prefixes differ in their first word, so a plain serial that looks like
    // hexadecimal never meets an encoded one.
    if (isPlain(bytes))
        return QStringLiteral("camera-sn-") + serial;
    return QStringLiteral("camera-hex-") + QString::fromLatin1(bytes.toHex());
}

} // namespace kalo::pc
