/*
 * Defines the logging category that the control API's messages use.
 */
#include "api/ApiLog.h"

Q_LOGGING_CATEGORY(lcApi, "pravix.api")
