#pragma once

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

namespace kalo::pc {

// The command line of a windowed executable, read before anything else runs: before the
// QApplication exists (so --help opens no display) and, for the demo, before it leaves for
// its own namespace, which needs the process still single-threaded. Qt's own options
// (-platform, -style, ...) are accepted and left in argv for the QApplication to take.
class CommandLine
{
public:
    static constexpr int kGoOn = -1;
    static constexpr int kExitOk = 0;
    static constexpr int kExitUsage = 2;

    CommandLine(const QString& program, const QString& summary);

    // An option of this executable that takes no value, listed in --help.
    void addFlag(const QString& name, const QString& description);
    // A paragraph of --help after the options.
    void addNote(const QString& text) { notes_.append(text); }
    // The note of an executable that runs once per user (SingleInstance).
    void addSingleInstanceNote();

    // kGoOn when the executable is to start; otherwise the exit code, once --help or
    // --version has been printed on standard output or a usage error on standard error.
    int process(int argc, char** argv);

    bool isSet(const QString& name) const { return parser_.isSet(name); }
    QString helpText() const;
    QString versionText() const;

private:
    QString program_;
    QString summary_;
    QList<QCommandLineOption> own_options_;
    QStringList notes_;
    QCommandLineParser parser_;
};

} // namespace kalo::pc
