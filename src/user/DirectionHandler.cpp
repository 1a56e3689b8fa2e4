#include "user/DirectionHandler.h"

#include "comm/GlobalParams.h"
#include "user/UserLog.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const char* const kPadImage = ":/source/image/icon/btn_kivucam_gim_control.png";
const char* const kKnobImage = ":/source/image/icon/btn_kivucam_gim_slider.png";
const int kFocusPen = 2;

// The pad paints its pictures itself, so it picks the @Nx rendering for the screen's scale
// the way QIcon does; the reader gives the picture the scale its name carries.
QPixmap loadImage(const char* path)
{
    const QString file = qt_findAtNxFile(QString::fromLatin1(path), qApp->devicePixelRatio());
    QPixmap image(file);
    if (image.isNull())
        qCWarning(lcUser) << "Direction pad image missing:" << file;
    return image;
}

// The size a picture covers in the widget's coordinates, whatever its scale.
QSize logicalSize(const QPixmap& image)
{
    return image.size() / image.devicePixelRatio();
}

} // namespace

DirectionHandler::DirectionHandler(QWidget* parent)
    : QWidget(parent)
    , key_names_{QStringLiteral("Left"),    QStringLiteral("UpLeft"),   QStringLiteral("Up"),
                 QStringLiteral("UpRight"), QStringLiteral("Right"),    QStringLiteral("DownRight"),
                 QStringLiteral("Down"),    QStringLiteral("DownLeft"), QStringLiteral("Stop")}
    , pad_image_(loadImage(kPadImage))
    , knob_image_(loadImage(kKnobImage))
    , timer_(new QTimer(this))
{
    if (parent) {
        qCDebug(lcUser) << "Parent geometry:" << parent->geometry();
        // The pad covers its panel; the panel's own offset belongs to the panel's parent.
        setGeometry(parent->rect());
    } else {
        setGeometry(0, 0, 280, 210);
    }
    pos_x_ = width() / 2;
    pos_y_ = height() / 2;
    setFocusPolicy(Qt::TabFocus);
    nameForScreenReaders();
    setAutoFillBackground(true);
    setPalette(QPalette(QColor(Qt::white)));

    connect(timer_, &QTimer::timeout, this, [this] { emit keyNumchanged(getKeyNum()); });
    connect(this, &DirectionHandler::keyNumchanged, this, [this](int num) {
        qCDebug(lcUser).noquote() << "Direction ="
                                  << (num >= 0 && num <= 8 ? key_names_[num]
                                                           : QString::number(num));
        calCtrlRef();
    });
}

DirectionHandler::~DirectionHandler()
{
    qCDebug(lcUser) << "***[" << Q_FUNC_INFO << "]***";
}

// The pad is a picture only; what it is and how to work it without a pointer come in words.
void DirectionHandler::nameForScreenReaders()
{
    setAccessibleName(tr("Direction Pad"));
    setAccessibleDescription(
        tr("Drag the knob to turn the camera. The arrow keys turn it too; Home resets it."));
}

void DirectionHandler::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        nameForScreenReaders();
    QWidget::changeEvent(event);
}

int DirectionHandler::calKeyNum(double angle_deg)
{
    const double a = angle_deg / 22.5 + 8;
    const long sector = std::lrint(a * 0.5) % 8;
    return static_cast<int>(sector < 0 ? sector + 8 : sector);
}

int DirectionHandler::getKeyNum()
{
    const double dx = knob_x_ - width() * 0.5;
    const double dy = knob_y_ - height() * 0.5;
    return calKeyNum(std::atan2(dy, dx) * 57.296);
}

void DirectionHandler::calCtrlRef()
{
    const double dx = knob_x_ - width() * 0.5;
    const double dy = knob_y_ - height() * 0.5;
    const double theta = (dx == 0.0 && dy == 0.0) ? 0.0 : std::atan2(dy, dx);
    const double s = kalo::pc::GlobalParams::get().ctrl_speed_ref;
    emit ctrlRef(std::sin(theta) * ctrl_ratio_ * s, std::cos(theta) * ctrl_ratio_ * s,
                 first_press_);
    first_press_ = false;
}

double DirectionHandler::pointDis(int x1, int y1, int x2, int y2)
{
    const double dx = x1 - x2;
    const double dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

// The knob is worked out from the pointer as soon as the pointer moves, not when the pad
// is next painted: repaints are throttled and skipped for hidden windows, and the reports
// must follow the pointer all the same.
void DirectionHandler::updateKnob()
{
    const int cx = width() / 2;
    const int cy = height() / 2;
    if (!pressed_) {
        pos_x_ = cx;
        pos_y_ = cy;
    }
    int px = pos_x_;
    int py = pos_y_;
    const int radius = static_cast<int>(logicalSize(pad_image_).width() * 0.5);
    const double d = pointDis(px, py, cx, cy);
    if (radius <= 0) {
        // Without the pad image there is no circle to steer in; a press must not move
        // the gimbal at full speed.
        ctrl_ratio_ = 0.0;
        px = cx;
        py = cy;
    } else {
        ctrl_ratio_ = d / radius < 1.0 ? d / radius : 1.0;
        if (d > radius) {
            px = static_cast<int>((px - width() * 0.5) * radius / d + width() * 0.5);
            py = static_cast<int>((py - height() * 0.5) * radius / d + height() * 0.5);
        }
    }
    if (pressed_) {
        knob_x_ = px;
        knob_y_ = py;
    }
}

void DirectionHandler::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.save();
    painter.translate(width() * 0.5, height() * 0.5);
    const int w = logicalSize(pad_image_).width();
    const int h = logicalSize(pad_image_).height();
    painter.drawPixmap(QRect(-(w / 2), -(h / 2), w, h), pad_image_);
    painter.restore();

    const int kx = pressed_ ? knob_x_ : width() / 2;
    const int ky = pressed_ ? knob_y_ : height() / 2;
    const int kw = logicalSize(knob_image_).width();
    const int kh = logicalSize(knob_image_).height();
    painter.drawPixmap(QRect(kx - kw / 2, ky - kh / 2, kw, kh), knob_image_, knob_image_.rect());

    if (hasFocus()) {
        // The pad's ring in the colour the window frames its other focused controls with.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 0, 0), kFocusPen));
        painter.setBrush(Qt::NoBrush);
        const int r = std::min(w, h) / 2 + kFocusPen;
        painter.drawEllipse(QPoint(width() / 2, height() / 2), r, r);
    }
}

void DirectionHandler::mousePressEvent(QMouseEvent* event)
{
    pos_x_ = qRound(event->localPos().x());
    pos_y_ = qRound(event->localPos().y());
    timer_->start(100);
    pressed_ = true;
    first_press_ = true;
    updateKnob();
    // The press reports at once: a tap shorter than the report period still steers.
    emit keyNumchanged(getKeyNum());
    update();
}

void DirectionHandler::mouseMoveEvent(QMouseEvent* event)
{
    pos_x_ = qRound(event->localPos().x());
    pos_y_ = qRound(event->localPos().y());
    updateKnob();
    // Painting the pad costs more than a mouse event; half the moves are enough to look
    // smooth. The toggle is shared because only one pad can be dragged at a time.
    static bool repaint_toggle = false;
    repaint_toggle = !repaint_toggle;
    if (repaint_toggle)
        update();
}

void DirectionHandler::mouseReleaseEvent(QMouseEvent*)
{
    pos_x_ = width() / 2;
    pos_y_ = height() / 2;
    knob_x_ = pos_x_;
    knob_y_ = pos_y_;
    ctrl_ratio_ = 0.0;
    timer_->stop();
    pressed_ = false;
    emit keyNumchanged(8);
    update();
}
