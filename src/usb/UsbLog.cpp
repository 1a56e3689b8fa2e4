/*
 * Defines the logging category that the USB code writes to.
 */
#include "usb/UsbLog.h"

Q_LOGGING_CATEGORY(lcUsb, "pravix.usb")
