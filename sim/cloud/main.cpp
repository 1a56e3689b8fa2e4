// The cloud stand-in as a process of its own, for the demo and for trying the downloader
// by hand: pravix-cloud-sim --root DIR --port N [--address A].
#include "cloud/SimCloudServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Answers the camera firmware and PC software query from a directory of packages named "
        "product_branch_platform_version_status.bin (or .dmg) and serves their files.");
    parser.addHelpOption();
    parser.addOption({"root", "Directory of the packages.", "DIR"});
    parser.addOption({"port", "Port to listen on; 0 picks a free one.", "N", "0"});
    parser.addOption({"address", "Address to listen on.", "A", "127.0.0.1"});
    parser.process(app);

    const QString root = parser.value("root");
    bool port_ok = false;
    const uint port = parser.value("port").toUInt(&port_ok);
    const QHostAddress address(parser.value("address"));
    if (root.isEmpty() || !QDir(root).exists() || !port_ok || port > 65535 || address.isNull()) {
        std::fprintf(stderr, "pravix-cloud-sim: needs --root DIR (an existing directory), "
                             "--port N (0..65535) and a valid --address\n");
        return 2;
    }
    kalo::pc::SimCloudServer server(root);
    if (!server.listen(address, static_cast<quint16>(port))) {
        std::fprintf(stderr, "pravix-cloud-sim: cannot listen on %s:%u\n",
                     address.toString().toLocal8Bit().constData(), port);
        return 1;
    }
    // Tests and the demo read these two lines to find the stand-in.
    std::printf("PORT %u\nURL %s\n", server.serverPort(),
                server.queryUrl().toLocal8Bit().constData());
    std::fflush(stdout);
    return app.exec();
}
