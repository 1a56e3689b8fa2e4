#include "StagedFile.h"

#include "PackageIo.h"
#include "package/PackageLog.h"

#include <QDebug>
#include <QFileInfo>
#include <QRandomGenerator>

#include <utility>

namespace kalo::pc {

StagedFile::StagedFile(QString target)
    : target_(std::move(target))
{
    const QFileInfo info(target_);
    // The ".part" ending keeps it from ever matching a package name, should a listing show
    // hidden files.
    file_.setFileName(info.path() + "/." + info.fileName() + "."
                      + QString::number(QRandomGenerator::global()->generate64(), 16) + ".part");
}

StagedFile::~StagedFile()
{
    if (owns_file_)
        file_.remove();
}

bool StagedFile::open()
{
    // NewOnly fails rather than write into a file that is already there, even one a link
    // points to.
    owns_file_ = file_.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (!owns_file_)
        qCCritical(lcPackage).noquote() << "Open file failed:" << target_;
    return owns_file_;
}

bool StagedFile::commit()
{
    const bool written = file_.flush();
    file_.close();
    if (!written || file_.error() != QFileDevice::NoError) {
        qCCritical(lcPackage).noquote() << "Write file failed:" << target_;
        return false;
    }
    if (!PackageIo::replaceFile(file_.fileName(), target_))
        return false;
    owns_file_ = false;
    return true;
}

} // namespace kalo::pc
