/*
 * Defines the logging category that the camera code writes to.
 */
#include "uvc/UvcLog.h"

Q_LOGGING_CATEGORY(lcUvc, "pravix.uvc")
