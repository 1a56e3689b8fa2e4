#include "source/image/icon/ImageResources.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QRect>
#include <QResource>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

const QString kDir = QStringLiteral(":/source/image/icon/");

double relativeLuminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

} // namespace

class TestArtwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void collectionHoldsExactlyTheSet();
    void pictureDecodes_data();
    void pictureDecodes();
    void padAndKnobFitPanel();
    void lineArtStandsOutFromItsBackground_data();
    void lineArtStandsOutFromItsBackground();
    void windowIconHasEverySize_data();
    void windowIconHasEverySize();
    void bundleIconChunksDecode_data();
    void bundleIconChunksDecode();

private:
    // icns chunk type -> PNG bytes, or empty when the container is malformed.
    static QMap<QByteArray, QByteArray> readIcns(const QByteArray& file);
};

void TestArtwork::initTestCase()
{
    initImageResources();
}

// The pictures the windows show at a size of their own, with that size in logical pixels.
struct Picture
{
    const char* name;
    QSize size;
};

const Picture kPictures[] = {
    {"btn_kivucam_control_n", {40, 40}},     {"btn_kivucam_control_p", {40, 40}},
    {"btn_kivucam_setting_n", {40, 40}},     {"btn_kivucam_setting_p", {40, 40}},
    {"btn_kivucam_on_n", {50, 20}},          {"btn_kivucam_off_n", {50, 20}},
    {"btn_kivucam_unfold", {20, 20}},        {"btn_kivucam_putaway", {20, 20}},
    {"btn_kivucam_cho", {20, 20}},           {"select_right", {20, 20}},
    {"btn_kivucam_gim_control", {228, 228}}, {"btn_kivucam_gim_slider", {48, 48}},
};

const int kScales[] = {1, 2, 3};

QString fileName(const char* picture, int scale)
{
    const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
    return QString::fromLatin1(picture) + suffix + QStringLiteral(".png");
}

void TestArtwork::collectionHoldsExactlyTheSet()
{
    QStringList expected{"kivu_icon.icns", "kivu_icon.ico", "pravix_kivu_icon.png"};
    for (const Picture& picture : kPictures) {
        for (int scale : kScales)
            expected << fileName(picture.name, scale);
    }
    QStringList actual = QDir(kDir).entryList(QDir::Files);
    actual.sort();
    expected.sort();
    QCOMPARE(actual, expected);

    // Only the window icon is stored compressed: PNG data does not shrink further, and the
    // uncompressed pictures are read straight from the executable's data.
    for (const QString& name : actual) {
        const bool compressed
            = QResource(kDir + name).compressionAlgorithm() != QResource::NoCompression;
        QVERIFY2(compressed == (name == "kivu_icon.ico"), qPrintable(name));
    }
}

// Each rendering is the on-screen size of its widget part times the scale its name carries,
// and the reader gives it that scale, so a picture rendered at the wrong scale shows up too
// large or blurred. The logo has no size of its own to meet.
void TestArtwork::pictureDecodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("scale");

    for (const Picture& picture : kPictures) {
        for (int scale : kScales) {
            const QString name = fileName(picture.name, scale);
            QTest::newRow(qPrintable(name)) << name << picture.size * scale << scale;
        }
    }
    QTest::newRow("logo") << "pravix_kivu_icon.png" << QSize() << 1;
}

void TestArtwork::pictureDecodes()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(int, scale);

    QImageReader reader(kDir + name);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    if (size.isValid())
        QCOMPARE(image.size(), size);
    QCOMPARE(image.devicePixelRatio(), qreal(scale));

    // Every picture sits on a panel or button colour that must show around it.
    QVERIFY(image.hasAlphaChannel());
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(argb.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(argb.pixel(argb.width() - 1, argb.height() - 1)), 0);

    const QIcon icon(kDir + name);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.pixmap(image.size()).size(), image.size());
}

// The pad paints the pad picture at its size around the panel centre and the knob at its
// size centred on the pointer, which is held on the circle of half the pad width. Both must
// stay inside the 280 x 280 panel at every angle of full deflection, with the same integer
// truncations the painting uses.
void TestArtwork::padAndKnobFitPanel()
{
    const QRect panel(0, 0, 280, 280);
    const QImage pad(kDir + "btn_kivucam_gim_control.png");
    const QImage knob(kDir + "btn_kivucam_gim_slider.png");
    QVERIFY(!pad.isNull());
    QVERIFY(!knob.isNull());

    const int cx = panel.width() / 2;
    const int cy = panel.height() / 2;
    const QRect padRect(cx - pad.width() / 2, cy - pad.height() / 2, pad.width(), pad.height());
    QVERIFY2(panel.contains(padRect), "pad image larger than the panel");

    const int radius = static_cast<int>(pad.width() * 0.5);
    const int kw = knob.width();
    const int kh = knob.height();
    QVERIFY(kw > 0 && kh > 0);

    auto knobRect = [&](int x, int y) { return QRect(x - kw / 2, y - kh / 2, kw, kh); };
    QVERIFY(panel.contains(knobRect(cx, cy)));

    const double fx = panel.width() * 0.5;
    const double fy = panel.height() * 0.5;
    for (int step = 0; step < 3600; ++step) {
        const double a = step * M_PI / 1800.0;
        // A pointer far outside the circle, as a drag past the rim gives.
        const int px = static_cast<int>(std::lround(cx + 1000.0 * std::cos(a)));
        const int py = static_cast<int>(std::lround(cy + 1000.0 * std::sin(a)));
        const double d = std::hypot(px - cx, py - cy);
        const int x = static_cast<int>((px - fx) * radius / d + fx);
        const int y = static_cast<int>((py - fy) * radius / d + fy);
        if (!panel.contains(knobRect(x, y))) {
            QFAIL(qPrintable(QStringLiteral("knob leaves the panel at %1 degrees: (%2, %3)")
                                 .arg(step / 10.0)
                                 .arg(x)
                                 .arg(y)));
        }
    }
}

// The left-column buttons swap a white and a black background with the page; a picture
// drawn for the other background would all but vanish. Contrast of the opaque pixels'
// mean luminance against the background, at least the 3:1 asked of interface graphics.
void TestArtwork::lineArtStandsOutFromItsBackground_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("background");

    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor row(30, 30, 30);
    QTest::newRow("control normal") << "btn_kivucam_control_n.png" << black;
    QTest::newRow("setting normal") << "btn_kivucam_setting_n.png" << black;
    QTest::newRow("control active") << "btn_kivucam_control_p.png" << white;
    QTest::newRow("setting active") << "btn_kivucam_setting_p.png" << white;
    QTest::newRow("row arrow") << "select_right.png" << row;
    QTest::newRow("tick") << "btn_kivucam_cho.png" << row;
    QTest::newRow("switch on") << "btn_kivucam_on_n.png" << row;
    QTest::newRow("expand") << "btn_kivucam_unfold.png" << QColor(20, 20, 20);
    QTest::newRow("collapse") << "btn_kivucam_putaway.png" << QColor(20, 20, 20);
}

void TestArtwork::lineArtStandsOutFromItsBackground()
{
    QFETCH(QString, name);
    QFETCH(QColor, background);

    const QImage image = QImage(kDir + name).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qAlpha(c) >= 128) {
                sum += relativeLuminance(c);
                ++count;
            }
        }
    }
    QVERIFY2(count > 0, "picture is empty");
    const double icon = sum / count;
    const double bg = relativeLuminance(background.rgb());
    const double contrast = (std::max(icon, bg) + 0.05) / (std::min(icon, bg) + 0.05);
    QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("contrast %1").arg(contrast)));
}

// Window managers and the task bar pick the entry nearest to what they draw; a missing
// size is scaled from a neighbour and looks soft.
void TestArtwork::windowIconHasEverySize_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d", size) << size;
}

void TestArtwork::windowIconHasEverySize()
{
    QFETCH(int, size);
    const QString path = kDir + "kivu_icon.ico";

    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("ico"));
    bool found = false;
    for (int i = 0; i < reader.imageCount() && !found; ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage entry = reader.read();
        QVERIFY2(!entry.isNull(), qPrintable(reader.errorString()));
        found = entry.size() == QSize(size, size);
    }
    QVERIFY2(found, "no entry of that size");

    const QIcon icon(path);
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    QCOMPARE(icon.pixmap(QSize(size, size)).size(), QSize(size, size));
}

QMap<QByteArray, QByteArray> TestArtwork::readIcns(const QByteArray& file)
{
    QMap<QByteArray, QByteArray> chunks;
    auto be32 = [&](int at) { return qFromBigEndian<quint32>(file.constData() + at); };
    if (file.size() < 8 || file.left(4) != "icns" || be32(4) != quint32(file.size()))
        return {};
    int at = 8;
    while (at < file.size()) {
        if (file.size() - at < 8)
            return {};
        const quint32 length = be32(at + 4);
        if (length < 8 || length > quint32(file.size() - at))
            return {};
        chunks.insert(file.mid(at, 4), file.mid(at + 8, int(length) - 8));
        at += int(length);
    }
    return chunks;
}

// The bundle icon is only read by the other platform's loader, so the container is walked
// here and each PNG chunk decoded on its own.
void TestArtwork::bundleIconChunksDecode_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("size");

    QTest::newRow("16") << QByteArray("icp4") << 16;
    QTest::newRow("16@2x") << QByteArray("ic11") << 32;
    QTest::newRow("32") << QByteArray("icp5") << 32;
    QTest::newRow("32@2x") << QByteArray("ic12") << 64;
    QTest::newRow("64") << QByteArray("icp6") << 64;
    QTest::newRow("128") << QByteArray("ic07") << 128;
    QTest::newRow("128@2x") << QByteArray("ic13") << 256;
    QTest::newRow("256") << QByteArray("ic08") << 256;
    QTest::newRow("256@2x") << QByteArray("ic14") << 512;
    QTest::newRow("512") << QByteArray("ic09") << 512;
    QTest::newRow("512@2x") << QByteArray("ic10") << 1024;
}

void TestArtwork::bundleIconChunksDecode()
{
    QFETCH(QByteArray, type);
    QFETCH(int, size);

    QFile file(kDir + "kivu_icon.icns");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QMap<QByteArray, QByteArray> chunks = readIcns(file.readAll());
    QVERIFY2(!chunks.isEmpty(), "malformed icns container");
    QVERIFY2(chunks.contains(type), type.constData());
    const QImage image = QImage::fromData(chunks.value(type), "PNG");
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(size, size));
}

QTEST_MAIN(TestArtwork)
#include "tst_Artwork.moc"
