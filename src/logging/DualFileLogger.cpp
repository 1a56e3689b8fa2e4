#include "DualFileLogger.h"

#include "logging/FileLogger.h"

namespace kalo::pc {

DualFileLogger::DualFileLogger(QSettings* firstSettings, QSettings* secondSettings,
                               int refreshInterval, QObject* parent)
    : Logger(parent)
    , first_logger_(new FileLogger(firstSettings, refreshInterval, this))
    , second_logger_(new FileLogger(secondSettings, refreshInterval, this))
{
}

DualFileLogger::~DualFileLogger()
{
    uninstallMsgHandler();
}

void DualFileLogger::log(QtMsgType type, const QString& message, const QString& file,
                         const QString& function, int line)
{
    first_logger_->log(type, message, file, function, line);
    second_logger_->log(type, message, file, function, line);
}

void DualFileLogger::clear(bool buffer, bool variables)
{
    // Held-back messages are kept per logger, so both calls are needed; the logging variables are
    // shared, and the second call finds them already empty.
    first_logger_->clear(buffer, variables);
    second_logger_->clear(buffer, variables);
}

} // namespace kalo::pc
