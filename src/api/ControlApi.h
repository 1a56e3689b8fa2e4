#pragma once

#include "api/ControlApiBackend.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace kalo::pc {

// The control API's routes and their arguments, over a backend, with nothing of sockets or
// access: the server has checked the caller before a request gets here. Every answer is a
// JSON object; errors are {"error": "..."} with 400 (bad JSON, missing or out-of-range
// fields), 404 (unknown route, camera or preset), 405 (known route, other method), 409 (the
// camera takes no commands now) or 502 (the camera did not answer).
class ControlApi
{
public:
    struct Request
    {
        QByteArray method;
        // The decoded path, without the query.
        QString path;
        QByteArray body;
    };
    using Reply = std::function<void(int status, const QJsonObject& body)>;

    // Longest move the API starts at once; a client steers on by sending the next one.
    static constexpr int kMaxMoveMs = 2000;
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 2.0;

    explicit ControlApi(ControlApiBackend* backend);

    // Calls reply exactly once, at once or when the camera has answered; not at all when the
    // backend is destroyed first.
    void handle(const Request& request, const Reply& reply);

    static QJsonObject error(const char* text);

private:
    void handleCamera(const Request& request, const QStringList& parts, const Reply& reply);
    void handlePreset(const Request& request, const QString& serial, const QStringList& parts,
                      const Reply& reply);

    QPointer<ControlApiBackend> backend_;
};

} // namespace kalo::pc
