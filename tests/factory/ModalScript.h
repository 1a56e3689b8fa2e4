#pragma once

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

// Modal dialogs and message boxes run their own event loop, so a test acts on them from
// inside it: each step waits for its condition and then acts. When a step never becomes
// ready, every modal widget is closed at the deadline, so a missing dialog fails the test
// instead of hanging it.
class ModalScript : public QObject
{
public:
    struct Step
    {
        QString name;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    ModalScript(std::vector<Step> steps, int timeout_ms)
        : steps_(std::move(steps))
    {
        connect(&poll_, &QTimer::timeout, this, &ModalScript::poll);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, &ModalScript::giveUp);
        poll_.start(10);
        deadline_.start(timeout_ms);
    }

    bool done() const { return next_ >= steps_.size(); }
    // The step that never became ready, for the failure message.
    QString stuckAt() const
    {
        return done() ? QString() : QStringLiteral("stuck at: ") + steps_[next_].name;
    }

private:
    void poll()
    {
        // A step's action may open a modal loop of its own, which polls again from inside.
        if (busy_ || done())
            return;
        if (!steps_[next_].ready())
            return;
        busy_ = true;
        const size_t current = next_++;
        steps_[current].act();
        busy_ = false;
        if (done()) {
            poll_.stop();
            deadline_.stop();
        }
    }

    void giveUp()
    {
        poll_.stop();
        for (int i = 0; i < 8; ++i) {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr)
                break;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    bool busy_ = false;
    QTimer poll_;
    QTimer deadline_;
};
