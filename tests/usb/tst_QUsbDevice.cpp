/*
 * Pins down how a USB device Id behaves as a value: its text form, its equality, its defaults and
 * its passage through a QVariant. The text and equality cases are driven by tables of rows, the
 * other two build their Ids directly. No USB device is opened; every Id is made from literal
 * numbers.
 */
#include "usb/QUsbDevice.h"

#include <QVariant>
#include <QtTest>

class TestQUsbDevice : public QObject
{
    Q_OBJECT

private slots:
    void textForm_data();
    void textForm();
    void equalityNeedsEveryField_data();
    void equalityNeedsEveryField();
    void defaultsNameNoDevice();
    void travelsInAVariant();
};

void TestQUsbDevice::textForm_data()
{
    QTest::addColumn<QUsbDevice::Id>("id");
    QTest::addColumn<QString>("text");

    // The constructor takes the product id before the vendor id, while the text prints the vendor
    // first: 0xFFFE comes first here and appears as Pid. The ids are printed in hexadecimal and
    // the rest in decimal, so class 0xEF reads 239.
    QTest::newRow("camera in UVC mode")
        << QUsbDevice::Id(0xFFFE, 0x1D6B, 1, 3, 0xEF, 0x02)
        << "Id(Vid: 1d6b, Pid: fffe, Bus: 1, Port: 3, Class: 239, Subclass: 2)";
    QTest::newRow("small ids keep four digits")
        << QUsbDevice::Id(0x0001, 0x000A, 0, 0, 0, 0)
        << "Id(Vid: 000a, Pid: 0001, Bus: 0, Port: 0, Class: 0, Subclass: 0)";
    QTest::newRow("largest values")
        << QUsbDevice::Id(0xFFFF, 0xFFFF, 255, 255, 255, 255)
        << "Id(Vid: ffff, Pid: ffff, Bus: 255, Port: 255, Class: 255, Subclass: 255)";
    QTest::newRow("defaults") << QUsbDevice::Id()
                              << "Id(Vid: 0000, Pid: 0000, Bus: 255, Port: 255, Class: 0, "
                                 "Subclass: 0)";
}

void TestQUsbDevice::textForm()
{
    QFETCH(QUsbDevice::Id, id);
    QFETCH(QString, text);

    QCOMPARE(id.toString(), text);

    // Log lines stream the Id: same text, no quotes, spacing of the stream kept.
    QString logged;
    // The temporary QDebug writes its text out when it is destroyed at the end of this statement,
    // so logged is complete on the next line. It may leave a trailing space, hence the trimming.
    QDebug(&logged) << "open" << id << "failed";
    QCOMPARE(logged.trimmed(), QStringLiteral("open %1 failed").arg(text));
}

// Each row but the first and the last departs from the reference Id in textForm's counterpart
// below by a single field, so a comparison that forgot that field would fail exactly one row.
void TestQUsbDevice::equalityNeedsEveryField_data()
{
    QTest::addColumn<QUsbDevice::Id>("other");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << QUsbDevice::Id(0xA4A2, 0x0525, 2, 1, 0xEF, 2) << true;
    QTest::newRow("product id") << QUsbDevice::Id(0xA4A3, 0x0525, 2, 1, 0xEF, 2) << false;
    QTest::newRow("vendor id") << QUsbDevice::Id(0xA4A2, 0x6E30, 2, 1, 0xEF, 2) << false;
    QTest::newRow("bus") << QUsbDevice::Id(0xA4A2, 0x0525, 3, 1, 0xEF, 2) << false;
    QTest::newRow("port") << QUsbDevice::Id(0xA4A2, 0x0525, 2, 4, 0xEF, 2) << false;
    QTest::newRow("class") << QUsbDevice::Id(0xA4A2, 0x0525, 2, 1, 0x0E, 2) << false;
    QTest::newRow("subclass") << QUsbDevice::Id(0xA4A2, 0x0525, 2, 1, 0xEF, 1) << false;
    // Two identical cameras behind two hubs: same port number on each hub, same bus.
    QTest::newRow("address") << QUsbDevice::Id(0xA4A2, 0x0525, 2, 1, 0xEF, 2, 9) << false;
    // Holds the same two numbers in exchanged places, so a comparison that ignored which is which
    // would fail.
    QTest::newRow("product and vendor swapped")
        << QUsbDevice::Id(0x0525, 0xA4A2, 2, 1, 0xEF, 2) << false;
}

void TestQUsbDevice::equalityNeedsEveryField()
{
    QFETCH(QUsbDevice::Id, other);
    QFETCH(bool, equal);

    // The reference for all rows. It leaves out the seventh argument, so the "address" row, which
    // passes 9, differs from it by that argument's default.
    const QUsbDevice::Id id(0xA4A2, 0x0525, 2, 1, 0xEF, 2);
    QCOMPARE(id == other, equal);
    // Equality must hold in both directions, and != must be its exact opposite.
    QCOMPARE(other == id, equal);
    QCOMPARE(id != other, !equal);
}

void TestQUsbDevice::defaultsNameNoDevice()
{
    const QUsbDevice::Id id;
    QCOMPARE(id.pid, quint16(0));
    QCOMPARE(id.vid, quint16(0));
    QCOMPARE(id.bus, quint8(255));
    QCOMPARE(id.port, quint8(255));
    QCOMPARE(id.dClass, quint8(0));
    QCOMPARE(id.dSubClass, quint8(0));
    // Bus and port default to 255, not 0, so an Id built from zeros alone would not equal the
    // default one.
    QVERIFY(id == QUsbDevice::Id(0, 0, 255, 255, 0, 0));
}

void TestQUsbDevice::travelsInAVariant()
{
    // Queued signals and QSignalSpy carry the Id through QVariant.
    const QUsbDevice::Id id(0xFEF0, 0x6E30, 4, 2, 0xEF, 2);
    const QVariant v = QVariant::fromValue(id);
    QVERIFY(v.canConvert<QUsbDevice::Id>());
    const QUsbDevice::Id back = v.value<QUsbDevice::Id>();
    QVERIFY(back == id);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestQUsbDevice)
#include "tst_QUsbDevice.moc"
