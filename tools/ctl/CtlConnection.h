#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The tool's exchanges with the running application's control API on 127.0.0.1, each
// bounded: connecting, the answer, the event stream's opening.
class CtlConnection
{
public:
    static constexpr int kConnectTimeoutMs = 2000;
    // Storing a preset reads the camera's position first; a move answers at once.
    static constexpr int kAnswerTimeoutMs = 10000;
    static constexpr int kMaxAnswerBytes = 1024 * 1024;

    struct Answer
    {
        enum class Outcome {
            // An HTTP answer came; see status and body.
            Answered,
            // Nothing took the connection: no instance runs on that port.
            NoConnection,
            // Connected, but no complete answer came.
            Broken,
        };
        Outcome outcome = Outcome::NoConnection;
        int status = 0;
        QByteArray body;
        QString error;
    };

    CtlConnection(quint16 port, const QByteArray& token);

    // One request; runs an event loop until it is answered or has failed.
    Answer request(const QByteArray& method, const QString& path, const QByteArray& body) const;

    enum class StreamEnd { Closed, CountReached, NotOpened };
    // Opens the event stream and hands each message to on_event until the application
    // closes it or `count` messages came (count 0: no limit). NotOpened, with the reason in
    // `error`, when the stream was not open within the connect time-out or was refused.
    StreamEnd streamEvents(int count, const std::function<void(const QByteArray&)>& on_event,
                           QString* error) const;

private:
    quint16 port_;
    QByteArray token_;
};
