#include "profiles/ProfilesLog.h"

Q_LOGGING_CATEGORY(lcProfiles, "pravix.profiles")
