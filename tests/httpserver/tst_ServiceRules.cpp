#include "httpserver/CameraLinkPeers.h"

#include <QHostAddress>
#include <QtTest>

using kalo::pc::CameraLinkPeers;

// Who may talk to the PC-side service; which names are safe and which local package a
// camera gets are the package store's rules, tested with it.
class TestServiceRules : public QObject
{
    Q_OBJECT

private slots:
    void peers_data();
    void peers();
};

// A peer passes if it is loopback, if it lies in the fixed segment 88, or if its address starts
// with the prefix and the next number is between start and end, both included. With 89 and 128,
// segments 89 and 128 pass while 87 and 129 do not.
void TestServiceRules::peers_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("loopback") << "127.0.0.1"
                              << "192.168." << 89 << 128 << true;
    QTest::newRow("other loopback") << "127.8.9.10"
                                    << "192.168." << 89 << 128 << true;
    QTest::newRow("ipv6 loopback") << "::1"
                                   << "192.168." << 89 << 128 << true;
    // An IPv4 address mapped into IPv6 is judged by the IPv4 address inside it. The mapped
    // outsider further down is refused by the same rule.
    QTest::newRow("mapped loopback") << "::ffff:127.0.0.1"
                                     << "192.168." << 89 << 128 << true;
    QTest::newRow("pool first segment") << "192.168.89.10"
                                        << "192.168." << 89 << 128 << true;
    QTest::newRow("pool last segment") << "192.168.128.10"
                                       << "192.168." << 89 << 128 << true;
    QTest::newRow("mapped pool") << "::ffff:192.168.100.10"
                                 << "192.168." << 89 << 128 << true;
    QTest::newRow("fixed segment") << "192.168.88.10"
                                   << "192.168." << 89 << 128 << true;
    // The fixed segment stays allowed even when the configured prefix is a different one.
    QTest::newRow("fixed segment, other prefix") << "192.168.88.10"
                                                 << "10.7." << 1 << 5 << true;
    QTest::newRow("below the pool") << "192.168.87.10"
                                    << "192.168." << 89 << 128 << false;
    QTest::newRow("above the pool") << "192.168.129.10"
                                    << "192.168." << 89 << 128 << false;
    QTest::newRow("home network") << "192.168.1.23"
                                  << "192.168." << 89 << 128 << false;
    QTest::newRow("other prefix") << "10.0.0.5"
                                  << "192.168." << 89 << 128 << false;
    // The address begins with "10.7" but not with "10.7.", so the closing dot of the prefix
    // decides. Its third number, 3, would lie inside the range 1 to 5.
    QTest::newRow("prefix is not a substring match") << "10.71.3.4"
                                                     << "10.7." << 1 << 5 << false;
    QTest::newRow("configured prefix") << "10.7.3.10"
                                       << "10.7." << 1 << 5 << true;
    QTest::newRow("ipv6 peer") << "fe80::1"
                               << "192.168." << 89 << 128 << false;
    QTest::newRow("mapped outsider") << "::ffff:8.8.8.8"
                                     << "192.168." << 89 << 128 << false;
    // An empty text gives a null QHostAddress, which has to be refused and not taken for a local
    // peer.
    QTest::newRow("null address") << ""
                                  << "192.168." << 89 << 128 << false;
}

void TestServiceRules::peers()
{
    QFETCH(QString, address);
    QFETCH(QString, prefix);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, allowed);
    QCOMPARE(CameraLinkPeers::isAllowed(QHostAddress(address), prefix, start, end), allowed);
}

// A QCoreApplication is enough, as nothing here opens a window.
QTEST_GUILESS_MAIN(TestServiceRules)
#include "tst_ServiceRules.moc"
