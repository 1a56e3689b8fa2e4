/*
 * Defines the lcFlows logging category, so flow messages can be filtered as "pravix.flows".
 */
#include "flows/FlowsLog.h"

Q_LOGGING_CATEGORY(lcFlows, "pravix.flows")
