/*
 * Runs the whole binary again in a private network namespace and reports that child's result as
 * one pass, failure or skip.
 */
#include "NamespaceVerdict.h"

NamespaceVerdict::NamespaceVerdict(const char* flag, int timeout_ms)
    : flag_(flag)
    , timeout_ms_(timeout_ms)
{
}

void NamespaceVerdict::inPrivateNetworkNamespace()
{
    if (!NamespaceChild::available())
        QSKIP("cannot create a private network namespace here");
    const NamespaceChild::Outcome outcome = NamespaceChild::run(flag_, {}, timeout_ms_);
    QVERIFY2(outcome.passed, outcome.verdict().constData());
}
