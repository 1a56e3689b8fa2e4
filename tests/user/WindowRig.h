#pragma once

#include "DataTree.h"
#include "TransferHold.h"
#include "comm/GlobalParams.h"
#include "sim/bus/SimUsbBus.h"
#include "sim/camera/SimCamera.h"
#include "sim/camera/SimCameraLink.h"
#include "user/MainUserUi.h"
#include "user/MsgInfoUi.h"
#include "uvc/CameraWorker.h"
#include "uvc/UvcDevices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

// Runs the event loop until pred holds or timeout_ms pass, looking every millisecond. Unlike
// QTest::qWaitFor it never sleeps between looks, so the GUI thread's own timers keep their
// time while a test or a benchmark waits.
inline bool spinUntil(const std::function<bool()>& pred, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (pred() || deadline.hasExpired())
            loop.quit();
    });
    look.start(1);
    if (!pred())
        loop.exec();
    return pred();
}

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

// The speed commands of the AI path and the tracking switches around them, in the order the
// camera took them: "ai <0|1>", "speed <tilt> <pan>".
inline QStringList steering(kalo::pc::SimCamera& camera)
{
    QStringList shown;
    for (const SentFrame& frame : sentFrames(camera)) {
        if (frame.is(3, 0x051))
            shown << QString("ai %1").arg(frame.u8(1));
        else if (frame.is(3, 0x023))
            shown << QString("speed %1 %2").arg(double(frame.f32(5))).arg(double(frame.f32(9)));
    }
    return shown;
}

// The simulated camera standing still at an attitude.
inline void setAttitude(kalo::pc::SimCamera& camera, double x, double y, double z)
{
    kalo::pc::SimCameraState state = camera.state();
    state.attitude[0] = x;
    state.attitude[1] = y;
    state.attitude[2] = z;
    state.speed[0] = state.speed[1] = state.speed[2] = 0;
    state.moving_to_target = false;
    camera.setState(state);
}

inline bool attitudeIs(kalo::pc::SimCamera& camera, int x, int y, int z)
{
    const kalo::pc::SimCameraState state = camera.state();
    return std::lround(state.attitude[0]) == x && std::lround(state.attitude[1]) == y
           && std::lround(state.attitude[2]) == z;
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

    // The links made for camera from now on (at its next plug) stop where hold picks.
    void holdOn(const std::shared_ptr<kalo::pc::SimCamera>& camera,
                std::shared_ptr<TransferHold> hold)
    {
        holds_.insert(camera.get(), std::move(hold));
    }

    MainUserUi::RegistryFactory registry()
    {
        return [this] {
            kalo::pc::UvcDevices::Options options;
            options.add_wait_ms = 0;
            auto link_factory
                = [this](const QUsbDevice::Id& id,
                         kalo::pc::UvcDevice::DevMode) -> std::unique_ptr<kalo::pc::CameraLink> {
                for (const auto& camera : qAsConst(cameras_)) {
                    if (camera->config().usb_id != id)
                        continue;
                    auto link = std::make_unique<kalo::pc::SimCameraLink>(camera);
                    if (const std::shared_ptr<TransferHold> hold = holds_.value(camera.get()))
                        return std::make_unique<HoldingLink>(std::move(link), hold);
                    return link;
                }
                kalo::pc::SimCameraConfig absent;
                absent.faults.unplugged = true;
                return std::make_unique<kalo::pc::SimCameraLink>(
                    std::make_shared<kalo::pc::SimCamera>(absent));
            };
            auto made = std::make_unique<kalo::pc::UvcDevices>(link_factory, options);
            made_ = made.get();
            return made;
        };
    }

    // The registry the window built last; null once the window has gone.
    kalo::pc::UvcDevices* madeRegistry() const { return made_; }

    // Waits until every command the window has given camera so far has run, its frames have
    // gone out and any answer has reached the window: jobs run in order, and answers come
    // back in order.
    bool settle(const std::shared_ptr<kalo::pc::SimCamera>& camera, int timeout_ms = 10000)
    {
        if (!made_)
            return false;
        QPointer<kalo::pc::UvcDevice> dev = made_->getDevByName(nameOf(camera->config()));
        kalo::pc::CameraWorker* worker = made_->worker(dev);
        if (!worker)
            return false;
        QObject context;
        bool answered = false;
        worker->ask(
            &context, [](kalo::pc::UvcDevice&) { return true; },
            [&answered](bool) { answered = true; });
        return spinUntil([&answered] { return answered; }, timeout_ms)
               && spinUntil([&dev] { return !dev || dev->queuedFrames() == 0; }, timeout_ms) && dev;
    }

private:
    kalo::pc::SimUsbBus bus_;
    QList<std::shared_ptr<kalo::pc::SimCamera>> cameras_;
    QHash<const kalo::pc::SimCamera*, std::shared_ptr<TransferHold>> holds_;
    QPointer<kalo::pc::UvcDevices> made_;
};
