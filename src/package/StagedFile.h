#pragma once

#include <QFile>
#include <QString>

namespace kalo::pc {

// A file written under a hidden temporary name beside its target and moved onto the target
// only once complete, because whatever finds a file under the target's name takes it as
// whole: an interrupted write must never leave a partial one there. Every writer gets a
// temporary name of its own, so that writers of the same target at the same time never
// write into one file. QSaveFile does not serve: it writes through a link standing at the
// target, and its temporary name is not hidden from listings of the directory.
class StagedFile
{
public:
    explicit StagedFile(QString target);
    // Removes the temporary file unless commit() has moved it onto the target.
    ~StagedFile();

    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temporary file for writing; false, logged, when it cannot be created.
    bool open();
    QFile& file() { return file_; }
    const QString& target() const { return target_; }
    // Hidden, unique, and in the target's directory. Names built on it belong to this
    // writer alone as well.
    QString stagingPath() const { return file_.fileName(); }

    // Flushes and closes the temporary file and moves it onto the target; false, logged,
    // when either fails.
    bool commit();

private:
    QString target_;
    QFile file_;
    // True from the creation of the temporary file until it has taken the target's place.
    bool owns_file_ = false;
};

} // namespace kalo::pc
