#pragma once

#include "comm/GlobalParams.h"
#include "flows/CameraCall.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace kalo::pc {

class CameraWorker;
class UvcDevice;

// Tells a camera to fetch its package from the PC-side service, on the camera's worker, and
// passes on the reports the cameras post to that service while they upgrade. The reports of
// every camera come through; the dialog that shows them keeps to its own camera's.
class UpgradeRequest : public QObject
{
    Q_OBJECT
public:
    explicit UpgradeRequest(QObject* parent = nullptr);

    // What is said to the camera, on its worker; 0 when the camera took the request.
    using Ask = std::function<int(UvcDevice&)>;

    // False, and nothing asked, without a camera or its worker.
    bool start(UvcDevice* dev, CameraWorker* worker, Ask ask);
    void cancel() { call_.cancel(); }
    bool isRunning() const { return call_.isRunning(); }

signals:
    // The camera took the request, or every attempt failed, or the camera left first.
    void answered(bool accepted);
    void progress(kalo::pc::GlobalParams::UgProgressEnum type, const QString& uuid,
                  const QString& msg);

private:
    CameraCall call_;
};

} // namespace kalo::pc
