#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QThread;

namespace kalo::pc {

class UvcDevice;

// Asks the cloud whether a firmware newer than the camera's is out, on a thread of its own
// with a copy of the camera's identity: the cloud may take seconds to answer, and the
// camera's own commands must not queue behind it on its worker. One check at a time:
// starting another, or cancelling, drops the answer of the one before, so an answer only
// ever concerns the camera it was started for.
class FirmwareCheck : public QObject
{
    Q_OBJECT
public:
    enum Result {
        UP_TO_DATE = 0,
        NEWER = 1,
        NO_ANSWER = 2,
    };
    Q_ENUM(Result)

    // Longer than the query's own bounds; a stop ends its wait at once.
    static constexpr int kStopWaitMs = 5000;

    explicit FirmwareCheck(QObject* parent = nullptr);
    // Stops every check still running and waits for them, at most kStopWaitMs.
    ~FirmwareCheck() override;

    // False, and nothing asked, without a camera.
    bool start(const UvcDevice* dev);
    void cancel();
    bool isRunning() const { return running_ != nullptr; }

signals:
    // result is a Result; info the sentence the user is shown.
    void checked(int result, const QString& info);

private:
    void reap();

    // The check whose answer counts, and those cancelled but not yet ended.
    QThread* running_ = nullptr;
    std::vector<std::unique_ptr<QThread>> threads_;
};

} // namespace kalo::pc
