/*
 * Defines the logging category that the network code writes to.
 */
#include "net/NetLog.h"

Q_LOGGING_CATEGORY(lcNet, "pravix.net")
