/*
 * Fills a blocking HTTP call with a JSON request and turns the reply back into an object.
 * answerObject waits first and only then parses the body through objectOf, so a time-out and an
 * unusable body both reach the caller as an empty object and differ only in the log line.
 */
#include "uvc/CameraHttpJson.h"

#include "uvc/BlockingHttpCall.h"

#include <QJsonDocument>
#include <QMessageLogger>

namespace kalo::pc {

void CameraHttpJson::addPostHeaders(BlockingHttpCall& call, const QByteArray& content_type,
                                    const QByteArray& body)
{
    call.addHeader("Accept", "application/json");
    call.addHeader("Content-Type", content_type);
    call.addHeader("charset", "utf-8");
    // The length counts the bytes of the encoded body, so the body must be final here.
    call.addHeader("content-length", QByteArray::number(body.size()));
    call.setBody(body);
}

QByteArray CameraHttpJson::compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject CameraHttpJson::objectOf(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return {};
    }
    return doc.object();
}

QJsonObject CameraHttpJson::answerObject(BlockingHttpCall& call, const char* func, const char* op)
{
    if (!call.wait()) {
        QMessageLogger(__FILE__, __LINE__, func).warning().noquote()
            << QStringLiteral("Connecting timeout: %1 failed").arg(QLatin1String(op));
        return {};
    }
    const QJsonObject object = objectOf(call.body());
    // An answer of {} parses without error but has no keys, so it is logged like broken JSON.
    if (object.isEmpty()) {
        QMessageLogger(__FILE__, __LINE__, func).critical() << "The response is an invalid json";
    }
    return object;
}

} // namespace kalo::pc
