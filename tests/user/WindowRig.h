#pragma once

#include "comm/GlobalParams.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraLink.h"
#include "user/MainUserUi.h"
#include "user/MsgInfoUi.h"
#include "uvc/UvcDevices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtEndian>

#include <cstring>
#include <memory>

// One vendor frame as the simulated camera received it: command and payload.
struct SentFrame
{
    int cmd_set = 0;
    int cmd_id = 0;
    QByteArray payload;

    bool is(int set, int id) const { return cmd_set == set && cmd_id == id; }
    float f32(int offset) const
    {
        float value = 0;
        const quint32 bits = qFromLittleEndian<quint32>(payload.constData() + offset);
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    int i16(int offset) const { return qFromLittleEndian<qint16>(payload.constData() + offset); }
    int u8(int offset) const { return static_cast<quint8>(payload.at(offset)); }
};

inline QList<SentFrame> sentFrames(kalo::pc::SimCamera& camera)
{
    QList<SentFrame> frames;
    for (const kalo::pc::ProtocolMsg::FrmPacket& frame : camera.frames()) {
        const int payload_len = frame.len - kalo::pc::ProtocolMsg::kHeaderLen;
        frames.append({frame.cmd_set, frame.cmd_id,
                       QByteArray(reinterpret_cast<const char*>(frame.payload),
                                  payload_len > 0 ? payload_len : 0)});
    }
    return frames;
}

// The frames of one command, in the order received.
inline QList<SentFrame> framesOf(kalo::pc::SimCamera& camera, int set, int id)
{
    QList<SentFrame> found;
    for (const SentFrame& frame : sentFrames(camera)) {
        if (frame.is(set, id))
            found.append(frame);
    }
    return found;
}

// The visible window of a type, if one is shown.
template<typename T>
T* shownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<T*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// The top-level window of a type, shown or not.
template<typename T>
T* topLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<T*>(widget))
            return window;
    }
    return nullptr;
}

// The information dialog on screen, if any.
inline MsgInfoUi* shownInfoDialog()
{
    return shownWindow<MsgInfoUi>();
}

// What an information dialog shows.
struct InfoShown
{
    QString title;
    QString text;
    bool yes_enabled = false;
    bool no_shown = false;

    static InfoShown of(MsgInfoUi* dialog)
    {
        return {dialog->findChild<QLabel*>("lbTitle")->text(),
                dialog->findChild<QLabel*>("lbContent")->text(),
                dialog->findChild<QPushButton*>("pbYes")->isEnabled(),
                !dialog->findChild<QPushButton*>("pbNo")->isHidden()};
    }
};

inline void press(MsgInfoUi* dialog, const char* button)
{
    dialog->findChild<QPushButton*>(button)->click();
}

// Answers every information dialog that comes up while it lives with the given button, and
// keeps what each one showed; a flow that should not ask anything leaves the list empty.
class DialogWatcher : public QObject
{
public:
    explicit DialogWatcher(const QString& button)
        : button_(button)
    {
        connect(&poll_, &QTimer::timeout, this, [this] {
            MsgInfoUi* dialog = shownInfoDialog();
            // Disabled: the flow is still working and enables the button when done.
            if (!dialog || !dialog->findChild<QPushButton*>(button_)->isEnabled())
                return;
            shown.append(InfoShown::of(dialog));
            dialog->findChild<QPushButton*>(button_)->click();
        });
        poll_.start(10);
    }

    QList<InfoShown> shown;

private:
    const QString button_;
    QTimer poll_;
};

// Each window test runs in a data tree of its own (see the CMake file): the configuration
// the previous run saved at exit is removed before the parameters are first read, so every
// run starts from the defaults.
inline void startFromDefaultSettings()
{
    QFile::remove(QCoreApplication::applicationDirPath() + "/../config/pravix_macos.ini");
    kalo::pc::GlobalParams& params = kalo::pc::GlobalParams::get();
    // Nothing in a test may reach a real cloud.
    params.fw_query_url.clear();
    // The PC-side service of each settings pane takes a free port.
    params.host_port = 0;
}

inline QString treeDir(const QString& name)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../" + name);
}

// Simulated cameras on a simulated bus, found by the registry the main window builds.
class CameraBus
{
public:
    CameraBus() { bus_.selectAsDefault(); }
    ~CameraBus() { kalo::pc::UsbBackend::setDefaultFactory({}); }

    CameraBus(const CameraBus&) = delete;
    CameraBus& operator=(const CameraBus&) = delete;

    // Camera `index` has its own place on the bus, unique id and serial number.
    static kalo::pc::SimCameraConfig cameraConfig(int index)
    {
        kalo::pc::SimCameraConfig config;
        config.usb_id.port = static_cast<quint8>(3 + index);
        config.unique_id[23] = static_cast<char>(0xA0 + index);
        config.serial_number
            = QStringLiteral("kv2p23120000%1").arg(index, 2, 10, QChar('0')).toLatin1();
        config.device_info = config.device_info.left(8) + config.unique_id;
        return config;
    }
    static QString nameOf(const kalo::pc::SimCameraConfig& config)
    {
        return "PRAVIX_Kivu_" + QString::fromLatin1(config.serial_number).toUpper();
    }

    std::shared_ptr<kalo::pc::SimCamera> add(const kalo::pc::SimCameraConfig& config)
    {
        cameras_.append(std::make_shared<kalo::pc::SimCamera>(config));
        return cameras_.last();
    }
    bool plug(const std::shared_ptr<kalo::pc::SimCamera>& camera)
    {
        return bus_.plug(camera->config().usb_id);
    }
    bool unplug(const std::shared_ptr<kalo::pc::SimCamera>& camera)
    {
        return bus_.unplug(camera->config().usb_id);
    }

    MainUserUi::RegistryFactory registry()
    {
        return [this] {
            kalo::pc::UvcDevices::Options options;
            options.add_wait_ms = 0;
            auto link_factory = [this](const QUsbDevice::Id& id, kalo::pc::UvcDevice::DevMode) {
                for (const auto& camera : qAsConst(cameras_)) {
                    if (camera->config().usb_id == id)
                        return std::make_unique<kalo::pc::SimCameraLink>(camera);
                }
                kalo::pc::SimCameraConfig absent;
                absent.faults.unplugged = true;
                return std::make_unique<kalo::pc::SimCameraLink>(
                    std::make_shared<kalo::pc::SimCamera>(absent));
            };
            return std::make_unique<kalo::pc::UvcDevices>(link_factory, options);
        };
    }

private:
    kalo::pc::SimUsbBus bus_;
    QList<std::shared_ptr<kalo::pc::SimCamera>> cameras_;
};
