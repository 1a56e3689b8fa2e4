#include "NamespaceChild.h"
#include "StationFleet.h"

#include "comm/GlobalParams.h"
#include "factory/UpgradePcUi.h"
#include "sim/camera/SimCameraNetwork.h"
#include "sim/camera/SimLinkAddresses.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QSet>
#include <QTableWidget>
#include <QtTest>

#include <algorithm>

using kalo::pc::GlobalParams;
using kalo::pc::SimLinkAddresses;

namespace {

constexpr char kChildFlag[] = "PRAVIX_STATION_E2E_CHILD";
// The station's hold on a camera: far beyond what the whole scenario takes, far below the
// three minutes of the factory setting.
constexpr int kUpgradePeriodMs = 60000;
// Only keeps a broken build from hanging.
constexpr int kAllDoneMs = 50000;
constexpr int kChildMs = 180000;
constexpr int kIpColumn = 0;
constexpr int kResultColumn = 4;
constexpr int kLogColumn = 5;

QString rowsText(StationRig& rig)
{
    QString text;
    for (int row = 0; row < rig.table()->rowCount(); ++row) {
        text += QStringLiteral("\n%1 %2 %3")
                    .arg(rig.cell(row, kIpColumn), rig.cell(row, kResultColumn),
                         rig.cell(row, kLogColumn));
    }
    return text.isEmpty() ? QStringLiteral("no rows") : text;
}

int count(const QList<StationFleet::Report>& reports, GlobalParams::UgProgressEnum type)
{
    return static_cast<int>(std::count_if(reports.cbegin(), reports.cend(),
                                          [type](const auto& r) { return r.type == type; }));
}

} // namespace

// Runs inside the private network namespace: the station window with its real registry,
// serial thread and service upgrades three simulated cameras at once, whose own upgrade
// clients fetch, check and install the package and report back.
class TestStationInNamespace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void upgradesUvcAndSerialCamerasTogether();
};

void TestStationInNamespace::initTestCase()
{
    QVERIFY(SimLinkAddresses::available());
    QVERIFY(!qEnvironmentVariable("PRAVIX_FWTOOL").isEmpty());
}

// Two cameras on UVC and one on a serial line, all attached before the first has finished:
// the UVC ones are sent into network mode by frame, the serial one by the serial thread,
// and each reports through the same service until its row turns green.
void TestStationInNamespace::upgradesUvcAndSerialCamerasTogether()
{
    StationFleet fleet(2, 1, kUpgradePeriodMs);
    QString error;
    QVERIFY2(fleet.start(&error), qPrintable(error));
    UpgradePcUI& station = fleet.rig().station();
    QVERIFY(station.findChild<QRadioButton*>("rbCom")->isChecked());
    fleet.plugUvcCameras();

    const bool done = QTest::qWaitFor([&] { return fleet.allSuccessful(); }, kAllDoneMs);
    QVERIFY2(done, qPrintable(rowsText(fleet.rig())));
    QCOMPARE(fleet.rig().table()->rowCount(), fleet.size());

    QSet<QString> addresses;
    int progress_reports = -1;
    for (int i = 0; i < fleet.size(); ++i) {
        const kalo::pc::SimCameraConfig config = fleet.camera(i).config();
        QCOMPARE(config.version, StationFleet::kNewVersionNumber);
        const int row = fleet.rig().rowOf(config);
        QCOMPARE(fleet.rig().progress(row), 100);
        addresses.insert(fleet.rig().cell(row, kIpColumn));

        // Every report the camera made reached its row, in order.
        const QList<StationFleet::Report> reports = fleet.reports(i);
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.first().type, GlobalParams::UgStart);
        QCOMPARE(reports.last().type, GlobalParams::UgSuccess);
        QVERIFY(reports.last().msg.contains(StationFleet::kNewVersion));
        QCOMPARE(count(reports, GlobalParams::UgStart), 1);
        QCOMPARE(count(reports, GlobalParams::UgSuccess), 1);
        QCOMPARE(count(reports, GlobalParams::UgError) + count(reports, GlobalParams::UgFailed), 0);
        const int progress = count(reports, GlobalParams::UgProgress);
        QVERIFY2(progress >= 5, qPrintable(QString::number(progress)));
        if (progress_reports >= 0)
            QCOMPARE(progress, progress_reports);
        progress_reports = progress;

        // Asked once: by frame over UVC, over HTTP once the serial line had handed it over.
        const QList<kalo::pc::SimUpgradeRequest> asked = fleet.network(i).upgradeRequests();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().by_frame, !fleet.isSerial(i));
        if (fleet.isSerial(i)) {
            const kalo::pc::SimSerialState serial = fleet.serial(i)->state();
            QCOMPARE(serial.upgrade_indications, 1);
            QCOMPARE(serial.ug_mode, uint8_t(1));
            QCOMPARE(fleet.rig().cell(row, kIpColumn), serial.ip);
            QVERIFY(StationRig::switches(fleet.camera(i), 0x061).isEmpty());
        }
    }
    QCOMPARE(addresses.size(), fleet.size());
}

// Outside the namespace: makes it and runs this binary again inside it.
class TestStationEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void inPrivateNetworkNamespace()
    {
        if (!NamespaceChild::available())
            QSKIP("cannot create a private network namespace here");
        QElapsedTimer took;
        took.start();
        const NamespaceChild::Outcome outcome
            = NamespaceChild::run(kChildFlag, {"upgradesUvcAndSerialCamerasTogether"}, kChildMs);
        qInfo() << "station scenario took" << took.elapsed() << "ms";
        QVERIFY2(outcome.passed, outcome.verdict().constData());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    if (NamespaceChild::isChild(kChildFlag)) {
        TestStationInNamespace test;
        return QTest::qExec(&test, argc, argv);
    }
    TestStationEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_station_e2e.moc"
