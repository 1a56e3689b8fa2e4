/*
 * Lets the user edit the motion settings and two further switches, with the global settings as the
 * only store behind the widgets. Showing copies the settings into the widgets; an edit of any
 * widget copies all of them back and emits one signal. A flag held while showing keeps the first
 * direction from setting off the second. Texts are set apart from values, so a language change can
 * renew them alone.
 */
#include "user/ControlPage.h"

#include "comm/GlobalParams.h"
#include "user/UserLog.h"

#include <QCheckBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

using kalo::pc::GlobalParams;

namespace {

// Limits of the input boxes. A stored value outside them is shown clamped, a ramp of 3000 ms as
// 2000, and the next edit of any widget stores what is shown.
const int kMinRampMs = 50;
const int kMaxRampMs = 2000;
const int kRampStepMs = 50;
const double kMinSpeed = 1.0;
const double kMaxSpeed = 100.0;

const char* const kStyle = "#ControlPage { background-color: rgb(70, 70, 70); font-size: 15px; }"
                           "QLabel, QCheckBox { color: rgb(255, 255, 255); }";

} // namespace

ControlPage::ControlPage(QWidget* parent)
    : SettingsPage(parent)
    , ramp_(new QCheckBox(this))
    , ramp_ms_label_(new QLabel(this))
    , ramp_ms_(new QSpinBox(this))
    , nudge_(new QCheckBox(this))
    , zoom_scaling_(new QCheckBox(this))
    , max_pan_label_(new QLabel(this))
    , max_pan_(new QDoubleSpinBox(this))
    , max_tilt_label_(new QLabel(this))
    , max_tilt_(new QDoubleSpinBox(this))
    , invert_pan_(new QCheckBox(this))
    , invert_tilt_(new QCheckBox(this))
    , reapply_profiles_(new QCheckBox(this))
    , control_api_(new QCheckBox(this))
{
    // The style sheet selects the page by this name, so the two must change together.
    setObjectName(QStringLiteral("ControlPage"));
    // Without this attribute a QWidget subclass does not paint the background its style sheet asks
    // for.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(kStyle));
    ramp_->setObjectName(QStringLiteral("cbMotionRamp"));
    ramp_ms_->setObjectName(QStringLiteral("sbMotionRampMs"));
    nudge_->setObjectName(QStringLiteral("cbMotionNudge"));
    zoom_scaling_->setObjectName(QStringLiteral("cbMotionZoomScaling"));
    max_pan_->setObjectName(QStringLiteral("sbMaxPanSpeed"));
    max_tilt_->setObjectName(QStringLiteral("sbMaxTiltSpeed"));
    invert_pan_->setObjectName(QStringLiteral("cbInvertPan"));
    invert_tilt_->setObjectName(QStringLiteral("cbInvertTilt"));
    reapply_profiles_->setObjectName(QStringLiteral("cbReapplyProfiles"));
    control_api_->setObjectName(QStringLiteral("cbControlApi"));

    // Ranges come before the first values: a QSpinBox starts with 0 to 99 and would cut a ramp
    // time of 500 down to 99.
    ramp_ms_->setRange(kMinRampMs, kMaxRampMs);
    ramp_ms_->setSingleStep(kRampStepMs);
    for (QDoubleSpinBox* box : {max_pan_, max_tilt_}) {
        box->setRange(kMinSpeed, kMaxSpeed);
        box->setDecimals(1);
        box->setSingleStep(1.0);
    }
    // The buddy ties each label to its box, which also gives the box a name for screen readers.
    ramp_ms_label_->setBuddy(ramp_ms_);
    max_pan_label_->setBuddy(max_pan_);
    max_tilt_label_->setBuddy(max_tilt_);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 15, 20, 15);
    // A label leaves the row number alone and its box then advances it, so the two share a row;
    // check boxes span both columns.
    int row = 0;
    grid->addWidget(ramp_, row++, 0, 1, 2);
    grid->addWidget(ramp_ms_label_, row, 0);
    grid->addWidget(ramp_ms_, row++, 1);
    grid->addWidget(nudge_, row++, 0, 1, 2);
    grid->addWidget(zoom_scaling_, row++, 0, 1, 2);
    grid->addWidget(max_pan_label_, row, 0);
    grid->addWidget(max_pan_, row++, 1);
    grid->addWidget(max_tilt_label_, row, 0);
    grid->addWidget(max_tilt_, row++, 1);
    grid->addWidget(invert_pan_, row++, 0, 1, 2);
    grid->addWidget(invert_tilt_, row++, 0, 1, 2);
    grid->addWidget(reapply_profiles_, row++, 0, 1, 2);
    grid->addWidget(control_api_, row++, 0, 1, 2);

    retranslate();
    showParams();
    // Connected after the first showing, so that building the page stores nothing.
    for (QCheckBox* box :
         {ramp_, nudge_, zoom_scaling_, invert_pan_, invert_tilt_, reapply_profiles_, control_api_})
        connect(box, &QCheckBox::toggled, this, &ControlPage::storeParams);
    // The signal also comes while the user types: entering 1200 stores 120 first, then 1200, while
    // 1 and 12 lie below the minimum and are not reported.
    connect(ramp_ms_, QOverload<int>::of(&QSpinBox::valueChanged), this, &ControlPage::storeParams);
    for (QDoubleSpinBox* box : {max_pan_, max_tilt_})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &ControlPage::storeParams);
    // Last, once the texts that decide the size are set.
    adjustSize();
}

ControlPage::~ControlPage()
{
    if (isVisible())
        close();
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

void ControlPage::showParams()
{
    const GlobalParams& params = GlobalParams::get();
    // Showing is no change of the user's: nothing is stored or announced meanwhile.
    showing_ = true;
    ramp_->setChecked(params.motion_ramp);
    ramp_ms_->setValue(params.motion_ramp_ms);
    // Done here as well, because the handler that follows the ramp switch returns early while the
    // page is being filled.
    ramp_ms_->setEnabled(params.motion_ramp);
    nudge_->setChecked(params.motion_nudge);
    zoom_scaling_->setChecked(params.motion_zoom_scaling);
    max_pan_->setValue(params.max_pan_speed);
    max_tilt_->setValue(params.max_tilt_speed);
    invert_pan_->setChecked(params.invert_pan);
    invert_tilt_->setChecked(params.invert_tilt);
    reapply_profiles_->setChecked(params.reapply_profiles);
    control_api_->setChecked(params.control_api_enabled);
    showing_ = false;
}

// One slot serves every widget and rewrites all ten settings, so a new widget needs a line here
// and one in showParams, or its value is lost or shown stale.
void ControlPage::storeParams()
{
    if (showing_)
        return;
    GlobalParams& params = GlobalParams::get();
    params.motion_ramp = ramp_->isChecked();
    params.motion_ramp_ms = ramp_ms_->value();
    params.motion_nudge = nudge_->isChecked();
    params.motion_zoom_scaling = zoom_scaling_->isChecked();
    params.max_pan_speed = max_pan_->value();
    params.max_tilt_speed = max_tilt_->value();
    params.invert_pan = invert_pan_->isChecked();
    params.invert_tilt = invert_tilt_->isChecked();
    params.reapply_profiles = reapply_profiles_->isChecked();
    params.control_api_enabled = control_api_->isChecked();
    // The ramp time can be edited only while ramping is on; its value is kept and stored either
    // way.
    ramp_ms_->setEnabled(params.motion_ramp);
    emit settingsChanged();
}

// Runs at construction and on each language change, so every visible text belongs here rather than
// in the constructor.
void ControlPage::retranslate()
{
    // Frameless, the page shows no title; screen readers announce it by this one.
    setWindowTitle(tr("Control"));
    ramp_->setText(tr("Smooth start and stop"));
    ramp_ms_label_->setText(tr("Ramp time"));
    ramp_ms_->setSuffix(tr(" ms"));
    nudge_->setText(tr("A short press moves a small step"));
    zoom_scaling_->setText(tr("Slower when zoomed in"));
    max_pan_label_->setText(tr("Maximum pan speed"));
    max_tilt_label_->setText(tr("Maximum tilt speed"));
    invert_pan_->setText(tr("Invert pan"));
    invert_tilt_->setText(tr("Invert tilt"));
    reapply_profiles_->setText(tr("Re-apply camera settings when plugged in"));
    control_api_->setText(tr("Local control API"));
}

void ControlPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    SettingsPage::changeEvent(event);
}
