/*
 * Defines the logging category that the pad code's messages go to.
 */
#include "gamepad/GamepadLog.h"

Q_LOGGING_CATEGORY(lcGamepad, "pravix.gamepad")
