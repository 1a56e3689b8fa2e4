#pragma once

#include "api/CameraRegistryBackend.h"
#include "api/ControlApiServer.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraLink.h"
#include "sim/camera/SimCameraNetwork.h"
#include "uvc/CameraWorker.h"
#include "uvc/FrameCommands.h"
#include "uvc/UvcDevice.h"
#include "uvc/UvcDevices.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <memory>

// Runs the event loop until pred holds or timeout_ms pass; the API's server lives on this
// thread, so a client waiting here must keep it running.
inline bool spinUntil(const std::function<bool()>& pred, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

struct ApiAnswer
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    QJsonObject json;
};

// Speeds of one tracking-processor speed frame (tilt downwards +, pan rightwards +).
struct SpeedFrame
{
    float tilt = 0;
    float pan = 0;
};

inline bool isCommand(const kalo::pc::ProtocolMsg::FrmPacket& frame,
                      const kalo::pc::FrameCommand& command)
{
    return frame.receiver == command.receiver && frame.cmd_set == command.cmd_set
           && frame.cmd_id == command.cmd_id;
}

inline float payloadFloat(const kalo::pc::ProtocolMsg::FrmPacket& frame, int offset)
{
    const quint32 bits = qFromLittleEndian<quint32>(frame.payload + offset);
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The standard simulated camera on a simulated bus, the real registry over it, the backend
// the application uses and the API's server on a free loopback port.
struct ApiRig
{
    static constexpr const char* kToken = "00112233445566778899aabbccddeeff";
    static constexpr const char* kSerial = "KV2P2312000042";

    ApiRig()
        : camera(std::make_shared<kalo::pc::SimCamera>())
        , sim(camera, bus)
    {
        bus.selectAsDefault();
        options.add_wait_ms = 50;
        options.device.address_wait_ms = 10;
    }
    ~ApiRig()
    {
        server.reset();
        backend.reset();
        registry.reset();
        kalo::pc::UsbBackend::setDefaultFactory({});
    }

    // True once the camera is announced and the server listens.
    bool start()
    {
        registry = std::make_unique<kalo::pc::UvcDevices>(
            [this](const QUsbDevice::Id&, kalo::pc::UvcDevice::DevMode) {
                return std::make_unique<kalo::pc::SimCameraLink>(camera);
            },
            options);
        QSignalSpy announced(registry.get(), &kalo::pc::UvcDevices::devChanged);
        backend = std::make_unique<kalo::pc::CameraRegistryBackend>(registry.get());
        server = std::make_unique<kalo::pc::ControlApiServer>(backend.get(), kToken);
        if (!server->listen(0))
            return false;
        sim.plug();
        return spinUntil([&] { return announced.count() == 1; }, 20000);
    }

    static QByteArray standardHeaders()
    {
        return QByteArray("Host: 127.0.0.1\r\nAuthorization: Bearer ") + kToken + "\r\n";
    }

    // One request on a connection of its own, which the server closes after the answer.
    ApiAnswer call(const QByteArray& method, const QByteArray& path,
                   const QByteArray& body = QByteArray(),
                   const QByteArray& headers = standardHeaders()) const
    {
        QByteArray request
            = method + ' ' + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n";
        if (!body.isNull())
            request += "Content-Type: application/json\r\nContent-Length: "
                       + QByteArray::number(body.size()) + "\r\n";
        request += "\r\n" + body;
        return exchange(request);
    }

    ApiAnswer exchange(const QByteArray& request) const
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->serverPort());
        QByteArray received;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
        bool closed = false;
        QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
        socket.write(request);
        spinUntil([&] { return closed; }, 10000);
        received += socket.readAll();
        ApiAnswer answer;
        const int split = received.indexOf("\r\n\r\n");
        answer.head = received.left(split);
        answer.body = split < 0 ? QByteArray() : received.mid(split + 4);
        const QList<QByteArray> status_line = answer.head.split('\r').value(0).split(' ');
        answer.status = status_line.value(1).toInt();
        answer.json = QJsonDocument::fromJson(answer.body).object();
        return answer;
    }

    // Until every command posted to the camera has gone out: the worker has run its jobs and
    // the camera's thread, which writes one frame per cycle, has written their frames.
    bool settle() const
    {
        return spinUntil(
            [this] {
                const QList<kalo::pc::UvcDevice*> cameras = registry->cameras();
                return cameras.isEmpty()
                       || (registry->worker(cameras.first())->pending() == 0
                           && cameras.first()->queuedFrames() == 0);
            },
            10000);
    }

    QList<SpeedFrame> speedFrames() const
    {
        QList<SpeedFrame> speeds;
        for (const auto& frame : camera->frames()) {
            if (isCommand(frame, kalo::pc::FrameCommands::kAiGimbalSpeed))
                speeds.append({payloadFloat(frame, 5), payloadFloat(frame, 9)});
        }
        return speeds;
    }

    int countFrames(const kalo::pc::FrameCommand& command) const
    {
        int count = 0;
        for (const auto& frame : camera->frames())
            count += isCommand(frame, command) ? 1 : 0;
        return count;
    }

    kalo::pc::SimUsbBus bus;
    std::shared_ptr<kalo::pc::SimCamera> camera;
    kalo::pc::SimCameraNetwork sim;
    kalo::pc::UvcDevices::Options options;
    std::unique_ptr<kalo::pc::UvcDevices> registry;
    std::unique_ptr<kalo::pc::CameraRegistryBackend> backend;
    std::unique_ptr<kalo::pc::ControlApiServer> server;
};
