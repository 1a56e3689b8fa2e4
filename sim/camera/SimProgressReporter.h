#pragma once

#include "sim/camera/SimHttpFetch.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

namespace kalo::pc {

// The camera's progress reports to the PC-side service: posted one after the other, in the
// order made, each on a connection of its own. A report the PC does not take is logged and
// passed over: the camera carries on with its upgrade whatever the PC makes of it.
class SimProgressReporter : public QObject
{
    Q_OBJECT
public:
    // The kinds of report, numbered as they travel.
    enum Type { Start = 0, Progress = 1, Error = 2, Success = 3, Failed = 4 };

    // Answers to a report are a few dozen bytes.
    static constexpr int kMaxAnswerBytes = 4096;

    SimProgressReporter(const SimHttpFetch::Target& target, const QString& path,
                        const QString& uuid, QObject* parent = nullptr);

    // then runs once the report has been answered or has failed.
    void report(Type type, const QString& msg, std::function<void()> then = {});

private:
    struct Report
    {
        Type type = Start;
        QString msg;
        std::function<void()> then;
    };

    void sendNext();

    const SimHttpFetch::Target target_;
    const QByteArray path_;
    const QString uuid_;
    std::deque<Report> queue_;
    bool busy_ = false;
};

} // namespace kalo::pc
