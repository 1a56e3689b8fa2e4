// The windows on a screen that scales by two, as on a high-density laptop panel: every
// picture has pixels of its own at that scale, and no text outgrows its label or button in
// any of the three languages. The scale is set before the application exists, the way the
// user's environment sets it, and the application attributes come from the same call the
// executables make.
#include "WindowRig.h"
#include "comm/GlobalParams.h"
#include "main/ApplicationAttributes.h"
#include "source/image/icon/ImageResources.h"
#include "user/AntiFlicker.h"
#include "user/DirectionHandler.h"
#include "user/DownloadProgress.h"
#include "user/ForMoreUi.h"
#include "user/Language.h"
#include "user/MsgInfoUi.h"
#include "user/MsgProgressUi.h"
#include "user/SystemSettingUi.h"
#include "user/UpgradeProgress.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QWindow>
#include <QtTest>

#include <functional>

using kalo::pc::GlobalParams;

namespace {

constexpr qreal kScale = 2.0;
constexpr int kDialogTimeoutMs = 600000;

QString stagedFile(const QString& name)
{
    return qEnvironmentVariable("PRAVIX_STAGE_DIR") + "/" + name;
}

void settle()
{
    QTest::qWait(50);
}

void click(QWidget* root, const char* button)
{
    root->findChild<QPushButton*>(button)->click();
    settle();
}

// What a label or push button needs beyond the room it has, or an empty string when its text
// fits. Sizes come from the widget's own font as its style sheet set it.
QString overflowOf(QWidget* widget)
{
    const QFontMetrics fm = widget->fontMetrics();
    QSize room;
    QSize needed;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        text = label->text();
        const int margin = label->margin();
        room = label->contentsRect().adjusted(margin, margin, -margin, -margin).size();
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (rich) {
            QTextDocument document;
            document.setDocumentMargin(0);
            document.setDefaultFont(label->font());
            document.setHtml(text);
            if (label->wordWrap())
                document.setTextWidth(room.width());
            needed = QSize(qCeil(document.idealWidth()), qCeil(document.size().height()));
        } else if (label->wordWrap()) {
            needed = fm.boundingRect(QRect(QPoint(), QSize(room.width(), 100000)),
                                     int(label->alignment()) | Qt::TextWordWrap, text)
                         .size();
        } else {
            needed = fm.size(0, text);
        }
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        text = button->text();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        room = button->style()
                   ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
                   .size();
        needed = fm.size(Qt::TextShowMnemonic, text);
        if (!button->icon().isNull())
            needed.rwidth() += button->iconSize().width() + 4;
    }
    if (text.isEmpty() || (needed.width() <= room.width() && needed.height() <= room.height()))
        return {};
    return QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
        .arg(widget->objectName(), text)
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

// measured counts the texts looked at, so that a window whose texts went missing cannot pass.
QStringList overflowsIn(QWidget* window, int* measured)
{
    QStringList found;
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisible())
            continue;
        widget->ensurePolished();
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QPushButton*>(widget))
            ++*measured;
        const QString overflow = overflowOf(widget);
        if (!overflow.isEmpty())
            found << QStringLiteral("%1: %2").arg(window->metaObject()->className(), overflow);
    }
    return found;
}

QString sizesOf(const QIcon& icon)
{
    QStringList sizes;
    for (const QSize& size : icon.availableSizes())
        sizes << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    return sizes.join(' ');
}

// The pictures a window shows through button icons and style sheet rules, each one lacking
// a rendering at the screen's scale described in a line.
QStringList unscaledPicturesIn(QWidget* window)
{
    QStringList found;
    QWindow* handle = window->windowHandle();
    const QList<QAbstractButton*> buttons = window->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        const QIcon icon = button->icon();
        if (!button->isVisible() || icon.isNull())
            continue;
        const QSize size = button->iconSize();
        const QPixmap shown = icon.pixmap(handle, size);
        // A picture resampled from another scale is soft even when the ratio comes out right,
        // so the icon must hold the exact pixel size too.
        if (shown.devicePixelRatio() != kScale || !icon.availableSizes().contains(size * kScale))
            found << QStringLiteral("%1: icon of %2 at ratio %3, sizes %4")
                         .arg(window->metaObject()->className(), button->objectName())
                         .arg(shown.devicePixelRatio())
                         .arg(sizesOf(icon));
    }

    // The style sheet loads its pictures as icons of the file it names.
    static const QRegularExpression url(QStringLiteral("url\\(\\s*\"?([^\")]+)\"?\\s*\\)"));
    QList<QWidget*> styled = window->findChildren<QWidget*>();
    styled.prepend(window);
    for (QWidget* widget : qAsConst(styled)) {
        auto match = url.globalMatch(widget->styleSheet());
        while (match.hasNext()) {
            const QString file = match.next().captured(1);
            const QSize base = QImage(file).size();
            const QIcon icon(file);
            if (!icon.availableSizes().contains(base * kScale))
                found << QStringLiteral("%1: style sheet picture %2 of %3, sizes %4")
                             .arg(window->metaObject()->className(), file,
                                  QStringLiteral("%1x%2").arg(base.width()).arg(base.height()),
                                  sizesOf(icon));
        }
    }
    return found;
}

} // namespace

class TestHighDpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void screenScales();
    void picturesHaveTheScreensScale();
    void padIsDrawnWithItsOwnPixels();
    void textsFitTheirWidgets_data();
    void textsFitTheirWidgets();

private:
    // Opens the settings pane and each of its pages in turn, and the dialogs, calling look
    // with each window on screen.
    void visitEveryWindow(const std::function<void(QWidget*)>& look);
};

void TestHighDpi::initTestCase()
{
    startFromDefaultSettings();
    // The windows read the translations one level above the executable, as staged.
    for (const char* qm : {"language_en_US.qm", "language_zh_CN.qm", "language_zh_HK.qm"}) {
        QFile::remove(treeDir(qm));
        QVERIFY2(QFile::copy(stagedFile(qm), treeDir(qm)), qm);
    }
    // The texts are measured in the face the application loads at start-up, the one font the
    // build stages.
    const QStringList fonts = QDir(stagedFile("font")).entryList(QDir::Files);
    QCOMPARE(fonts.size(), 1);
    const int id = QFontDatabase::addApplicationFont(stagedFile("font/" + fonts.first()));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    QVERIFY2(!families.isEmpty(), "the staged application font does not load");
    QFont font(families.first());
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);
}

void TestHighDpi::init()
{
    GlobalParams::get().language_type = 0;
    GlobalParams::get().anti_flicker_type = 0;
}

void TestHighDpi::screenScales()
{
    QCOMPARE(qApp->devicePixelRatio(), kScale);
}

void TestHighDpi::visitEveryWindow(const std::function<void(QWidget*)>& look)
{
    CameraBus bus;
    MainUserUi window(bus.registry(), nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    settle();
    look(&window);

    click(&window, "pbSystemSetting");
    auto* pane = shownWindow<SystemSettingUi>();
    QVERIFY(pane);
    look(pane);
    struct Page
    {
        const char* button;
        std::function<QWidget*()> shown;
    };
    for (const Page& page : {Page{"pbAntiFlicker", [] { return shownWindow<AntiFlicker>(); }},
                             Page{"pbLanguage", [] { return shownWindow<Language>(); }},
                             Page{"pbForMore", [] { return shownWindow<ForMoreUi>(); }}}) {
        click(pane, page.button);
        QWidget* shown = page.shown();
        QVERIFY2(shown, page.button);
        look(shown);
        click(pane, page.button);
    }

    // The dialogs with the longest texts the flows give them.
    MsgInfoUi info(QCoreApplication::translate("SystemSettingUi", "No Device Connected"),
                   QCoreApplication::translate("SystemSettingUi",
                                               "Please insert device first and try again!"));
    MsgInfoUi question(QCoreApplication::translate("SystemSettingUi", "Software upgrade info"),
                       QCoreApplication::translate("SystemSettingUi", "New software is available: ")
                           + "0.1.21.0" + QCoreApplication::translate("SystemSettingUi", "!"));
    question.addButton(QMessageBox::No | QMessageBox::Yes);
    MsgProgressUi progress;
    progress.setTitle(QCoreApplication::translate("SystemSettingUi", "Firmware upgrade info"));
    progress.setProgress(40);
    DownloadProgress download(kDialogTimeoutMs);
    download.setTitle(QCoreApplication::translate("SystemSettingUi", "Downloading Software"));
    download.onDownloadProgressUpdate(kalo::pc::PkgDownloader::PKG_INFO, 48 * 1024 * 1024,
                                      "Pravix_kivu_2P_OA_E_Hi3516DV300_1.0.0.0_release.bin");
    UpgradeProgress upgrade(kDialogTimeoutMs);
    for (QWidget* dialog :
         std::initializer_list<QWidget*>{&info, &question, &progress, &download, &upgrade}) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        settle();
        look(dialog);
        dialog->close();
    }
    window.close();
}

void TestHighDpi::picturesHaveTheScreensScale()
{
    QStringList unscaled;
    int windows = 0;
    visitEveryWindow([&](QWidget* window) {
        ++windows;
        unscaled << unscaledPicturesIn(window);
    });
    QCOMPARE(windows, 10);
    QVERIFY2(unscaled.isEmpty(), qPrintable(unscaled.join('\n')));
}

// The pad paints its pictures itself. Drawn from a rendering at the screen's scale, each
// device pixel of the pad's ring is that rendering's pixel over the panel; blown up
// from the 1x pixels, the edges come out soft and differ.
void TestHighDpi::padIsDrawnWithItsOwnPixels()
{
    CameraBus bus;
    MainUserUi window(bus.registry(), nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* pad = window.findChild<DirectionHandler*>();
    QVERIFY(pad);

    QImage drawn(pad->size() * kScale, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(kScale);
    pad->render(&drawn);

    QImage art(":/source/image/icon/btn_kivucam_gim_control@2x.png");
    QVERIFY(!art.isNull());
    // Compared pixel for pixel, in device pixels.
    art.setDevicePixelRatio(1.0);
    QImage expected(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    // The panel's colour, from a corner the pad leaves free.
    expected.fill(drawn.pixel(0, 0));
    const QRect at(
        QPoint((expected.width() - art.width()) / 2, (expected.height() - art.height()) / 2),
        art.size());
    {
        QPainter painter(&expected);
        painter.drawImage(at.topLeft(), art);
    }

    // The knob covers the middle; the ring is what is compared.
    const QRect knob(at.center() - QPoint(60, 60), QSize(120, 120));
    int differing = 0;
    for (int y = at.top(); y <= at.bottom(); ++y) {
        for (int x = at.left(); x <= at.right(); ++x) {
            if (knob.contains(x, y))
                continue;
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) > 2 || qAbs(qGreen(a) - qGreen(b)) > 2
                || qAbs(qBlue(a) - qBlue(b)) > 2)
                ++differing;
        }
    }
    QCOMPARE(differing, 0);
}

void TestHighDpi::textsFitTheirWidgets_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("English") << 0;
    QTest::newRow("Simplified Chinese") << 1;
    QTest::newRow("Traditional Chinese") << 2;
}

void TestHighDpi::textsFitTheirWidgets()
{
    QFETCH(int, type);

    // The windows start in the stored language, as after a restart.
    GlobalParams::get().language_type = type;
    QStringList clipped;
    QString connect;
    int measured = 0;
    visitEveryWindow([&](QWidget* window) {
        if (connect.isEmpty())
            connect = window->findChild<QLabel*>("lbConnect")->text();
        clipped << overflowsIn(window, &measured);
    });
    QCOMPARE(connect == "Connect", type == 0);
    QVERIFY2(measured > 40, qPrintable(QString::number(measured)));
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join('\n')));
}

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", QByteArray::number(kScale));
    kalo::pc::setApplicationAttributes();
    initImageResources();
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    TestHighDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_HighDpi.moc"
