#pragma once

#include "DataTree.h"

#include "uvc/CameraWorker.h"
#include "uvc/SimRig.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// A UVC camera object as initialisation leaves it, with the worker its commands run on, as
// the registry hands both to a flow.
struct FlowCamera : SimRig
{
    explicit FlowCamera(const QString& ip = QStringLiteral("192.168.89.10"), bool inited = true)
    {
        opened = openInited();
        device->inited_ = inited;
        device->dev_version_ = QStringLiteral("0.1.2.3");
        device->dev_uuid_ = camera->config().unique_id;
        device->dev_ip_ = ip;
        worker = std::make_unique<kalo::pc::CameraWorker>(device.get());
    }

    // The payloads of the frames of one command the camera received, in order.
    QList<QByteArray> payloadsOf(int set, int id) const
    {
        QList<QByteArray> found;
        for (const kalo::pc::ProtocolMsg::FrmPacket& frame : camera->frames()) {
            const int len = frame.len - kalo::pc::ProtocolMsg::kHeaderLen;
            if (frame.cmd_set == set && frame.cmd_id == id)
                found << QByteArray(reinterpret_cast<const char*>(frame.payload),
                                    len > 0 ? len : 0);
        }
        return found;
    }

    bool opened = false;
    // After the camera object, so it stops first.
    std::unique_ptr<kalo::pc::CameraWorker> worker;
};

// A peer that takes connections and never answers: a call to it waits until it is cut
// short or its own time-out ends it.
class SilentPeer : public QTcpServer
{
public:
    SilentPeer()
    {
        listening = listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                socket->setParent(this);
                ++connections;
            }
        });
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

    bool listening = false;
    int connections = 0;
};
