#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One invocation of the tool, read from its arguments: the options, and the subcommand as the
// API request it stands for. Reading never touches the network or the disk, so every usage
// error is found before anything is sent.
class CtlCommand
{
public:
    enum class Kind { Help, Version, Request, Events };

    // False with a message in `error` for a usage error.
    bool parse(const QStringList& args, QString* error);

    Kind kind() const { return kind_; }
    // "list", "status", "move", ...
    const QString& name() const { return name_; }
    const QByteArray& method() const { return method_; }
    // Percent-encoded where a serial number is part of it.
    const QString& path() const { return path_; }
    // A JSON object, or empty for a request without a body.
    const QByteArray& body() const { return body_; }

    bool json() const { return json_; }
    // 0 when not given: the port then comes from the settings.
    quint16 port() const { return port_; }
    const QString& tokenFile() const { return token_file_; }
    // How many events to print before leaving; 0 for as many as come.
    int eventCount() const { return event_count_; }

    static QString usageText();

private:
    bool parseOptions(const QStringList& args, QStringList* words, QString* error);
    bool parseWords(const QStringList& words, QString* error);

    Kind kind_ = Kind::Help;
    QString name_;
    QByteArray method_;
    QString path_;
    QByteArray body_;
    bool json_ = false;
    quint16 port_ = 0;
    QString token_file_;
    int event_count_ = 0;
};
