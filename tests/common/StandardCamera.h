#pragma once

#include "comm/Util.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QtEndian>

// What the simulated camera of the flow and window tests reports of itself: the product its
// packages are named for, at firmware 0.1.2.3.
inline QJsonObject cameraProductInfo()
{
    return {{"product", "Pravix_kivu_2P"}, {"branch", "OA_E"},     {"platform", "Hi3516DV300"},
            {"status", "release"},         {"version", "0.1.2.3"}, {"seqid", ""}};
}

// The payload of the frame that sends the camera onto the network at `ip`.
inline QByteArray switchPayload(const QString& ip)
{
    QByteArray payload(5, '\0');
    qToLittleEndian<quint32>(kalo::pc::Util::verStrToUint(ip), payload.data());
    payload[4] = 3;
    return payload;
}
