#pragma once

#include <QLoggingCategory>

// "pravix.gamepad": lets the logger's rules switch this area's messages apart from the others'.
Q_DECLARE_LOGGING_CATEGORY(lcGamepad)
