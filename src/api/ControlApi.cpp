/*
 * Turns HTTP-style requests into calls on a ControlApiBackend and its results into status codes
 * with JSON bodies. handle() matches the path and answers the camera list itself, handleCamera()
 * takes the paths below one camera, and handlePreset() those below one preset. For commands, the
 * checks go from route to method to arguments, so an unknown path gives 404 before a wrong method
 * gives 405 or a bad body 400. Whether the camera exists is found out last, by the backend.
 */
#include "api/ControlApi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

#include <cmath>

namespace kalo::pc {

namespace {

using Result = ControlApiBackend::Result;

// Longer serial numbers than any camera has are not looked up at all.
constexpr int kMaxSerialChars = 64;

const QJsonObject kOk{{"ok", true}};

// Lets the synchronous commands and the delayed callbacks share one mapping from result to reply.
struct Answer
{
    int status;
    QJsonObject body;
};

Answer answerOf(Result result)
{
    switch (result) {
    case Result::Ok:
        return {200, kOk};
    case Result::UnknownCamera:
        return {404, ControlApi::error("unknown camera")};
    case Result::Busy:
        return {409, ControlApi::error("the camera takes no commands now (initialising, "
                                       "upgrading or in network mode)")};
    case Result::UnknownPreset:
        return {404, ControlApi::error("no preset is stored under that number")};
    case Result::Refused:
        return {409, ControlApi::error("the preset cannot be stored: the camera's presets are "
                                       "full")};
    case Result::Failed:
        // Leaves the switch for the 502 below, which also covers a value that no case names.
        break;
    }
    return {502, ControlApi::error("the camera did not answer")};
}

// An empty body stands for an empty object, for the commands that take no arguments.
bool parseObject(const QByteArray& body, QJsonObject& out)
{
    if (body.trimmed().isEmpty()) {
        out = {};
        return true;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON that is not an object, such as an array, is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    out = document.object();
    return true;
}

// A finite number within [low, high].
bool numberIn(const QJsonObject& object, const char* key, double low, double high, double& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key and a number written as a string both fail here; no default is put in their
    // place.
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return std::isfinite(out) && out >= low && out <= high;
}

QString fieldError(const char* key, const char* range)
{
    return QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(range));
}

QJsonObject errorText(const QString& text)
{
    return {{"error", text}};
}

} // namespace

ControlApi::ControlApi(ControlApiBackend* backend)
    : backend_(backend)
{
}

QJsonObject ControlApi::error(const char* text)
{
    return {{"error", QLatin1String(text)}};
}

void ControlApi::handle(const Request& request, const Reply& reply)
{
    if (!backend_)
        return;
    if (!request.path.startsWith(QLatin1Char('/'))) {
        reply(404, error("no such route"));
        return;
    }
    // The leading slash is dropped before the split: "/v1/cameras/ABC/move" gives v1, cameras,
    // ABC, move, so the serial number is at index 2 and the command at index 3.
    const QStringList parts = request.path.mid(1).split(QLatin1Char('/'));
    if (parts.size() < 2 || parts.at(0) != QLatin1String("v1")) {
        reply(404, error("no such route"));
        return;
    }
    // Only a plain HTTP request for the stream is answered here, and the reply tells the client
    // how to open it.
    if (parts.size() == 2 && parts.at(1) == QLatin1String("events")) {
        if (request.method != "GET")
            reply(405, error("method not allowed"));
        else
            reply(426, error("the event stream is a WebSocket: send it as the connection's "
                             "first request, with Upgrade: websocket"));
        return;
    }
    if (parts.at(1) != QLatin1String("cameras")) {
        reply(404, error("no such route"));
        return;
    }
    if (parts.size() == 2) {
        if (request.method != "GET") {
            reply(405, error("method not allowed"));
            return;
        }
        QJsonArray list;
        for (const ControlApiBackend::CameraSummary& camera : backend_->cameras()) {
            list.append(QJsonObject{{"serial", camera.serial},
                                    {"name", camera.name},
                                    {"mode", camera.mode},
                                    {"firmware", camera.firmware},
                                    {"selected", camera.selected}});
        }
        reply(200, {{"cameras", list}});
        return;
    }
    handleCamera(request, parts, reply);
}

void ControlApi::handleCamera(const Request& request, const QStringList& parts, const Reply& reply)
{
    const QString& serial = parts.at(2);
    // "/v1/cameras/" splits into three parts with an empty last one, so it ends here and not in
    // the camera list.
    if (serial.isEmpty() || serial.size() > kMaxSerialChars) {
        reply(404, error("unknown camera"));
        return;
    }
    if (parts.size() == 3) {
        if (request.method != "GET") {
            reply(405, error("method not allowed"));
            return;
        }
        // The callback holds its own copy of reply, because the state may arrive after this method
        // has returned and the caller's reference is gone.
        backend_->readState(serial, [reply](Result result, const QJsonObject& state) {
            if (result == Result::Ok)
                reply(200, state);
            else
                reply(answerOf(result).status, answerOf(result).body);
        });
        return;
    }
    // Needs a fifth part, the preset number. "/v1/cameras/ABC/presets" alone has four parts and
    // falls through to the 404 below, since "presets" is not among the commands.
    if (parts.size() > 4 && parts.at(3) == QLatin1String("presets")) {
        handlePreset(request, serial, parts, reply);
        return;
    }
    static const QStringList commands{"move", "stop", "zoom", "reset", "tracking"};
    const QString& command = parts.at(3);
    if (parts.size() != 4 || !commands.contains(command)) {
        reply(404, error("no such route"));
        return;
    }
    if (request.method != "POST") {
        reply(405, error("method not allowed"));
        return;
    }
    // Parsed for each command, so stop and reset also refuse a malformed body although they read
    // nothing from it.
    QJsonObject args;
    if (!parseObject(request.body, args)) {
        reply(400, error("the body is not a JSON object"));
        return;
    }
    Result result = Result::Ok;
    if (command == QLatin1String("move")) {
        double pan = 0;
        double tilt = 0;
        double duration = 0;
        if (!numberIn(args, "pan", -1.0, 1.0, pan)) {
            reply(400, errorText(fieldError("pan", "a number from -1 to 1")));
            return;
        }
        if (!numberIn(args, "tilt", -1.0, 1.0, tilt)) {
            reply(400, errorText(fieldError("tilt", "a number from -1 to 1")));
            return;
        }
        // A fraction such as 1.5 is within the range but differs from its floor, so it is refused;
        // the conversion to int further down therefore loses nothing.
        if (!numberIn(args, "duration_ms", 1, kMaxMoveMs, duration)
            || duration != std::floor(duration)) {
            reply(400, errorText(fieldError("duration_ms", "a whole number from 1 to 2000")));
            return;
        }
        result = backend_->move(serial, pan, tilt, int(duration));
    } else if (command == QLatin1String("zoom")) {
        double value = 0;
        if (!numberIn(args, "value", kMinZoom, kMaxZoom, value)) {
            reply(400, errorText(fieldError("value", "a number from 1.0 to 2.0")));
            return;
        }
        result = backend_->setZoom(serial, value);
    } else if (command == QLatin1String("tracking")) {
        const QJsonValue on = args.value(QLatin1String("on"));
        if (!on.isBool()) {
            reply(400, errorText(fieldError("on", "true or false")));
            return;
        }
        result = backend_->setTracking(serial, on.toBool());
    } else if (command == QLatin1String("stop")) {
        result = backend_->stop(serial);
    } else {
        // The command was checked against the list above, so "reset" is the only one left.
        result = backend_->resetGimbal(serial);
    }
    const Answer answer = answerOf(result);
    reply(answer.status, answer.body);
}

void ControlApi::handlePreset(const Request& request, const QString& serial,
                              const QStringList& parts, const Reply& reply)
{
    bool numeric = false;
    // Parsed here but judged only after route and method; "abc" leaves numeric false.
    const int number = parts.at(4).toInt(&numeric);
    // Anything but exactly six parts gives an empty action and so a 404, which covers both a
    // missing action and extra parts behind it.
    const QString action = parts.size() == 6 ? parts.at(5) : QString();
    if (action != QLatin1String("recall") && action != QLatin1String("store")) {
        reply(404, error("no such route"));
        return;
    }
    if (request.method != "POST") {
        reply(405, error("method not allowed"));
        return;
    }
    if (!numeric || number < 1 || number > backend_->presetCount()) {
        reply(
            404,
            errorText(
                QStringLiteral("presets are numbered from 1 to %1").arg(backend_->presetCount())));
        return;
    }
    // Neither action takes arguments; the body is parsed just to refuse one that is not an object.
    QJsonObject args;
    if (!parseObject(request.body, args)) {
        reply(400, error("the body is not a JSON object"));
        return;
    }
    if (action == QLatin1String("recall")) {
        // A recall is answered as soon as the backend has accepted it, without waiting for the
        // gimbal to arrive. A store, below, is answered from its callback, because the camera's
        // position has to be read first.
        const Answer answer = answerOf(backend_->recallPreset(serial, number));
        reply(answer.status, answer.body);
        return;
    }
    backend_->storePreset(serial, number, [reply](Result result) {
        const Answer answer = answerOf(result);
        reply(answer.status, answer.body);
    });
}

} // namespace kalo::pc
