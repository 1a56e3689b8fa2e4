/*
 * Defines the logging category that the comm code writes to.
 */
#include "comm/CommLog.h"

Q_LOGGING_CATEGORY(lcComm, "pravix.comm")
