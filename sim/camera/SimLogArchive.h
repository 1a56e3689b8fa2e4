#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace kalo::pc {

// The camera's log archive: a ustar tar of the given members, gzip-compressed, as the
// camera's own firmware would pack its log directory.
class SimLogArchive
{
public:
    using Member = QPair<QString, QByteArray>;

    // Empty when a member name does not fit a tar header or compression fails.
    static QByteArray build(const QList<Member>& members);
    // Deterministic bytes that do not compress, so an archive's size follows its content.
    static QByteArray noise(qint64 size);

private:
    static QByteArray tar(const QList<Member>& members);
    static QByteArray gzip(const QByteArray& data);
};

} // namespace kalo::pc
