#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>

// A helper process for the network tests (a Python peer, curl, openssl), run while the
// test's event loop keeps our own side of the connection going.
class PeerProcess
{
public:
    PeerProcess() { process_.setProcessChannelMode(QProcess::SeparateChannels); }
    ~PeerProcess() { stop(); }

    // Starts a server that prints "PORT <n>" once listening; 0 if it did not within 10 s.
    quint16 startServer(const QString& program, const QStringList& args)
    {
        process_.start(program, args);
        if (!process_.waitForStarted(5000)) {
            return 0;
        }
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (clock.elapsed() < 10000) {
            if (!process_.waitForReadyRead(200) && process_.state() != QProcess::Running) {
                return 0;
            }
            out += process_.readAllStandardOutput();
            const int at = out.indexOf("PORT ");
            const int eol = out.indexOf('\n', at);
            if (at >= 0 && eol > at) {
                return static_cast<quint16>(out.mid(at + 5, eol - at - 5).trimmed().toUInt());
            }
        }
        return 0;
    }

    // Runs a program to its end, keeping the event loop running; false on time-out.
    bool run(const QString& program, const QStringList& args, int timeout_ms = 60000,
             const QByteArray& input = QByteArray())
    {
        process_.start(program, args);
        if (!process_.waitForStarted(5000)) {
            return false;
        }
        if (!input.isEmpty()) {
            process_.write(input);
        }
        process_.closeWriteChannel();
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&process_, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         &loop, &QEventLoop::quit);
        guard.start(timeout_ms);
        if (process_.state() != QProcess::NotRunning) {
            loop.exec();
        }
        if (process_.state() != QProcess::NotRunning) {
            stop();
            return false;
        }
        return true;
    }

    int exitCode() const { return process_.exitCode(); }
    QByteArray output() { return process_.readAllStandardOutput(); }
    QByteArray errors() { return process_.readAllStandardError(); }

    void stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QProcess process_;
};
