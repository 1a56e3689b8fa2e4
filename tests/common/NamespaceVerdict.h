#pragma once

#include "NamespaceChild.h"

#include <QCoreApplication>
#include <QObject>
#include <QtTest>

// The outside half of a test whose cases all run inside a private network namespace: one
// case that makes the namespace, runs this binary again inside it and passes on the verdict
// of the cases there.
class NamespaceVerdict : public QObject
{
    Q_OBJECT
public:
    NamespaceVerdict(const char* flag, int timeout_ms);

private slots:
    void inPrivateNetworkNamespace();

private:
    const char* const flag_;
    const int timeout_ms_;
};

// The main() of such a test: InsideTest's cases inside the namespace, the verdict outside.
template<typename InsideTest>
int runInPrivateNetworkNamespace(int argc, char** argv, const char* flag, int timeout_ms)
{
    QCoreApplication app(argc, argv);
    if (NamespaceChild::isChild(flag)) {
        InsideTest test;
        return QTest::qExec(&test, argc, argv);
    }
    NamespaceVerdict verdict(flag, timeout_ms);
    return QTest::qExec(&verdict, argc, argv);
}
