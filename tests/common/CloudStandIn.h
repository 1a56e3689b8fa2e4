#pragma once

#include "DataTree.h"

#include "comm/GlobalParams.h"
#include "sim/cloud/SimCloudServer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// The cloud stand-in on loopback, serving the packages put into its directory; the cloud
// query goes to it while it lives.
struct CloudStandIn
{
    CloudStandIn()
        : server(root.path())
    {
        listening = server.listen();
        kalo::pc::GlobalParams::get().fw_query_url = server.queryUrl();
    }
    ~CloudStandIn() { kalo::pc::GlobalParams::get().fw_query_url.clear(); }

    CloudStandIn(const CloudStandIn&) = delete;
    CloudStandIn& operator=(const CloudStandIn&) = delete;

    bool add(const QString& name, const QByteArray& bytes)
    {
        return writeFile(root.filePath(name), bytes);
    }

    QTemporaryDir root;
    kalo::pc::SimCloudServer server;
    bool listening = false;
};
