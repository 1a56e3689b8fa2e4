/*
 * Wraps two maintenance flows in dialogs. The log export is driven by signals: a click starts the
 * flow, its waiting signal puts up a dialog, and its ended signal fills in the outcome, waits for
 * the user and then calls the flow's reboot. The upgrade is one function that goes from dialog to
 * dialog: choose a file, check it, install it, follow the progress. Each dialog run with exec has
 * its own event loop, in which the selection can change or the camera can go, so the camera is
 * held through guarded pointers.
 */
#include "user/ForMoreUi.h"

#include "flows/LogExportFlow.h"
#include "flows/ManualUpgradeFlow.h"
#include "ui_ForMoreUi.h"
#include "user/MsgInfoUi.h"
#include "user/MsgProgressUi.h"
#include "user/PathText.h"
#include "user/UpgradeProgress.h"
#include "user/UserLog.h"
#include "uvc/CameraWorker.h"
#include "uvc/UvcDevice.h"

#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QScreen>
#include <QStandardPaths>
#include <QTreeView>

using kalo::pc::CameraWorker;
using kalo::pc::LogExportFlow;
using kalo::pc::ManualUpgradeFlow;
using kalo::pc::UvcDevice;

// The page's header only forward-declares the flow and so carries its own copy of the wait;
// changing one without the other stops the build here.
static_assert(ForMoreUi::kNetModeWaitMs == LogExportFlow::kNetModeWaitMs);

namespace {

const int kChooserWidth = 960;
const int kChooserHeight = 540;
// As long as the names of the cameras' packages get.
const char* const kLongPackageName = "Pravix_kivu_2P_OA_E_Hi3516DV300_10.10.10.10_release.bin";
const int kNameColumnMargin = 16;

} // namespace

ForMoreUi::ForMoreUi(QWidget* parent)
    : SettingsPage(parent)
    , ui_(std::make_unique<Ui::ForMoreUi>())
    , log_export_(new LogExportFlow(this))
    , manual_upgrade_(new ManualUpgradeFlow(this))
{
    // setupUi also connects the on_pb... slots by object name, so renaming a button in the form or
    // its slot here breaks the click without a compile error.
    ui_->setupUi(this);
    setWindowTitle(tr("More"));
    setWindowIcon(QIcon(QStringLiteral(":/source/image/icon/kivu_icon.ico")));
    connect(log_export_, &LogExportFlow::waiting, this, &ForMoreUi::onExportWaiting);
    connect(log_export_, &LogExportFlow::ended, this, &ForMoreUi::onExportEnded);
    connect(manual_upgrade_, &ManualUpgradeFlow::refused, this, &ForMoreUi::showRefusal);
}

ForMoreUi::~ForMoreUi()
{
    // Closed while ui_ still exists, so that the close and hide events meet a whole page; the
    // members are gone by the time the base destructor runs.
    if (isVisible())
        close();
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

void ForMoreUi::setRegistry(kalo::pc::UvcDevices* registry)
{
    manual_upgrade_->setRegistry(registry);
}

void ForMoreUi::setCurrentUvcDev(UvcDevice* dev, CameraWorker* worker)
{
    cur_uvc_dev_ = dev;
    cur_worker_ = worker;
    // A camera that switched personality comes back as a new object.
    log_export_->offerCamera(dev, worker);
}

void ForMoreUi::on_pbExportLog_clicked()
{
    if (!cur_uvc_dev_) {
        MsgInfoUi(tr("Warning"), tr("Please insert device first!")).exec();
        return;
    }
    if (log_export_->isRunning()) {
        qCInfo(lcUser) << "Log export already running";
        return;
    }
    // Comes after the running check, since dropping the dialog earlier would take away the one
    // that belongs to the export in progress.
    export_dialog_.reset();
    log_export_->start(cur_uvc_dev_, cur_worker_);
}

void ForMoreUi::onExportWaiting(const QString& title, const QString& text)
{
    export_dialog_ = std::make_unique<MsgInfoUi>(title, text);
    export_dialog_->setButtonState(QMessageBox::Yes, false);
    // show, unlike exec, returns to the flow at once. The button stays disabled until
    // onExportEnded enables it.
    export_dialog_->show();
}

void ForMoreUi::onExportEnded(bool saved, const QString& text, const QString& archive_path)
{
    qCInfo(lcUser).noquote() << "Log export ended, saved =" << saved << archive_path;
    // An export can end without having reported a wait, and then there is no dialog yet to show
    // the outcome in.
    if (!export_dialog_)
        export_dialog_ = std::make_unique<MsgInfoUi>(QString(), QString());
    if (saved) {
        export_dialog_->setText(text + QLatin1Char('\n')
                                + tr("Saved to: %1").arg(PathText::makeWrappable(archive_path)));
        export_dialog_->showActionButton(tr("Open Folder"));
        const QString folder = QFileInfo(archive_path).absolutePath();
        // The lambda holds its own copy of the folder, and the connection ends with the dialog, so
        // a later export's button cannot open this one's folder.
        connect(export_dialog_.get(), &MsgInfoUi::actionPressed, this,
                [this, folder] { opener_.open(folder); });
    } else {
        export_dialog_->setText(text);
    }
    export_dialog_->setButtonState(QMessageBox::Yes, true);
    // Blocks until the user closes the outcome; only then does the flow's reboot follow, whether
    // or not an archive was saved.
    export_dialog_->exec();
    export_dialog_.reset();
    log_export_->reboot();
}

void ForMoreUi::showRefusal(const QString& title, const QString& text)
{
    MsgInfoUi(title, text).exec();
}

void ForMoreUi::on_pbFirmwareUpgrade_clicked()
{
    if (!cur_uvc_dev_) {
        MsgInfoUi(tr("No Device Connected"), tr("Please insert device first and try again!"))
            .exec();
        return;
    }
    // Taken before the file dialog, which the camera may not outlive.
    const QJsonObject product_info = cur_uvc_dev_->productInfo();
    const QString path = choosePackage();
    qCInfo(lcUser).noquote() << "path =" << path;
    if (path.isEmpty())
        return;

    // The check and the copy run beside the dialog, which the GUI thread keeps drawing.
    MsgProgressUi checking;
    checking.setTitle(tr("Checking Firmware"));
    checking.setText(tr("Please waiting and keep the device connected!"));
    // Connected before check starts, so that the signal cannot be missed. It closes the dialog as
    // accepted, which is why any other result below counts as the user's cancel.
    connect(manual_upgrade_, &ManualUpgradeFlow::checked, &checking, &QDialog::accept);
    manual_upgrade_->check(path, product_info);
    if (checking.exec() != QDialog::Accepted) {
        qCInfo(lcUser) << "Firmware check canceled";
        manual_upgrade_->cancel();
        return;
    }
    // The dialogs ran their own event loops; the camera may have left meanwhile.
    const QPointer<UvcDevice> dev = cur_uvc_dev_;
    // dev is a local copy, so the uuid given to the progress dialog is that of the camera
    // installed on, even if the selection changes. It may be null here, and the dereference below
    // relies on install returning false then.
    if (!manual_upgrade_->install(dev, cur_worker_))
        return;
    // The camera's reports reach the GUI thread queued, so none can come before this dialog
    // listens.
    UpgradeProgress upgrade(180000, nullptr);
    upgrade.setDevUuid(dev->dev_uuid_);
    connect(manual_upgrade_, &ManualUpgradeFlow::upgradeProgress, &upgrade,
            &UpgradeProgress::onUpgradeProgressUpdate);
    connect(manual_upgrade_, &ManualUpgradeFlow::readingBack, &upgrade,
            &UpgradeProgress::onReadingBack);
    upgrade.exec();
}

// Package names are long and tell one version from another only near their end, which Qt's
// chooser cuts out of its name column (a fixed width of its own, whatever the dialog's size).
QString ForMoreUi::choosePackage()
{
    QFileDialog chooser(nullptr, tr("Choose Firmware"), packageChooserFolder(),
                        QStringLiteral("*.bin"));
    chooser.setFileMode(QFileDialog::ExistingFile);
    // The tree view exists only when Qt draws the chooser itself; a native platform dialog has
    // none, and the widening is skipped.
    if (auto* view = chooser.findChild<QTreeView*>()) {
        const int wanted = view->fontMetrics().horizontalAdvance(QLatin1String(kLongPackageName))
                           + view->iconSize().width() + kNameColumnMargin;
        // Only ever widens: with a name of 420 pixels and an icon of 16, wanted is 420 + 16 + 16 =
        // 452, so a column of 250 grows to 452 and one of 500 stays.
        view->header()->resizeSection(0, qMax(view->header()->sectionSize(0), wanted));
    }
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() : QSize(kChooserWidth, 0);
    // Each side is limited separately: 1920 by 1040 of room gives the full 960 by 540, while 800
    // by 600 gives 800 by 540.
    chooser.resize(qMin(kChooserWidth, room.width()), qMin(kChooserHeight, room.height()));
    // An empty path stands for a cancelled choice, and on_pbFirmwareUpgrade_clicked stops on it.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return QString();
    return chooser.selectedFiles().first();
}

QString ForMoreUi::packageChooserFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt may name a downloads folder that does not exist, so the path alone is not enough.
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}

void ForMoreUi::changeEvent(QEvent* event)
{
    // Only the form's texts need redoing; the dialogs call tr() as they are built and so open in
    // the current language.
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
    QWidget::changeEvent(event);
}
