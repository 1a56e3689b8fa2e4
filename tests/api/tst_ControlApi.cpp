#include "ApiRig.h"
#include "comm/GlobalParams.h"
#include "motion/MotionModel.h"
#include "uvc/UvcDevice.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkRequest>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QWebSocket>
#include <QtTest>

using kalo::pc::GlobalParams;
using kalo::pc::FrameCommands::kAiGimbalSpeed;
using kalo::pc::FrameCommands::kGimbalSpeedPosition;

namespace {

// What a request must have done to the camera.
enum Effect {
    NoEffect,
    SpeedSent,
    PositionFrame,
    TrackingOn,
    ZoomMoved,
    StatusBlockCleared,
};

constexpr uint8_t kSetCur = 0x01;
constexpr uint8_t kTargetSelectSelector = 3;
constexpr uint8_t kStatusSelector = 6;

bool sawBlockSet(const kalo::pc::SimCamera& camera, uint8_t selector)
{
    for (const kalo::pc::SimTransfer& transfer : camera.transfers()) {
        if (transfer.request == kSetCur && transfer.selector == selector)
            return true;
    }
    return false;
}

QByteArray path(const char* tail)
{
    return QByteArray("/v1/cameras/") + ApiRig::kSerial + tail;
}

QByteArray eventRequest(const QByteArray& headers)
{
    return "GET /v1/events HTTP/1.1\r\n" + headers
           + "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

} // namespace

class TestControlApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void contract_data();
    void contract();
    void access_data();
    void access();
    void eventStreamAccess_data();
    void eventStreamAccess();
    void moveStopsByItself();
    void steersThroughTheWindowsModel();
    void stopLeavesTheUsersHold_data();
    void stopLeavesTheUsersHold();
    void busyWhileUpgrading();
    void steersThroughCrowdAndGarbage();
    void eventsOnPlug();
    void presetReachedEvent();
    void independentClient();

private:
    std::unique_ptr<ApiRig> rig_;
};

void TestControlApi::initTestCase()
{
    rig_ = std::make_unique<ApiRig>();
    QVERIFY(rig_->start());
}

void TestControlApi::cleanupTestCase()
{
    rig_.reset();
}

void TestControlApi::contract_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // A field the JSON answer must hold.
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("effect");

    const QByteArray none;
    QTest::newRow("list") << QByteArray("GET") << QByteArray("/v1/cameras") << none << 200
                          << "cameras" << int(NoEffect);
    QTest::newRow("state") << QByteArray("GET") << path("") << none << 200 << "attitude"
                           << int(NoEffect);
    QTest::newRow("state, serial in lower case")
        << QByteArray("GET") << QByteArray("/v1/cameras/kv2p2312000042") << none << 200 << "zoom"
        << int(NoEffect);
    QTest::newRow("unknown camera") << QByteArray("GET") << QByteArray("/v1/cameras/KV000") << none
                                    << 404 << "error" << int(NoEffect);
    QTest::newRow("unknown route")
        << QByteArray("GET") << QByteArray("/v1/lights") << none << 404 << "error" << int(NoEffect);
    QTest::newRow("unknown version") << QByteArray("GET") << QByteArray("/v2/cameras") << none
                                     << 404 << "error" << int(NoEffect);
    QTest::newRow("unknown command") << QByteArray("POST") << path("/fly") << QByteArray("{}")
                                     << 404 << "error" << int(NoEffect);
    QTest::newRow("list by POST") << QByteArray("POST") << QByteArray("/v1/cameras")
                                  << QByteArray("{}") << 405 << "error" << int(NoEffect);
    QTest::newRow("move by GET") << QByteArray("GET") << path("/move") << none << 405 << "error"
                                 << int(NoEffect);
    QTest::newRow("events without upgrade")
        << QByteArray("GET") << QByteArray("/v1/events") << none << 426 << "error" << int(NoEffect);

    QTest::newRow("move") << QByteArray("POST") << path("/move")
                          << QByteArray(R"({"pan": 0.5, "tilt": -0.25, "duration_ms": 100})") << 200
                          << "ok" << int(SpeedSent);
    QTest::newRow("move to an unknown camera")
        << QByteArray("POST") << QByteArray("/v1/cameras/KV000/move")
        << QByteArray(R"({"pan": 0.5, "tilt": 0, "duration_ms": 100})") << 404 << "error"
        << int(NoEffect);
    QTest::newRow("move, pan too far")
        << QByteArray("POST") << path("/move")
        << QByteArray(R"({"pan": 1.5, "tilt": 0, "duration_ms": 100})") << 400 << "error"
        << int(NoEffect);
    QTest::newRow("move, tilt missing")
        << QByteArray("POST") << path("/move") << QByteArray(R"({"pan": 0.5, "duration_ms": 100})")
        << 400 << "error" << int(NoEffect);
    QTest::newRow("move, pan as text")
        << QByteArray("POST") << path("/move")
        << QByteArray(R"({"pan": "0.5", "tilt": 0, "duration_ms": 100})") << 400 << "error"
        << int(NoEffect);
    QTest::newRow("move, no duration")
        << QByteArray("POST") << path("/move") << QByteArray(R"({"pan": 0.5, "tilt": 0})") << 400
        << "error" << int(NoEffect);
    QTest::newRow("move, duration 0") << QByteArray("POST") << path("/move")
                                      << QByteArray(R"({"pan": 0.5, "tilt": 0, "duration_ms": 0})")
                                      << 400 << "error" << int(NoEffect);
    QTest::newRow("move, duration too long")
        << QByteArray("POST") << path("/move")
        << QByteArray(R"({"pan": 0.5, "tilt": 0, "duration_ms": 2001})") << 400 << "error"
        << int(NoEffect);
    QTest::newRow("move, fractional duration")
        << QByteArray("POST") << path("/move")
        << QByteArray(R"({"pan": 0.5, "tilt": 0, "duration_ms": 10.5})") << 400 << "error"
        << int(NoEffect);
    QTest::newRow("move, bad JSON")
        << QByteArray("POST") << path("/move") << QByteArray(R"({"pan": 0.5,)") << 400 << "error"
        << int(NoEffect);
    QTest::newRow("move, array body")
        << QByteArray("POST") << path("/move") << QByteArray("[0.5, 0, 100]") << 400 << "error"
        << int(NoEffect);
    QTest::newRow("move, body too large")
        << QByteArray("POST") << path("/move")
        << QByteArray(R"({"pan": 0.5, "tilt": 0, "duration_ms": 100, "pad": ")")
               + QByteArray(5000, 'x') + "\"}"
        << 413 << "error" << int(NoEffect);
    QTest::newRow("stop") << QByteArray("POST") << path("/stop") << none << 200 << "ok"
                          << int(NoEffect);
    QTest::newRow("zoom") << QByteArray("POST") << path("/zoom") << QByteArray(R"({"value": 1.5})")
                          << 200 << "ok" << int(ZoomMoved);
    QTest::newRow("zoom too far") << QByteArray("POST") << path("/zoom")
                                  << QByteArray(R"({"value": 2.5})") << 400 << "error"
                                  << int(NoEffect);
    QTest::newRow("zoom below 1") << QByteArray("POST") << path("/zoom")
                                  << QByteArray(R"({"value": 0.9})") << 400 << "error"
                                  << int(NoEffect);
    QTest::newRow("zoom without value") << QByteArray("POST") << path("/zoom") << QByteArray("{}")
                                        << 400 << "error" << int(NoEffect);
    QTest::newRow("reset") << QByteArray("POST") << path("/reset") << none << 200 << "ok"
                           << int(StatusBlockCleared);
    QTest::newRow("tracking on") << QByteArray("POST") << path("/tracking")
                                 << QByteArray(R"({"on": true})") << 200 << "ok" << int(TrackingOn);
    QTest::newRow("tracking as a number")
        << QByteArray("POST") << path("/tracking") << QByteArray(R"({"on": 1})") << 400 << "error"
        << int(NoEffect);
    QTest::newRow("store preset 1")
        << QByteArray("POST") << path("/presets/1/store") << none << 200 << "ok" << int(NoEffect);
    QTest::newRow("recall preset 1") << QByteArray("POST") << path("/presets/1/recall") << none
                                     << 200 << "ok" << int(PositionFrame);
    QTest::newRow("recall preset 0") << QByteArray("POST") << path("/presets/0/recall") << none
                                     << 404 << "error" << int(NoEffect);
    QTest::newRow("recall preset 9, never stored")
        << QByteArray("POST") << path("/presets/9/recall") << none << 404 << "error"
        << int(NoEffect);
    QTest::newRow("store preset 10") << QByteArray("POST") << path("/presets/10/store") << none
                                     << 404 << "error" << int(NoEffect);
    QTest::newRow("preset without a number") << QByteArray("POST") << path("/presets/one/recall")
                                             << none << 404 << "error" << int(NoEffect);
    QTest::newRow("recall by GET") << QByteArray("GET") << path("/presets/1/recall") << none << 405
                                   << "error" << int(NoEffect);
}

void TestControlApi::contract()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, field);
    QFETCH(int, effect);

    QVERIFY(spinUntil([&] { return !rig_->backend->cameras().isEmpty(); }, 5000));
    const uint16_t zoom_before = rig_->camera->state().zoom;
    QVERIFY(rig_->settle());
    rig_->camera->clearRecords();
    const ApiAnswer answer = rig_->call(method, target, body);
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.head.contains("Content-Type: application/json"), answer.head.constData());
    QVERIFY2(answer.json.contains(field), answer.body.constData());

    switch (Effect(effect)) {
    case NoEffect:
        // Whatever was posted has reached the camera by the time a later job has.
        QVERIFY(rig_->settle());
        QCOMPARE(rig_->countFrames(kGimbalSpeedPosition), 0);
        QVERIFY(!sawBlockSet(*rig_->camera, kTargetSelectSelector));
        QVERIFY(!sawBlockSet(*rig_->camera, kStatusSelector));
        if (status != 200)
            QCOMPARE(rig_->speedFrames().size(), 0);
        break;
    case SpeedSent:
        QVERIFY(spinUntil([&] { return !rig_->speedFrames().isEmpty(); }, 3000));
        QVERIFY(rig_->speedFrames().first().pan > 0);
        QVERIFY(rig_->speedFrames().first().tilt < 0);
        break;
    case PositionFrame:
        QVERIFY(spinUntil([&] { return rig_->countFrames(kGimbalSpeedPosition) == 1; }, 3000));
        break;
    case TrackingOn:
        QVERIFY(spinUntil([&] { return rig_->camera->state().target_select; }, 3000));
        break;
    case ZoomMoved:
        QVERIFY(spinUntil([&] { return rig_->camera->state().zoom != zoom_before; }, 3000));
        break;
    case StatusBlockCleared:
        QVERIFY(spinUntil([&] { return sawBlockSet(*rig_->camera, kStatusSelector); }, 3000));
        break;
    }
    if (method == "GET" && target == "/v1/cameras") {
        const QJsonObject camera = answer.json.value("cameras").toArray().at(0).toObject();
        QCOMPARE(camera.value("serial").toString(), QString(ApiRig::kSerial));
        QCOMPARE(camera.value("mode").toString(), QStringLiteral("uvc"));
        QCOMPARE(camera.value("firmware").toString(), QStringLiteral("0.1.2.3"));
    }
    // A move of this row must not reach the camera during the next one.
    QCOMPARE(rig_->call("POST", path("/stop")).status, 200);
    QVERIFY(rig_->settle());
}

void TestControlApi::access_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");

    const QByteArray bearer = QByteArray("Authorization: Bearer ") + ApiRig::kToken + "\r\n";
    QTest::newRow("as it should be") << ("Host: 127.0.0.1\r\n" + bearer) << 200;
    QTest::newRow("localhost with port") << ("Host: localhost:10087\r\n" + bearer) << 200;
    QTest::newRow("IPv6 loopback") << ("Host: [::1]:10087\r\n" + bearer) << 200;
    QTest::newRow("scheme in lower case")
        << (QByteArray("Host: LOCALHOST\r\nAuthorization: bearer ") + ApiRig::kToken + "\r\n")
        << 200;
    QTest::newRow("no token") << QByteArray("Host: 127.0.0.1\r\n") << 401;
    QTest::newRow("wrong token") << QByteArray(
        "Host: 127.0.0.1\r\nAuthorization: Bearer 00112233445566778899aabbccddeef0\r\n")
                                 << 401;
    QTest::newRow("token in upper case") << (QByteArray("Host: 127.0.0.1\r\nAuthorization: Bearer ")
                                             + QByteArray(ApiRig::kToken).toUpper() + "\r\n")
                                         << 401;
    QTest::newRow("token cut short")
        << QByteArray("Host: 127.0.0.1\r\nAuthorization: Bearer 0011223344\r\n") << 401;
    QTest::newRow("basic scheme") << (QByteArray("Host: 127.0.0.1\r\nAuthorization: Basic ")
                                      + ApiRig::kToken + "\r\n")
                                  << 401;
    QTest::newRow("foreign host") << ("Host: camera.example\r\n" + bearer) << 403;
    QTest::newRow("loopback-looking name") << ("Host: 127.0.0.1.example\r\n" + bearer) << 403;
    QTest::newRow("port that is no port") << ("Host: localhost:80a\r\n" + bearer) << 403;
    QTest::newRow("no host") << bearer << 403;
    QTest::newRow("from a web page")
        << ("Host: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\n" + bearer) << 403;
}

void TestControlApi::access()
{
    QFETCH(QByteArray, headers);
    QFETCH(int, status);

    QVERIFY(rig_->settle());
    rig_->camera->clearRecords();
    const ApiAnswer answer
        = rig_->call("POST", path("/move"), R"({"pan": 1, "tilt": 0, "duration_ms": 50})", headers);
    QCOMPARE(answer.status, status);
    QVERIFY(answer.json.contains(status == 200 ? "ok" : "error"));
    if (status == 401)
        QVERIFY(answer.head.contains("WWW-Authenticate: Bearer"));
    if (status != 200) {
        QVERIFY(rig_->settle());
        QCOMPARE(rig_->speedFrames().size(), 0);
    }
    QCOMPARE(rig_->call("POST", path("/stop")).status, 200);
    QVERIFY(rig_->settle());
}

void TestControlApi::eventStreamAccess_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("status_line");

    const QByteArray bearer = QByteArray("Authorization: Bearer ") + ApiRig::kToken + "\r\n";
    QTest::newRow("accepted") << ("Host: 127.0.0.1\r\n" + bearer)
                              << QByteArray("HTTP/1.1 101 Switching Protocols");
    QTest::newRow("no token") << QByteArray("Host: 127.0.0.1\r\n")
                              << QByteArray("HTTP/1.1 401 Unauthorized");
    QTest::newRow("foreign host") << ("Host: camera.example\r\n" + bearer)
                                  << QByteArray("HTTP/1.1 403 Forbidden");
    QTest::newRow("from a web page") << ("Host: localhost\r\nOrigin: http://localhost\r\n" + bearer)
                                     << QByteArray("HTTP/1.1 403 Forbidden");
}

void TestControlApi::eventStreamAccess()
{
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, status_line);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, rig_->server->serverPort());
    QByteArray received;
    connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
    socket.write(eventRequest(headers));
    QVERIFY(spinUntil([&] { return received.contains("\r\n\r\n"); }, 5000));
    QVERIFY2(received.startsWith(status_line), received.constData());
}

void TestControlApi::moveStopsByItself()
{
    constexpr int kDurationMs = 300;
    QVERIFY(rig_->settle());
    rig_->camera->clearRecords();
    QElapsedTimer clock;
    clock.start();
    const ApiAnswer answer = rig_->call("POST", path("/move"),
                                        QByteArray(R"({"pan": 1, "tilt": 0, "duration_ms": )")
                                            + QByteArray::number(kDurationMs) + "}");
    QCOMPARE(answer.status, 200);
    QVERIFY(spinUntil(
        [&] {
            const QList<SpeedFrame> speeds = rig_->speedFrames();
            return speeds.size() > 1 && speeds.last().pan == 0 && speeds.last().tilt == 0;
        },
        5000));
    // The stop cannot come before the move's time is up; it comes without another request.
    QVERIFY(clock.elapsed() >= kDurationMs);
    const QList<SpeedFrame> speeds = rig_->speedFrames();
    for (int i = 0; i + 1 < speeds.size(); ++i) {
        QVERIFY(speeds.at(i).pan > 0);
        QCOMPARE(speeds.at(i).tilt, 0.0F);
    }
    // And it stays stopped.
    const int frames = speeds.size();
    QTest::qWait(3 * kalo::pc::MotionModel::kKeepAliveMs);
    QCOMPARE(rig_->speedFrames().size(), frames);
}

// While the window steers the camera, the API's moves go through the window's model, so the
// two inputs share one ramp and one stream of frames instead of sending competing speeds.
void TestControlApi::steersThroughTheWindowsModel()
{
    QList<QPair<double, double>> sent;
    kalo::pc::MotionModel window_model(
        [&](double tilt, double pan) { sent.append(qMakePair(tilt, pan)); });
    rig_->backend->setSharedMotion([&](const kalo::pc::UvcDevice*) { return &window_model; });
    QVERIFY(rig_->settle());
    rig_->camera->clearRecords();
    QCOMPARE(
        rig_->call("POST", path("/move"), R"({"pan": -1, "tilt": 0, "duration_ms": 100})").status,
        200);
    QVERIFY(spinUntil([&] { return !sent.isEmpty() && !window_model.isMoving(); }, 5000));
    QVERIFY(sent.first().second < 0);
    QCOMPARE(sent.last(), qMakePair(0.0, 0.0));
    QVERIFY(rig_->settle());
    QCOMPARE(rig_->speedFrames().size(), 0);
    rig_->backend->setSharedMotion({});
}

void TestControlApi::stopLeavesTheUsersHold_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("input");

    QTest::newRow("nothing else held") << false << int(kalo::pc::MotionInput::Pad);
    QTest::newRow("pad held") << true << int(kalo::pc::MotionInput::Pad);
    QTest::newRow("keys held") << true << int(kalo::pc::MotionInput::Keys);
    QTest::newRow("gamepad held") << true << int(kalo::pc::MotionInput::Gamepad);
}

// The API's stop ends the API's own move; a hold of the user's on the window's model goes on
// (the gimbal keeps the user's tilt), and with none the gimbal stops.
void TestControlApi::stopLeavesTheUsersHold()
{
    QFETCH(bool, held);
    QFETCH(int, input);

    QList<QPair<double, double>> sent;
    kalo::pc::MotionModel window_model(
        [&](double tilt, double pan) { sent.append(qMakePair(tilt, pan)); });
    rig_->backend->setSharedMotion([&](const kalo::pc::UvcDevice*) { return &window_model; });
    // Also when a check fails: the model goes with this function.
    const auto unshare = qScopeGuard([&] {
        rig_->backend->setSharedMotion({});
        window_model.stopAll();
    });
    if (held)
        window_model.hold(kalo::pc::MotionInput(input), 0.0, 1.0);
    QCOMPARE(
        rig_->call("POST", path("/move"), R"({"pan": 1, "tilt": 0, "duration_ms": 2000})").status,
        200);
    QVERIFY(spinUntil([&] { return !sent.isEmpty() && sent.last().second > 0; }, 5000));
    QCOMPARE(rig_->call("POST", path("/stop")).status, 200);
    if (held) {
        QVERIFY(window_model.isMoving());
        QVERIFY(
            spinUntil([&] { return sent.last().second == 0.0 && sent.last().first > 0; }, 5000));
        QVERIFY(window_model.isMoving());
        window_model.release(kalo::pc::MotionInput(input));
    }
    QVERIFY(spinUntil([&] { return !window_model.isMoving(); }, 5000));
    QCOMPARE(sent.last(), qMakePair(0.0, 0.0));
}

void TestControlApi::busyWhileUpgrading()
{
    const QString uuid = QString::fromLatin1(rig_->registry->cameras().at(0)->dev_uuid_);
    QWebSocket events;
    QNetworkRequest request(
        QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/events").arg(rig_->server->serverPort())));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + ApiRig::kToken);
    QStringList received;
    connect(&events, &QWebSocket::textMessageReceived, this,
            [&](const QString& text) { received.append(text); });
    events.open(request);
    QVERIFY(spinUntil([&] { return events.state() == QAbstractSocket::ConnectedState; }, 5000));

    emit GlobalParams::get().devUpgradeProgress(GlobalParams::UgStart, uuid, "start");
    QVERIFY(spinUntil([&] { return !received.isEmpty(); }, 5000));
    const QJsonObject event = QJsonDocument::fromJson(received.first().toUtf8()).object();
    QCOMPARE(event.value("type").toString(), QStringLiteral("upgrade-progress"));
    QCOMPARE(event.value("kind").toString(), QStringLiteral("start"));
    QCOMPARE(event.value("uuid").toString(), uuid);

    const QByteArray move = R"({"pan": 1, "tilt": 0, "duration_ms": 50})";
    QCOMPARE(rig_->call("POST", path("/move"), move).status, 409);
    QCOMPARE(rig_->call("POST", path("/zoom"), R"({"value": 1.2})").status, 409);
    QCOMPARE(rig_->call("GET", path("")).status, 409);
    emit GlobalParams::get().devUpgradeProgress(GlobalParams::UgFailed, uuid, "failed");
    QCOMPARE(rig_->call("POST", path("/move"), move).status, 200);
}

void TestControlApi::steersThroughCrowdAndGarbage()
{
    constexpr int kIdleClients = 200;
    constexpr int kGarbageClients = 20;
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < kIdleClients + kGarbageClients; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, rig_->server->serverPort());
        crowd.push_back(std::move(socket));
    }
    QVERIFY(spinUntil(
        [&] {
            return std::all_of(crowd.begin(), crowd.end(), [](const auto& s) {
                return s->state() == QAbstractSocket::ConnectedState;
            });
        },
        10000));
    static const char kNotHttp[] = "\x00\xff\x16\x03\x01garbage\r\n\r\n";
    // Half a head, a head far too long, bytes that are no HTTP, an event request cut short.
    const QList<QByteArray> garbage{
        "GET /v1/cameras HTTP/1.1\r\nHost: 127.0",
        "GET /v1/cameras HTTP/1.1\r\nX: " + QByteArray(20000, 'a'),
        QByteArray(kNotHttp, sizeof(kNotHttp) - 1),
        "GET /v1/events HTTP/1.1\r\nUpgrade: websocket\r\n",
        "POST /v1/cameras/KV2P2312000042/move HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Length: 99999999\r\n\r\n{",
    };
    for (int i = 0; i < kGarbageClients; ++i)
        crowd[size_t(kIdleClients + i)]->write(garbage.at(i % garbage.size()));

    QVERIFY(rig_->settle());
    rig_->camera->clearRecords();
    const ApiAnswer answer
        = rig_->call("POST", path("/move"), R"({"pan": 0, "tilt": 1, "duration_ms": 100})");
    QCOMPARE(answer.status, 200);
    QVERIFY(spinUntil([&] { return !rig_->speedFrames().isEmpty(); }, 3000));
    QVERIFY(rig_->speedFrames().first().tilt > 0);
    QCOMPARE(rig_->call("GET", "/v1/cameras").status, 200);
    QVERIFY(rig_->server->connectionCount() <= kalo::pc::ControlApiServer::kMaxConnections);
    crowd.clear();
    QVERIFY(spinUntil([&] { return rig_->server->connectionCount() == 0; }, 10000));
}

void TestControlApi::eventsOnPlug()
{
    QWebSocket events;
    QNetworkRequest request(
        QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/events").arg(rig_->server->serverPort())));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + ApiRig::kToken);
    QList<QJsonObject> received;
    connect(&events, &QWebSocket::textMessageReceived, this, [&](const QString& text) {
        received.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    events.open(request);
    QVERIFY(spinUntil([&] { return events.state() == QAbstractSocket::ConnectedState; }, 5000));

    const auto typed = [&](const char* type) {
        return std::count_if(received.begin(), received.end(), [type](const QJsonObject& e) {
            return e.value("type").toString() == QLatin1String(type)
                   && e.value("serial").toString() == QLatin1String(ApiRig::kSerial);
        });
    };
    rig_->sim.unplug();
    QVERIFY(spinUntil([&] { return typed("camera-removed") == 1; }, 10000));
    QCOMPARE(rig_->call("GET", path("")).status, 404);
    rig_->sim.plug();
    QVERIFY(spinUntil([&] { return typed("camera-added") == 1; }, 20000));
    QCOMPARE(
        rig_->call("POST", path("/move"), R"({"pan": 1, "tilt": 0, "duration_ms": 50})").status,
        200);
}

void TestControlApi::presetReachedEvent()
{
    QWebSocket events;
    QNetworkRequest request(
        QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/events").arg(rig_->server->serverPort())));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + ApiRig::kToken);
    QList<QJsonObject> reached;
    connect(&events, &QWebSocket::textMessageReceived, this, [&](const QString& text) {
        const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
        if (event.value("type").toString() == QLatin1String("preset-reached"))
            reached.append(event);
    });
    events.open(request);
    QVERIFY(spinUntil([&] { return events.state() == QAbstractSocket::ConnectedState; }, 5000));

    // The cases before leave the gimbal ramping down; a preset stored while it still moves
    // holds an attitude other than the one read here.
    QVERIFY(spinUntil(
        [&] {
            const kalo::pc::SimCameraState state = rig_->camera->state();
            return !state.moving_to_target && state.speed[0] == 0 && state.speed[1] == 0
                   && state.speed[2] == 0;
        },
        5000));
    QVERIFY(rig_->settle());
    QCOMPARE(rig_->call("POST", path("/presets/2/store")).status, 200);
    const kalo::pc::SimCameraState stored = rig_->camera->state();
    QCOMPARE(
        rig_->call("POST", path("/move"), R"({"pan": 1, "tilt": 1, "duration_ms": 1000})").status,
        200);
    QVERIFY(spinUntil([&] { return !rig_->speedFrames().isEmpty(); }, 3000));
    QCOMPARE(rig_->call("POST", path("/stop")).status, 200);
    QVERIFY(rig_->settle());
    QCOMPARE(rig_->call("POST", path("/presets/2/recall")).status, 200);
    QVERIFY(spinUntil([&] { return !reached.isEmpty(); }, 20000));
    QCOMPARE(reached.first().value("serial").toString(), QString(ApiRig::kSerial));
    QCOMPARE(reached.first().value("number").toInt(), 2);
    const kalo::pc::SimCameraState now = rig_->camera->state();
    for (int axis = 0; axis < 3; ++axis)
        QVERIFY(std::abs(now.attitude[axis] - stored.attitude[axis])
                <= kalo::pc::CameraRegistryBackend::kPresetTolerance);
}

// Python's HTTP client and a WebSocket handshake of its own against the server.
void TestControlApi::independentClient()
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    QProcess client;
    client.start(python, {QFINDTESTDATA("api_client.py"),
                          QString::number(rig_->server->serverPort()), ApiRig::kToken});
    QVERIFY(client.waitForStarted(5000));
    QVERIFY(spinUntil([&] { return client.state() == QProcess::NotRunning; }, 30000));
    QVERIFY2(client.exitCode() == 0, client.readAllStandardError().constData());
    const QJsonObject seen = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    QCOMPARE(seen.value("list_status").toInt(), 200);
    QCOMPARE(seen.value("list_type").toString(), QStringLiteral("application/json"));
    const QJsonArray cameras = seen.value("list").toObject().value("cameras").toArray();
    QCOMPARE(cameras.size(), 1);
    QCOMPARE(cameras.at(0).toObject().value("serial").toString(), QString(ApiRig::kSerial));
    QCOMPARE(seen.value("no_token_status").toInt(), 401);
    QVERIFY(seen.value("no_token").toObject().contains("error"));
    QCOMPARE(seen.value("stream_status").toString(),
             QStringLiteral("HTTP/1.1 101 Switching Protocols"));
    QVERIFY2(seen.value("accept_matches").toBool(), qPrintable(seen.value("head").toString()));
}

QTEST_GUILESS_MAIN(TestControlApi)
#include "tst_ControlApi.moc"
