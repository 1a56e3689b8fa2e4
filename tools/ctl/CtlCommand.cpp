/*
 * Turns command-line arguments into one request for the local control API, or into a usage error.
 * parse() first separates the options from the remaining words; unless help or the version was
 * asked for, the words are checked against a table of commands and become a method, a path and,
 * for some commands, a JSON body. The first mistake ends the reading with a message in the
 * caller's error string. Members are not reset at the start, so an object serves for one parse,
 * and its request counts only once parse() has returned true.
 */
#include "CtlCommand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>

namespace {

// A finite decimal number; the API judges the range, so its limits live in one place.
bool readNumber(const QString& text, double* out)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

// Both limits are inclusive. Base 10 is fixed, so "0x10" is refused, and a number too large for an
// int fails in toInt() before the range is looked at. On failure, out keeps its old value.
bool readWhole(const QString& text, int low, int high, int* out)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < low || value > high)
        return false;
    *out = value;
    return true;
}

QString cameraPath(const QString& serial)
{
    // Encoding keeps the serial within one path segment: "A/1" becomes "A%2F1" and cannot add a
    // segment of its own. The result is plain ASCII, so fromLatin1() loses nothing.
    return QStringLiteral("/v1/cameras/") + QString::fromLatin1(QUrl::toPercentEncoding(serial));
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The ranges given here for PAN, TILT, MS and VALUE are not checked by parse(): an MS of 5000 goes
// out as it is, for the API to judge. The default of 500 is repeated in parseWords() and has to
// change in both places.
QString CtlCommand::usageText()
{
    return QStringLiteral(
        "Usage: pravix-kivucam-ctl [options] COMMAND [ARGUMENTS]\n"
        "Steers the cameras of the running PRAVIX KivuCam application through its local\n"
        "control API (http://127.0.0.1:PORT/v1/...).\n"
        "\n"
        "Commands:\n"
        "  list                         the cameras: serial, name, mode, firmware, selected\n"
        "  status SERIAL                one camera's state\n"
        "  move SERIAL PAN TILT [MS]    turn at PAN and TILT (-1 to 1; tilt > 0 is down) for\n"
        "                               MS milliseconds (1 to 2000, default 500), then stop\n"
        "  stop SERIAL                  stop turning\n"
        "  zoom SERIAL VALUE            zoom to VALUE (1.0 to 2.0)\n"
        "  preset SERIAL recall|store N go to, or store the position as, preset N\n"
        "  track SERIAL on|off          switch tracking on or off\n"
        "  reset SERIAL                 bring the gimbal back to its home position\n"
        "  events                       print the application's events, one JSON line each\n"
        "\n"
        "Options:\n"
        "  --json             print the API's JSON answer instead of a table or lines\n"
        "  --port PORT        the API's port (default: api_port in the [control] group of\n"
        "                     the settings, else 10087)\n"
        "  --token-file FILE  the access token (default: control_token in the settings\n"
        "                     directory, made by the application at its first start)\n"
        "  --count N          events: leave after N events (default: when the application\n"
        "                     closes the stream)\n"
        "  -h, --help         show this help and exit\n"
        "  -v, --version      show the version and exit\n"
        "\n"
        "Exit status:\n"
        "  0  done\n"
        "  1  the camera or the application refused or failed the command\n"
        "  2  usage error\n"
        "  3  no running instance, or access refused (token missing or not accepted)\n");
}

bool CtlCommand::parse(const QStringList& args, QString* error)
{
    QStringList words;
    if (!parseOptions(args, &words, error))
        return false;
    // Help and version need no command, so leftover words are not looked at: "--help nonsense"
    // succeeds. An unknown option beside --help is still an error, because all options have been
    // read by now.
    if (kind_ == Kind::Help || kind_ == Kind::Version)
        return true;
    return parseWords(words, error);
}

// Walks the arguments once, collecting words and storing option values in the members. An option
// given twice keeps its last value, and options may stand before, between or after the words.
bool CtlCommand::parseOptions(const QStringList& args, QStringList* words, QString* error)
{
    bool help = false;
    bool version = false;
    bool words_only = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Negative numbers ("move CAM -0.5 0") are arguments, not options.
        if (words_only || !arg.startsWith(QLatin1String("-")) || arg.size() == 1
            || arg.at(1).isDigit() || arg.at(1) == QLatin1Char('.')) {
            words->append(arg);
            continue;
        }
        // After a bare "--" everything is a word, so a serial that starts with a dash can be
        // given: "status -- -X1".
        if (arg == QLatin1String("--")) {
            words_only = true;
            continue;
        }
        QString name = arg;
        QString value;
        bool has_value = false;
        const int eq = name.indexOf(QLatin1Char('='));
        // Splits at the first "=": "--token-file=a=b" gives the value "a=b". With "--port=" the
        // value is empty but present, so the next argument is not swallowed and the port check
        // reports the mistake. Short options are not split, so "-h=1" ends as an unknown option.
        if (name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            has_value = true;
        }
        if (name == QLatin1String("-h") || name == QLatin1String("--help")
            || name == QLatin1String("-v") || name == QLatin1String("--version")
            || name == QLatin1String("--json")) {
            if (has_value) {
                *error = QStringLiteral("option %1 takes no value").arg(name);
                return false;
            }
            // Flags are gathered instead of returning at once, so that a mistake later in the line
            // is still reported.
            help = help || name == QLatin1String("-h") || name == QLatin1String("--help");
            version = version || name == QLatin1String("-v") || name == QLatin1String("--version");
            json_ = json_ || name == QLatin1String("--json");
            continue;
        }
        if (name != QLatin1String("--port") && name != QLatin1String("--token-file")
            && name != QLatin1String("--count")) {
            *error = QStringLiteral("unknown option %1").arg(name);
            return false;
        }
        if (!has_value) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("option %1 needs a value").arg(name);
                return false;
            }
            // The next argument is taken whatever it looks like, even with a leading dash, and the
            // increment keeps the loop from reading it again.
            value = args.at(++i);
        }
        int number = 0;
        if (name == QLatin1String("--port")) {
            // The lower limit of 1 keeps 0 free to mean that no port was given; the upper one
            // makes the value fit the 16 bits of port_.
            if (!readWhole(value, 1, 65535, &number)) {
                *error = QStringLiteral("--port takes a port number from 1 to 65535");
                return false;
            }
            port_ = static_cast<quint16>(number);
        } else if (name == QLatin1String("--count")) {
            if (!readWhole(value, 1, 1000000, &number)) {
                *error = QStringLiteral("--count takes a number from 1 to 1000000");
                return false;
            }
            event_count_ = number;
        } else if (value.isEmpty()) {
            *error = QStringLiteral("--token-file needs a file name");
            return false;
        } else {
            token_file_ = value;
        }
    }
    // Help wins when both help and version were given. Request is provisional: parseWords()
    // changes it to Events for that command.
    if (help)
        kind_ = Kind::Help;
    else if (version)
        kind_ = Kind::Version;
    else
        kind_ = Kind::Request;
    return true;
}

// Finds the command, checks the number of its arguments, then builds the request step by step: the
// path starts as the camera's and each command adds its own ending.
bool CtlCommand::parseWords(const QStringList& words, QString* error)
{
    if (words.isEmpty()) {
        *error = QStringLiteral("no command given");
        return false;
    }
    name_ = words.constFirst();
    const QStringList rest = words.mid(1);
    // The argument counts leave out the command itself; "move" has 3 to 4 because MS is optional.
    // A command added here without a branch below is sent as a POST to its own name under the
    // camera, without a body.
    struct Shape
    {
        const char* name;
        int min_args;
        int max_args;
        const char* usage;
    };
    static const Shape shapes[] = {
        {"list", 0, 0, "list"},
        {"status", 1, 1, "status SERIAL"},
        {"move", 3, 4, "move SERIAL PAN TILT [MS]"},
        {"stop", 1, 1, "stop SERIAL"},
        {"zoom", 2, 2, "zoom SERIAL VALUE"},
        {"preset", 3, 3, "preset SERIAL recall|store N"},
        {"track", 2, 2, "track SERIAL on|off"},
        {"reset", 1, 1, "reset SERIAL"},
        {"events", 0, 0, "events"},
    };
    const Shape* shape = nullptr;
    for (const Shape& s : shapes)
        if (name_ == QLatin1String(s.name))
            shape = &s;
    if (!shape) {
        *error = QStringLiteral("unknown command %1").arg(name_);
        return false;
    }
    const QString usage = QStringLiteral("usage: %1").arg(QLatin1String(shape->usage));
    // The rest.at() calls below rely on this check, as at() must not be given an index past the
    // end.
    if (rest.size() < shape->min_args || rest.size() > shape->max_args) {
        *error = usage;
        return false;
    }
    // A count above 0 means that the option was given, since parseOptions() does not accept 0.
    if (event_count_ > 0 && name_ != QLatin1String("events")) {
        *error = QStringLiteral("--count is for events only");
        return false;
    }
    if (name_ == QLatin1String("events")) {
        kind_ = Kind::Events;
        method_ = "GET";
        path_ = QStringLiteral("/v1/events");
        return true;
    }
    if (name_ == QLatin1String("list")) {
        method_ = "GET";
        path_ = QStringLiteral("/v1/cameras");
        return true;
    }
    // "list" and "events" have returned by now, and the commands left take at least one argument,
    // so there is a first word. An empty serial would leave the path pointing at no camera.
    const QString& serial = rest.constFirst();
    if (serial.isEmpty()) {
        *error = QStringLiteral("the serial number is empty");
        return false;
    }
    path_ = cameraPath(serial);
    if (name_ == QLatin1String("status")) {
        method_ = "GET";
        return true;
    }
    method_ = "POST";
    if (name_ == QLatin1String("move")) {
        double pan = 0;
        double tilt = 0;
        int duration_ms = 500;
        // The limit on MS merely keeps out absurd values; it is wider than what the help text
        // promises.
        if (!readNumber(rest.at(1), &pan) || !readNumber(rest.at(2), &tilt)
            || (rest.size() == 4 && !readWhole(rest.at(3), 1, 1000000, &duration_ms))) {
            *error = usage + QStringLiteral(" (PAN and TILT numbers, MS a whole number)");
            return false;
        }
        path_ += QStringLiteral("/move");
        // "move CAM -0.5 0" becomes a POST to /v1/cameras/CAM/move with
        // {"duration_ms":500,"pan":-0.5,"tilt":0}.
        body_ = compact({{"pan", pan}, {"tilt", tilt}, {"duration_ms", duration_ms}});
    } else if (name_ == QLatin1String("zoom")) {
        double value = 0;
        if (!readNumber(rest.at(1), &value)) {
            *error = usage + QStringLiteral(" (VALUE a number)");
            return false;
        }
        path_ += QStringLiteral("/zoom");
        body_ = compact({{"value", value}});
    } else if (name_ == QLatin1String("preset")) {
        const QString& action = rest.at(1);
        int number = 0;
        if ((action != QLatin1String("recall") && action != QLatin1String("store"))
            || !readWhole(rest.at(2), 1, 1000, &number)) {
            *error = usage;
            return false;
        }
        // "preset CAM store 2" ends in /presets/2/store and has no body. The ending is filled in
        // before it is joined to path_, because arg() would take the "%2" of an encoded "%2F" in
        // the serial for a place marker.
        path_ += QStringLiteral("/presets/%1/%2").arg(number).arg(action);
    } else if (name_ == QLatin1String("track")) {
        const QString& state = rest.at(1);
        // The words must match exactly, in lower case, so a typing error cannot pass for "off".
        if (state != QLatin1String("on") && state != QLatin1String("off")) {
            *error = usage;
            return false;
        }
        path_ += QStringLiteral("/tracking");
        body_ = compact({{"on", state == QLatin1String("on")}});
    } else {
        // Only "stop" and "reset" get here: their names are the last path segment and they send no
        // body.
        path_ += QLatin1Char('/') + name_;
    }
    return true;
}
