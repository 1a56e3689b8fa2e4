#include "httpserver/HttpServerLog.h"

Q_LOGGING_CATEGORY(lcHttpServer, "pravix.httpserver")
