#include "uvc/CameraModels.h"

namespace kalo::pc {

const QVector<CameraModels::Personality>& CameraModels::personalities()
{
    // The vendor id belongs to its product id: 0x1D6B only ever comes with the UVC product
    // ids and 0x0525 only with the network one.
    static const QVector<Personality> table = {
        {0xFFFE, 0x6E30, UvcDevice::UVC_MODE}, {0xFEF0, 0x6E30, UvcDevice::UVC_MODE},
        {0xFFFE, 0x1D6B, UvcDevice::UVC_MODE}, {0xFEF0, 0x1D6B, UvcDevice::UVC_MODE},
        {0xA4A2, 0x6E30, UvcDevice::NET_MODE}, {0xA4A2, 0x0525, UvcDevice::NET_MODE},
    };
    return table;
}

bool CameraModels::recognise(const QUsbDevice::Id& id, UvcDevice::DevMode& mode)
{
    if (id.dClass != kDeviceClass || id.dSubClass != kDeviceSubClass) {
        return false;
    }
    for (const Personality& p : personalities()) {
        if (p.pid == id.pid && p.vid == id.vid) {
            mode = p.mode;
            return true;
        }
    }
    return false;
}

QString CameraModels::displayName(const QString& serial)
{
    return QStringLiteral("PRAVIX_Kivu_") + serial.toUpper();
}

QString CameraModels::udevRules()
{
    QString text = QStringLiteral(
        "# Lets the logged-in user open the camera (control transfers through libusb) in both of "
        "its\n# USB personalities: the UVC camera and the USB network device used during "
        "maintenance.\n");
    for (const Personality& p : personalities()) {
        text += QStringLiteral("SUBSYSTEM==\"usb\", ATTR{idVendor}==\"%1\", "
                               "ATTR{idProduct}==\"%2\", TAG+=\"uaccess\"\n")
                    .arg(p.vid, 4, 16, QLatin1Char('0'))
                    .arg(p.pid, 4, 16, QLatin1Char('0'));
    }
    return text;
}

} // namespace kalo::pc
