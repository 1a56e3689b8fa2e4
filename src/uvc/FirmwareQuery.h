#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace kalo::pc {

class UvcDevice;

// The cloud's question about one camera, copied from the camera's identity so that it can be
// asked on any thread and outlive the camera object: the question waits for the cloud for
// seconds, during which the camera may leave and its commands must not queue behind it.
class FirmwareQuery
{
public:
    explicit FirmwareQuery(const UvcDevice& dev);

    // The version of the newest package the cloud has for this camera; null when it did not
    // name one.
    QString latestVersion() const;
    // 1 with a newer firmware out, 0 when the camera's is the newest, 2 when the cloud did not
    // answer; msg is the sentence the user is shown.
    int isUpgradeNeeded(QString& msg) const;

private:
    QString url_;
    QJsonObject info_;
    QString version_;
    QByteArray uuid_;
    unsigned connect_timeout_ms_;
    unsigned answer_timeout_ms_;
};

} // namespace kalo::pc
