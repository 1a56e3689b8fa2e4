// pravix-kivucam-ctl: the running application's cameras from a shell or a control desk.
#include "CtlCommand.h"
#include "CtlConnection.h"
#include "CtlPrinter.h"
#include "CtlSettings.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoAccess = 3;

void writeOut(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

int fail(int code, const QString& message)
{
    std::fprintf(stderr, "pravix-kivucam-ctl: %s\n", message.toLocal8Bit().constData());
    return code;
}

// The libraries' diagnostics are for the application's log; the tool says what went wrong
// in its own words, one line on standard error.
void dropLibraryMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

int runEvents(const CtlCommand& command, const CtlConnection& connection)
{
    QString error;
    const CtlConnection::StreamEnd end = connection.streamEvents(
        command.eventCount(),
        [](const QByteArray& message) { writeOut(CtlPrinter::eventLine(message) + '\n'); }, &error);
    if (end == CtlConnection::StreamEnd::NotOpened)
        return fail(kExitNoAccess, QStringLiteral("no event stream: %1").arg(error));
    return kExitOk;
}

int runRequest(const CtlCommand& command, const CtlConnection& connection, quint16 port)
{
    const CtlConnection::Answer answer
        = connection.request(command.method(), command.path(), command.body());
    using Outcome = CtlConnection::Answer::Outcome;
    if (answer.outcome == Outcome::NoConnection)
        return fail(kExitNoAccess,
                    QStringLiteral("no running instance answers on 127.0.0.1:%1 (%2)")
                        .arg(port)
                        .arg(answer.error));
    if (answer.outcome == Outcome::Broken)
        return fail(kExitRefused, QStringLiteral("no complete answer: %1").arg(answer.error));
    if (answer.status == 401 || answer.status == 403)
        return fail(kExitNoAccess, QStringLiteral("access refused (%1): %2")
                                       .arg(answer.status)
                                       .arg(CtlPrinter::errorText(answer.body)));
    if (answer.status < 200 || answer.status > 299)
        return fail(kExitRefused, QStringLiteral("%1 failed (%2): %3")
                                      .arg(command.name())
                                      .arg(answer.status)
                                      .arg(CtlPrinter::errorText(answer.body)));
    if (command.json())
        writeOut(answer.body.trimmed() + '\n');
    else if (command.name() == QLatin1String("list"))
        writeOut(CtlPrinter::cameraTable(answer.body).toUtf8());
    else if (command.name() == QLatin1String("status"))
        writeOut(CtlPrinter::stateLines(answer.body).toUtf8());
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(dropLibraryMessages);

    CtlCommand command;
    QString error;
    if (!command.parse(app.arguments().mid(1), &error))
        return fail(kExitUsage, error + QStringLiteral(" (see --help)"));
    if (command.kind() == CtlCommand::Kind::Help) {
        writeOut(CtlCommand::usageText().toLocal8Bit());
        return kExitOk;
    }
    if (command.kind() == CtlCommand::Kind::Version) {
        writeOut(QByteArrayLiteral("pravix-kivucam-ctl " PRAVIX_VERSION_TEXT "\n"));
        return kExitOk;
    }

    const quint16 port = command.port() != 0 ? command.port() : CtlSettings::configuredPort();
    const QString token_file
        = command.tokenFile().isEmpty() ? CtlSettings::defaultTokenFile() : command.tokenFile();
    QByteArray token;
    if (!CtlSettings::readToken(token_file, &token, &error))
        return fail(kExitNoAccess, error);

    const CtlConnection connection(port, token);
    if (command.kind() == CtlCommand::Kind::Events)
        return runEvents(command, connection);
    return runRequest(command, connection, port);
}
