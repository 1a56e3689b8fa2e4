/*
 * Defines the logging category that the station's sources write to.
 */
#include "station/StationLog.h"

Q_LOGGING_CATEGORY(lcStation, "pravix.station")
