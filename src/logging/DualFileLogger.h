#pragma once

#include "logging/Logger.h"

class QSettings;

namespace kalo::pc {

class FileLogger;

// Sends every message to two file loggers, each with its own settings, e.g. a complete
// debug log beside a short one of warnings and errors.
class DualFileLogger : public Logger
{
    Q_OBJECT

public:
    DualFileLogger(QSettings* firstSettings, QSettings* secondSettings, int refreshInterval,
                   QObject* parent = nullptr);
    ~DualFileLogger() override;

    void log(QtMsgType type, const QString& message, const QString& file, const QString& function,
             int line) override;
    void clear(bool buffer = true, bool variables = true) override;

private:
    FileLogger* first_logger_;
    FileLogger* second_logger_;
};

} // namespace kalo::pc
