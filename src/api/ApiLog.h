#pragma once

#include <QLoggingCategory>

// "pravix.api": lets the logger's rules switch the control API's messages apart from the others'.
Q_DECLARE_LOGGING_CATEGORY(lcApi)
