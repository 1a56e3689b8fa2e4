#include "user/UserLog.h"

Q_LOGGING_CATEGORY(lcUser, "pravix.user")
