#pragma once

#include <QObject>

class QSocketNotifier;

namespace kalo::pc {

// Turns SIGINT and SIGTERM into a clean end of the event loop, so a logout or Ctrl-C runs
// the same tear-down as closing the window and the configuration is saved.
class QuitOnSignal : public QObject
{
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent);
    ~QuitOnSignal() override;

private:
    void onSignalReadable();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kalo::pc
