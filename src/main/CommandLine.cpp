#include "main/CommandLine.h"

#include <cstdio>

namespace kalo::pc {

namespace {

// What QGuiApplication and QApplication read from the command line themselves.
const char* const kQtValueOptions[] = {"platform",        "platformpluginpath",
                                       "platformtheme",   "plugin",
                                       "qwindowgeometry", "geometry",
                                       "qwindowtitle",    "title",
                                       "qwindowicon",     "icon",
                                       "display",         "name",
                                       "session",         "style",
                                       "stylesheet",      "qmljsdebugger"};
const char* const kQtFlags[]
    = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

void writeText(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

QString optionLine(const QString& names, const QString& description)
{
    return QStringLiteral("  %1%2\n").arg(names, -16).arg(description);
}

} // namespace

CommandLine::CommandLine(const QString& program, const QString& summary)
    : program_(program)
    , summary_(summary)
{
    // Qt's own options are single-dash words ("-platform offscreen").
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.addOption(QCommandLineOption(QStringList{"h", "help"}));
    parser_.addOption(QCommandLineOption(QStringList{"v", "version"}));
    for (const char* name : kQtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser_.addOption(option);
    }
    for (const char* name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser_.addOption(option);
    }
}

void CommandLine::addFlag(const QString& name, const QString& description)
{
    const QCommandLineOption option(name, description);
    own_options_.append(option);
    parser_.addOption(option);
}

void CommandLine::addSingleInstanceNote()
{
    addNote(QStringLiteral(
        "One instance runs per user: a second start shows the running window and exits with\n"
        "status 0, or 1 when the running instance does not answer."));
}

int CommandLine::process(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!parser_.parse(arguments)) {
        writeText(stderr,
                  QStringLiteral("%1: %2 (see --help)\n").arg(program_, parser_.errorText()));
        return kExitUsage;
    }
    if (parser_.isSet("help")) {
        writeText(stdout, helpText());
        return kExitOk;
    }
    if (parser_.isSet("version")) {
        writeText(stdout, versionText());
        return kExitOk;
    }
    if (!parser_.positionalArguments().isEmpty()) {
        writeText(stderr, QStringLiteral("%1: unexpected argument '%2' (see --help)\n")
                              .arg(program_, parser_.positionalArguments().constFirst()));
        return kExitUsage;
    }
    return kGoOn;
}

QString CommandLine::helpText() const
{
    QString text = QStringLiteral("Usage: %1 [options]\n%2\n\nOptions:\n").arg(program_, summary_);
    text += optionLine(QStringLiteral("-h, --help"), QStringLiteral("Show this help and exit."));
    text += optionLine(QStringLiteral("-v, --version"),
                       QStringLiteral("Show the version and exit."));
    for (const QCommandLineOption& option : own_options_)
        text += optionLine("--" + option.names().constFirst(), option.description());
    for (const QString& note : notes_)
        text += '\n' + note + '\n';
    text += QStringLiteral("\nQt's own options (-platform, -style, ...) are passed on to Qt.\n\n"
                           "Exit status:\n"
                           "  0  the window was closed, or --help or --version was shown\n"
                           "  2  usage error: an unknown option or an unexpected argument\n");
    return text;
}

QString CommandLine::versionText() const
{
    return QStringLiteral("%1 %2\n").arg(program_, QStringLiteral(PRAVIX_VERSION_TEXT));
}

} // namespace kalo::pc
