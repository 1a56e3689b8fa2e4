#pragma once

#include "StationCameraRig.h"

#include "comm/GlobalParams.h"
#include "sim/serial/SimSerialCamera.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>

#include <memory>

class QTableWidget;
class UpgradePcUI;

// One upgrade station window on the camera rig, with serial cameras on pseudo-terminals.
// Reports reach the station the way a camera sends them, as HTTP posts to its service.
class StationRig : public StationCameraRig
{
public:
    // A switch-to-network frame as the camera received it.
    struct Switch
    {
        uint16_t cmd_id = 0;
        QByteArray payload;
    };

    StationRig() = default;
    ~StationRig();

    // Serial cameras must be added before start(); they are plugged in at once. Given the
    // camera's network side, the camera comes up there when the serial link hands it over.
    std::shared_ptr<kalo::pc::SimSerialCamera>
    addSerialCamera(int index, kalo::pc::SimCameraNetwork* network = nullptr);

    // Builds the station from `parts` as the test left them.
    UpgradePcUI& start();
    void stop();
    UpgradePcUI& station() { return *station_; }
    // Waits until the station's service listens; 0 when it never did.
    quint16 servicePort();

    // A report posted by the camera; true when the service accepted it. The report has been
    // handled by the station when this returns.
    bool postReport(kalo::pc::GlobalParams::UgProgressEnum type, const QString& uuid,
                    const QString& msg);

    QTableWidget* table();
    int rowOf(const kalo::pc::SimCameraConfig& config);
    QString cell(int row, int column);
    QColor resultColour(int row);
    int progress(int row);

    static QList<Switch> switches(const kalo::pc::SimCamera& camera, uint16_t cmd_id);

private:
    QList<std::shared_ptr<kalo::pc::SimSerialCamera>> serial_cameras_;
    std::unique_ptr<UpgradePcUI> station_;
    QNetworkAccessManager network_;
};
