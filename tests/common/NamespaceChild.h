#pragma once

#include <QByteArray>
#include <QStringList>

// Runs this executable again inside a private network namespace of its own, with its
// loopback up and the simulated camera links allowed there (SimLinkAddresses), for the
// scenarios whose cameras come up on addresses of their own. The child knows itself by the
// variable `flag`, set to "1".
class NamespaceChild
{
public:
    struct Outcome
    {
        // The child ran and ended on its own, with exit code 0.
        bool passed = false;
        // It did not end within the time given and was killed.
        bool timed_out = false;
        QByteArray output;

        // What a failure message can hold of the output (QtTest cuts messages short): the
        // exit, the failures, their places and any sanitizer report, else the output's end.
        QByteArray verdict() const;
    };

    // Whether this process may make such a namespace.
    static bool available();
    static bool isChild(const char* flag);
    static Outcome run(const char* flag, const QStringList& args, int timeout_ms);
};
