#pragma once

#include <QStringList>

// Exit codes of pravix-fwtool, stable for scripts.
enum FwToolExit {
    kExitOk = 0,
    kExitInvalid = 1, // the package failed verification, derivation or a header is unreadable
    kExitUsage = 2,   // bad command line
    kExitIo = 3,      // a file could not be opened, read or written
};

// Routes the library's log lines: critical and warning text to stderr, debug text (the
// header dumps) to stdout when details are shown.
void installToolMessageHandler();
void setShowDetails(bool show);

int runInfo(const QStringList& args);
int runVerify(const QStringList& args);
int runDerive(const QStringList& args);
int runBuild(const QStringList& args);

QString usageText();
