#pragma once

#include "net/QHttpTypes.h"

#include <QByteArray>

namespace kalo::pc {

// Who may use the control API, decided from a request's head alone. Only programs of this
// machine's user: the Host must name the loopback interface (a page on some web site that
// resolves its own name to 127.0.0.1 still sends that name), no Origin may be present (a
// browser adds one to every cross-site request, so a page cannot reach us even when the
// camera's owner has it open), and the bearer token must match.
class ApiAccess
{
public:
    struct Verdict
    {
        // 0 when the request may proceed, else 401 or 403.
        int status = 0;
        const char* error = "";
    };

    static Verdict check(const qhttp::THeaderHash& headers, const QByteArray& token);

    // localhost, 127.0.0.1 or [::1], each with or without a port.
    static bool isLoopbackHost(const QByteArray& host);
};

} // namespace kalo::pc
