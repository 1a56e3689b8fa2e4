/*
 * Defines the lcFactory logging category, so factory messages can be filtered as "pravix.factory".
 */
#include "factory/FactoryLog.h"

Q_LOGGING_CATEGORY(lcFactory, "pravix.factory")
