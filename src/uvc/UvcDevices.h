#pragma once

#include "usb/QUsbDevice.h"
#include "usb/QUsbInfo.h"
#include "uvc/CameraInitJob.h"
#include "uvc/CameraLink.h"
#include "uvc/CameraLinkProvider.h"
#include "uvc/CameraWorker.h"
#include "uvc/UvcDevice.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace kalo::pc {

// The cameras on the bus, in either personality: one UvcDevice per recognised camera from
// its arrival to its removal, announced through devChanged. Lives on the GUI thread, where
// the monitor's notifications arrive and where a new camera is opened; its settle wait and
// initialisation then run on a worker of its own (CameraInitJob), so cameras that arrive
// together initialise in parallel and the GUI thread never waits for one. A camera is ready
// once its initialisation has ended, successfully or not, and so has that of every camera
// that arrived before it, which keeps the announcements in the order of arrival. Until then
// it is listed but invisible to every look-up, since its worker may be writing its identity.
// A failed camera stays listed and is announced by notifyDevList, as a successful one is by
// devChanged. From then on the windows' commands to a camera run on its CameraWorker, and a
// camera that leaves is destroyed once the job its worker is running has ended.
class UvcDevices : public QUsbInfo
{
    Q_OBJECT
public:
    // Makes the camera link of a new camera object in either personality; the demo and the
    // tests hand out links to simulated cameras through it.
    using LinkFactory
        = std::function<std::unique_ptr<CameraLink>(const QUsbDevice::Id& id, UvcDevice::DevMode)>;

    struct Options
    {
        // Between opening a new camera and initialising it.
        int add_wait_ms = 4500;
        UvcDevice::NetOptions device;
        // A camera that arrives in network mode without a flow of ours having sent it there
        // (see NetModeClaims) is settled by StrandedCameras: served its package again from
        // this store, or rebooted into UVC. Off, such cameras are announced and left as they
        // are, which the station wants: it works with cameras in network mode on purpose.
        bool settle_stranded = false;
        QString firmware_dir;

        // The application's: stranded cameras settled against its firmware store.
        static Options forApplication();
    };

    // A camera in its UVC personality gets the link of the first provider that offers one;
    // one in its network personality needs none.
    UvcDevices(CameraLinkProviders providers, const Options& options, QObject* parent = nullptr);
    UvcDevices(LinkFactory link_factory, const Options& options, QObject* parent = nullptr);
    // Stops every initialisation and every worker still running and waits for them: the
    // initialisations together at most CameraInitJob::kStopWaitMs, then the workers together
    // at most CameraWorker::kStopWaitMs.
    ~UvcDevices() override;

    // The cameras on this machine's bus, through the links the "camera_link" setting allows.
    static std::unique_ptr<UvcDevices> onRealBus();
    static std::unique_ptr<UvcDevices> onRealBus(const Options& options);

    UvcDevices(const UvcDevices&) = delete;
    UvcDevices& operator=(const UvcDevices&) = delete;

    // Opens the camera and starts its initialisation; true when it was opened and its worker
    // started. The camera is announced through devChanged once its initialisation succeeded.
    bool addOneDevice(const QUsbDevice::Id& id, UvcDevice::DevMode mode);
    // A ready camera is unlisted and announced gone at once, and destroyed when its worker
    // has ended. One not yet announced is
    // unlisted at once and its leaving not announced either; while it is still initialising,
    // its worker is stopped and the object destroyed when the worker has ended.
    bool removeOneDevice(const QUsbDevice::Id& id);

    QString getDevVersion(const QString& name);
    UvcDevice* getDevByName(const QString& name);
    UvcDevice* getDevByUuid(QByteArray& uuid);
    bool containDev(QByteArray& uuid);
    void notifyDevList();

    // The ready cameras, in order of arrival.
    QList<UvcDevice*> cameras() const;
    bool isReady(const UvcDevice* dev) const;
    // The worker of a ready camera; null for any other.
    CameraWorker* worker(const UvcDevice* dev) const;
    // Initialisations still running, of listed cameras and of cameras already gone.
    int initsRunning() const { return jobs_.size(); }
    // Workers of cameras already gone whose last job is still running.
    int departuresPending() const { return leaving_.size(); }

    // Listed cameras whose initialisation has not ended, or whose announcement waits for a
    // camera that arrived before them.
    int startingUp() const { return devices_.size() - cameras().size(); }

signals:
    void devChanged(QByteArray uuid, bool flag);
    // Whenever startingUp() changes, after the announcements that changed it.
    void startingUpChanged(int count);

public slots:
    void onDevInserted(const QUsbDevice::Id& id);
    void onDevRemoved(const QUsbDevice::Id& id);

private:
    void start();
    std::unique_ptr<CameraLink> makeLink(const QUsbDevice::Id& id, UvcDevice::DevMode mode);
    void onInitEnded(CameraInitJob* job);
    void onWorkerEnded(CameraWorker* worker);
    void announceInOrder();
    void settleIfStranded(UvcDevice* dev, CameraWorker* worker);
    void stopInits();
    void stopWorkers();
    void reportStartingUp();

    // Every listed camera, ready or still initialising, in order of arrival.
    QList<UvcDevice*> devices_;
    // The job of every camera whose initialisation is still running, listed or gone. GUI
    // thread only, like everything here.
    QHash<const UvcDevice*, CameraInitJob*> jobs_;
    // Listed cameras whose initialisation has ended, held back until every camera that
    // arrived before them has ended too; not ready until then.
    QHash<const UvcDevice*, CameraInitJob::Outcome> held_;
    // The worker of every listed camera whose initialisation has ended.
    QHash<const UvcDevice*, CameraWorker*> workers_;
    // Workers of cameras gone from the list, each ending its last job; the camera object is
    // destroyed with its worker.
    QList<CameraWorker*> leaving_;
    CameraLinkProviders providers_;
    LinkFactory link_factory_;
    Options options_;
    int reported_starting_up_ = 0;
};

} // namespace kalo::pc
