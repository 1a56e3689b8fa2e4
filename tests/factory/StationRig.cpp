/*
 * Runs one station window against simulated cameras and reads its state back through the window's
 * own widgets. Serial cameras are collected first, because start() makes the port lister from that
 * list and hands it to the station through parts. The table helpers and servicePort() go through
 * the window, so they need a started station. Reports travel as real HTTP posts to the station's
 * service. stop() destroys the window but leaves the cameras to the rig.
 */
#include "StationRig.h"

#include "factory/UpgradePcUi.h"
#include "httpserver/HttpServer.h"
#include "serialport/SerialPortManagerConfig.h"
#include "sim/camera/SimCameraNetwork.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using kalo::pc::GlobalParams;
using kalo::pc::SimCamera;
using kalo::pc::SimCameraConfig;
using kalo::pc::SimCameraNetwork;
using kalo::pc::SimSerialCamera;

namespace {

constexpr int kReportWaitMs = 10000;
constexpr int kServiceWaitMs = 10000;

} // namespace

StationRig::~StationRig()
{
    // The station goes first, so that it does not see its serial lines vanish and react to that.
    stop();
    for (const auto& camera : qAsConst(serial_cameras_))
        camera->unplug();
}

std::shared_ptr<SimSerialCamera> StationRig::addSerialCamera(int index, SimCameraNetwork* network)
{
    auto camera = std::make_shared<SimSerialCamera>(cameraConfig(index));
    // The lambda keeps the bare pointer, so the network side must live as long as the serial
    // camera can still switch.
    if (network != nullptr)
        camera->setNetworkSwitch(
            [network](const QString& address) { network->switchToNetwork(address); });
    if (!camera->plug())
        return nullptr;
    serial_cameras_.append(camera);
    return camera;
}

UpgradePcUI& StationRig::start()
{
    // The serial thread never looks at this machine's own ports in a test.
    const auto lister = SimSerialCamera::portLister(serial_cameras_);
    // Set anew on every start(), so a serial_setup that a test puts into parts is replaced here.
    parts.serial_setup = [lister](kalo::pc::SerialPortManagerConfig& config) {
        config.list_ports = lister;
        config.handled_sleep_ms = 100;
        config.quiet_sleep_ms = 50;
        config.pass_sleep_ms = 100;
    };
    // On a second start() the new window is built before the old one is destroyed; call stop()
    // between them if the two must not overlap.
    station_ = std::make_unique<UpgradePcUI>(parts);
    return *station_;
}

void StationRig::stop()
{
    station_.reset();
}

quint16 StationRig::servicePort()
{
    // Port 0 means not listening yet. The wait runs the event loop, so the window keeps working
    // meanwhile.
    const auto listening = [this] { return station_->server()->serverPort() != 0; };
    return QTest::qWaitFor(listening, kServiceWaitMs) ? station_->server()->serverPort() : 0;
}

bool StationRig::postReport(GlobalParams::UgProgressEnum type, const QString& uuid,
                            const QString& msg)
{
    const quint16 port = servicePort();
    if (port == 0)
        return false;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QJsonObject body{
        {"cmd", "UpgradeProgress"}, {"type", static_cast<int>(type)}, {"uuid", uuid}, {"msg", msg}};
    QNetworkReply* reply
        = network_.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The reply is delivered through this thread's event loop, so the wait has to run it. After a
    // time-out there is no status, which reads as 0, and the result is false.
    const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, kReportWaitMs);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    // The service raised the report before it answered, so the queued delivery to the
    // station is already waiting in this thread's queue.
    QCoreApplication::processEvents();
    // Two codes must agree: the HTTP status and the errorcode inside the JSON body. A body that is
    // not JSON parses to an empty object, whose errorcode reads as 0.
    return finished && status == 200 && answer.value("errorcode").toInt() == 200;
}

QTableWidget* StationRig::table()
{
    return station_->findChild<QTableWidget*>("twDevUpgradeInfo");
}

int StationRig::rowOf(const SimCameraConfig& config)
{
    QTableWidget* t = table();
    for (int row = 0; row < t->rowCount(); ++row) {
        if (t->item(row, 1) != nullptr && t->item(row, 1)->text() == rowKey(config))
            return row;
    }
    return -1;
}

QString StationRig::cell(int row, int column)
{
    const QTableWidgetItem* item = table()->item(row, column);
    // A missing cell and an empty one both read as an empty string.
    return item != nullptr ? item->text() : QString();
}

QColor StationRig::resultColour(int row)
{
    const QTableWidgetItem* item = table()->item(row, 4);
    return item != nullptr ? item->background().color() : QColor();
}

int StationRig::progress(int row)
{
    const auto* bar = qobject_cast<QProgressBar*>(table()->cellWidget(row, 3));
    // -1 tells a row without a bar from a bar standing at 0.
    return bar != nullptr ? bar->value() : -1;
}

QList<StationRig::Switch> StationRig::switches(const SimCamera& camera, uint16_t cmd_id)
{
    QList<Switch> found;
    for (const auto& frame : camera.frames()) {
        if (frame.cmd_set != 8 || frame.cmd_id != cmd_id)
            continue;
        // The frame's length includes the header: a 7-byte payload has len = kHeaderLen + 7. The
        // bytes are copied, so the result does not depend on the frame list.
        const int len = frame.len - kalo::pc::ProtocolMsg::kHeaderLen;
        found.append({cmd_id, QByteArray(reinterpret_cast<const char*>(frame.payload), len)});
    }
    return found;
}
