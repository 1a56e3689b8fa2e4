#include "PackageImport.h"

#include "FirmwarePackage.h"
#include "PackageIo.h"
#include "package/PackageLog.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace kalo::pc {

PackageImport::PackageImport(QString source, QString target, QJsonObject product_info,
                             QObject* parent)
    : QThread(parent)
    , source_(std::move(source))
    , target_(std::move(target))
    , product_info_(std::move(product_info))
{
}

PackageImport::~PackageImport()
{
    requestInterruption();
    if (!wait(kStopMs))
        qCCritical(lcPackage) << "Package check did not stop";
    if (!staged_.isEmpty())
        QFile::remove(staged_);
}

void PackageImport::run()
{
    const bool valid = FirmwarePackage(source_, product_info_).verifyFirmware();
    if (valid) {
        const QString source_file = QFileInfo(source_).canonicalFilePath();
        in_store_ = !source_file.isEmpty() && source_file == QFileInfo(target_).canonicalFilePath();
        if (!in_store_ && !copyToStaging())
            qCWarning(lcPackage).noquote() << "Copy firmware failed:" << target_;
    }
    valid_ = valid;
    emit checked(valid);
}

bool PackageImport::copyToStaging()
{
    const QFileInfo target(target_);
    const QString staged = target.absolutePath() + "/." + target.fileName() + ".import.part";
    QFile src(source_);
    QFile dst(staged);
    if (!src.open(QIODevice::ReadOnly) || !dst.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<char> buf(static_cast<size_t>(PackageIo::kChunkSize));
    bool ok = true;
    for (;;) {
        if (isInterruptionRequested()) {
            ok = false;
            break;
        }
        const qint64 n = src.read(buf.data(), static_cast<qint64>(buf.size()));
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (dst.write(buf.data(), n) != n) {
            ok = false;
            break;
        }
    }
    ok = ok && dst.flush() && dst.size() == src.size();
    dst.close();
    if (!ok) {
        dst.remove();
        return false;
    }
    staged_ = staged;
    return true;
}

} // namespace kalo::pc
