#include "serialport/SerialPortLog.h"

Q_LOGGING_CATEGORY(lcSerialPort, "pravix.serialport")
