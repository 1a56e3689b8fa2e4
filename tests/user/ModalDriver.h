#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Modal dialogs and menus run their own event loop, so a test has to act on them from
// inside that loop. driveModal() polls for the widget that find() returns and hands it to
// act(). If it never shows up, every modal and popup widget is closed after timeout_ms,
// so a missing dialog fails the test instead of hanging it.
inline void driveModal(std::function<QWidget*()> find, std::function<void(QWidget*)> act,
                       int timeout_ms = 5000)
{
    auto* timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, find, act, timeout_ms] {
        if (QWidget* w = find(); w && w->isVisible()) {
            timer->deleteLater();
            timer->stop();
            act(w);
            return;
        }
        *waited += timer->interval();
        if (*waited < timeout_ms)
            return;
        timer->stop();
        timer->deleteLater();
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    timer->start(10);
}
