#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace kalo::pc {

class BlockingHttpCall;

// The JSON conventions shared by the calls to the camera and to the cloud.
class CameraHttpJson
{
public:
    // The four header fields of every POST, in the order the camera expects, and the body.
    static void addPostHeaders(BlockingHttpCall& call, const QByteArray& content_type,
                               const QByteArray& body);
    static QByteArray compact(const QJsonObject& object);
    // The body as a JSON object; empty unless it is an object with at least one key.
    static QJsonObject objectOf(const QByteArray& body);
    // Waits for the call and returns its answer's object. Empty, with one log line, when
    // the facility gave up ("Connecting timeout: <op> failed") or the answer is not a
    // non-empty JSON object.
    static QJsonObject answerObject(BlockingHttpCall& call, const char* func, const char* op);
};

} // namespace kalo::pc
