#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QTimer;

// The round joystick that steers the gimbal by speed: a knob follows the pointer inside a
// circle, and while a button is held the pad reports its sector and a speed pair at the press
// and every 100 ms after.
class DirectionHandler : public QWidget
{
    Q_OBJECT
public:
    explicit DirectionHandler(QWidget* parent = nullptr);
    ~DirectionHandler() override;

    int getKeyNum();
    void calCtrlRef();
    double pointDis(int x1, int y1, int x2, int y2);

    // The sector 0..7 of a knob direction given in the pad's degrees (atan2 scaled by
    // 57.296, y downwards); exact sector boundaries go to the even, straight directions.
    static int calKeyNum(double angle_deg);

signals:
    void keyNumchanged(int num);
    void ctrlRef(double y, double z, bool first_press);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void nameForScreenReaders();
    void updateKnob();

    const QString key_names_[9];
    const QPixmap pad_image_;
    const QPixmap knob_image_;
    int pos_x_;
    int pos_y_;
    int knob_x_ = 0;
    int knob_y_ = 0;
    double ctrl_ratio_ = 0.0;
    bool pressed_ = false;
    bool first_press_ = false;
    QTimer* timer_;
};
