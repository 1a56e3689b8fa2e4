#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace kalo::pc {

// Where the application keeps its settings, logs and firmware store, and where it reads the
// defaults it ships with. A writable tree of its own beside the executable (the staged
// build, the macOS bundle, an unpacked copy) is used in place; an installation (a prefix
// holding share/pravix-kivucam/, or a tree the user may not write) keeps each user's files
// in the per-user XDG directories instead and reads the shipped defaults from
// <prefix>/share/pravix-kivucam/ (or from the read-only tree itself).
class AppDirs
{
public:
    enum class Layout { Portable, Installed };

    struct Places
    {
        Layout layout = Layout::Portable;
        QString exe_dir;
        QString config;   // pravix_macos.ini, logging.ini
        QString log;      // the application's log and the exported camera logs
        QString firmware; // the firmware store when Installed; see firmwareDir()
        QString font;
        QString shared; // read-only shipped defaults: config/, font/, translations
    };

    // Decides the layout for an executable in exe_dir; looks at the disk, creates nothing.
    static Places resolve(const QString& exe_dir, const QProcessEnvironment& env);
    // Creates the per-user directories (mode 0700) and seeds the settings from the shipped
    // defaults without replacing what is already there. Portable places are left as they
    // are. False, with one log line, when a directory cannot be made.
    static bool prepare(const Places& places);
    // "layout=..., config=..., ..." for the one start-up line.
    static QString describe(const Places& places);

    // This process's places, resolved from applicationDirPath() and prepared on first use.
    static const Places& current();
    static Layout layout();
    static QString configDir();
    static QString logDir();
    // Portable: the firmware_dir setting below the executable's directory, as it always
    // meant there. Installed: the per-user store, whatever the setting says.
    static QString firmwareDir();
    static QString fontDir();
    static QString sharedDataDir();
    // Writes the start-up line naming the layout and the directories.
    static void logPlaces();
};

} // namespace kalo::pc
