/*
 * Connects an upgrade station to the widgets that show it. Row signals from the station go to the
 * device table, and its package, validity and report signals go to labels and the status bar,
 * while clicks travel the other way as calls on the station. The constructor depends on its order:
 * the form exists before the table wraps one of its widgets, and every connection is made before
 * the station starts. A download runs inside a modal dialog, bracketed by startDownload() and
 * endDownload() on the station.
 */
#include "factory/UpgradePcUi.h"

#include "comm/GlobalParams.h"
#include "comm/GlobalSignals.h"
#include "factory/DevUpgradeTable.h"
#include "factory/DownloadFileDlg.h"

#include "factory/FactoryLog.h"
#include "ui_UpgradePcUi.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

#include <utility>

using kalo::pc::GlobalParams;
using kalo::pc::GlobalSignals;
using kalo::pc::StationPackage;
using kalo::pc::UpgradeStation;
using kalo::pc::UpgradeStationParts;

namespace {

// Bytes in one megabyte as the size label counts them, 1024 * 1024.
constexpr int kMegabyte = 1048576;

// The key removal and lookup use: the id's last 16 characters in upper case, so
// 00112233445566778899aabbccddeeff gives 8899AABBCCDDEEFF. A shorter id is used whole.
QString rowKey(const QString& uuid_hex)
{
    return uuid_hex.right(16).toUpper();
}

} // namespace

UpgradePcUI::UpgradePcUI()
    : UpgradePcUI(UpgradeStationParts())
{
}

UpgradePcUI::UpgradePcUI(UpgradeStationParts parts)
    : QMainWindow(nullptr)
    , download_timeout_ms_(parts.download_timeout_ms)
    , ui_(std::make_unique<Ui::UpgradePcUi>())
{
    // The language the start-up chose; a missing file leaves the source texts, English.
    translator_.install(GlobalParams::get().language_type);
    // Also connects the on_<widget>_<signal> slots by name, so renaming a widget or such a slot
    // breaks the link without a compile error.
    ui_->setupUi(this);
    table_ = std::make_unique<DevUpgradeTable>(ui_->twDevUpgradeInfo);
    // The parts are given away here; the download timeout was copied out of them in the
    // initializer list.
    station_ = std::make_unique<UpgradeStation>(std::move(parts));
    connect(station_.get(), &UpgradeStation::rowAdded, this,
            [this](const kalo::pc::StationRow& row) { table_->addRow(row); });
    connect(station_.get(), &UpgradeStation::rowChanged, this,
            [this](const kalo::pc::StationRow& row) { table_->updateRow(row); });
    connect(station_.get(), &UpgradeStation::rowRemoved, this,
            [this](const QString& key) { table_->removeRow(key); });
    connect(station_.get(), &UpgradeStation::packageChanged, this, &UpgradePcUI::showPackage);
    connect(station_.get(), &UpgradeStation::packageChecked, this, &UpgradePcUI::showFwValidity);
    connect(station_.get(), &UpgradeStation::batchReported, this, &UpgradePcUI::offerReport);
    connect(&GlobalSignals::get(), &GlobalSignals::comStateInfoUpdate, this,
            &UpgradePcUI::onComStateInfoUpdate);
    initUI();
    // Last, so that whatever the station announces from its start finds its slots connected and
    // the table laid out.
    station_->start();
}

UpgradePcUI::~UpgradePcUI()
{
    // The station goes first, while the table and the form its signals write to are still there.
    // The widgets themselves belong to the window and are deleted after this body.
    station_.reset();
    ui_.reset();
    qCDebug(lcFactory) << "***[" << Q_FUNC_INFO << "]***";
}

void UpgradePcUI::initUI()
{
    qCDebug(lcFactory) << "Start initUi";
    // Without a screen the window keeps its default position. Otherwise half the window is taken
    // off the screen's centre: 1920x1040 available at the origin and a window of 800x600 give
    // (959, 519) - (399, 299) = (560, 220).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setWindowTitle(QCoreApplication::translate("UpgradePcUi", "Kalo Upgrade Tool: %1")
                       .arg(QLatin1String(kStationVersion)));
    table_->initLayout();
    // Any value but zero selects the serial method. setChecked() does not emit clicked(), so
    // setting the buttons here does not run the slots that switch the station's method.
    const bool com = GlobalParams::get().com_method != 0;
    ui_->rbCom->setChecked(com);
    ui_->rbUvc->setChecked(!com);
    ui_->lbComInfo->setVisible(com);
}

int UpgradePcUI::getDevState(const QByteArray& uuid)
{
    return station_->getDevState(uuid);
}

void UpgradePcUI::updateLocalFwInfo()
{
    station_->updateLocalFwInfo();
}

// The report's path stays in the status line until the next message; the button stays until
// the next report, which it then opens instead.
void UpgradePcUI::offerReport(const QString& path)
{
    report_path_ = path;
    statusBar()->showMessage(QCoreApplication::translate("UpgradePcUi", "Batch report saved: %1")
                                 .arg(QDir::toNativeSeparators(path)));
    // One button serves all reports; a second one would be added to the status bar without this
    // return.
    if (open_report_ != nullptr)
        return;
    open_report_ = new QPushButton(QCoreApplication::translate("UpgradePcUi", "Open Report"));
    open_report_->setObjectName(QStringLiteral("pbOpenReport"));
    // The status bar becomes the button's parent and deletes it, so open_report_ is a plain
    // pointer that owns nothing.
    statusBar()->addPermanentWidget(open_report_);
    // Reads report_path_ at the click instead of capturing path, which is how the button follows
    // later reports.
    connect(open_report_, &QPushButton::clicked, this, [this] {
        const QString folder = QFileInfo(report_path_).absolutePath();
        if (!folder_opener_.open(folder))
            qCWarning(lcFactory) << "Cannot show the batch report's folder" << folder;
    });
}

void UpgradePcUI::showPackage(const StationPackage& package)
{
    ui_->leLocalFwName->setText(package.name);
    // Bytes first, then megabytes: 3145728 bytes are shown as "3145728 | 3 MB".
    ui_->leFwSize->setText(QString::number(package.size) + " | "
                           + QString::number(package.size / kMegabyte) + " MB");
}

void UpgradePcUI::showFwValidity(bool valid)
{
    if (valid) {
        ui_->lbFwValid->setText(QCoreApplication::translate("UpgradePcUi", "Valid"));
        ui_->lbFwValid->setStyleSheet("background-color:rgb(0, 255, 0)");
    } else {
        ui_->lbFwValid->setText(QCoreApplication::translate("UpgradePcUi", "Invalid"));
        ui_->lbFwValid->setStyleSheet("background-color:red");
    }
}

// The row's key comes from UpgradeStation::connectedRow(), while removal and lookup compute theirs
// with rowKey(); the two have to agree or the row is not found again.
void UpgradePcUI::addOneDeviceToTable(const QString& ip, const QString& uuid, const QString& sn)
{
    table_->addRow(UpgradeStation::connectedRow(ip, uuid, sn));
}

void UpgradePcUI::removeOneDeviceFromTable(const QString& uuid)
{
    table_->removeRow(rowKey(uuid));
}

int UpgradePcUI::tableContains(const QString& uuid)
{
    return table_->find(rowKey(uuid));
}

void UpgradePcUI::onComStateInfoUpdate(const QString& info)
{
    ui_->lbComInfo->setText(info);
}

// A refused start ends here with a warning, and endDownload() is then not called, since it pairs
// only with a start that succeeded.
void UpgradePcUI::on_pbLocalFwUpdate_clicked()
{
    if (!station_->startDownload()) {
        QMessageBox::warning(
            this, QCoreApplication::translate("UpgradePcUi", "Warning"),
            QCoreApplication::translate("UpgradePcUi", "Please try again after upgrading"),
            QMessageBox::Ok);
        return;
    }
    DownloadFileDlg dialog(download_timeout_ms_, this);
    connect(station_.get(), &UpgradeStation::downloadInfo, &dialog,
            &DownloadFileDlg::onDownloadProgressUpdate);
    // Blocks this slot until the dialog closes, but its event loop keeps running, so station
    // signals and progress still arrive.
    dialog.exec();
    // The dialog lives until this function returns, so without this a downloadInfo sent during
    // endDownload() would still reach it.
    disconnect(station_.get(), &UpgradeStation::downloadInfo, &dialog,
               &DownloadFileDlg::onDownloadProgressUpdate);
    station_->endDownload();
}

void UpgradePcUI::on_mfFwUpdate_triggered(bool)
{
    on_pbLocalFwUpdate_clicked();
}

void UpgradePcUI::on_pbQuit_clicked()
{
    close();
}

void UpgradePcUI::on_mfQuit_triggered(bool)
{
    close();
}

void UpgradePcUI::on_mhAbout_triggered(bool)
{
    QMessageBox::information(
        this, QCoreApplication::translate("UpgradePcUi", "Software Version"),
        QCoreApplication::translate("UpgradePcUi", "Current software version: %1")
            .arg(QLatin1String(kStationVersion)),
        QMessageBox::Yes, QMessageBox::Yes);
}

// The flag is only logged: a click on this button selects the serial method whatever it says. The
// label is cleared so that text from an earlier serial session does not reappear.
void UpgradePcUI::on_rbCom_clicked(bool checked)
{
    qCDebug(lcFactory) << "on_rbCom_clicked" << checked;
    station_->useSerialMethod(true);
    ui_->lbComInfo->setVisible(true);
    ui_->lbComInfo->clear();
}

void UpgradePcUI::on_rbUvc_clicked(bool checked)
{
    qCDebug(lcFactory) << "on_rbUvc_clicked" << checked;
    station_->useSerialMethod(false);
    ui_->lbComInfo->setVisible(false);
}
