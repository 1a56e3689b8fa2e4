/*
 * Decides from the headers whether a control request may proceed. The checks run in the order
 * Host, Origin, bearer token, and the first that fails sets the status, so a wrong Host gives 403
 * even with a valid token.
 */
#include "api/ApiAccess.h"

#include "api/ControlToken.h"

namespace kalo::pc {

namespace {

bool isPort(const QByteArray& text)
{
    // Five digits at most, so toInt() cannot overflow; 99999 still gets as far as the range check
    // and fails there.
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return text.toInt() <= 65535;
}

} // namespace

bool ApiAccess::isLoopbackHost(const QByteArray& host)
{
    QByteArray name = host.toLower();
    // Handled before the split at the first colon, which would cut the IPv6 address itself.
    if (name.startsWith("[::1]")) {
        const QByteArray rest = name.mid(5);
        return rest.isEmpty() || (rest.startsWith(':') && isPort(rest.mid(1)));
    }
    const int colon = name.indexOf(':');
    if (colon >= 0) {
        if (!isPort(name.mid(colon + 1)))
            return false;
        name.truncate(colon);
    }
    return name == "localhost" || name == "127.0.0.1";
}

ApiAccess::Verdict ApiAccess::check(const qhttp::THeaderHash& headers, const QByteArray& token)
{
    // A repeated Host arrives joined with ", " and so is refused as one that names no host.
    if (!isLoopbackHost(headers.value("host").trimmed()))
        return {403, "the Host header must name the loopback interface"};
    // Presence alone refuses the request, even with an empty value.
    if (headers.contains("origin"))
        return {403, "requests from web pages are not accepted"};
    const QByteArray authorization = headers.value("authorization").trimmed();
    const int space = authorization.indexOf(' ');
    if (space < 0 || authorization.left(space).toLower() != "bearer")
        return {401, "a bearer token is required"};
    if (!ControlToken::matches(authorization.mid(space + 1).trimmed(), token))
        return {401, "the token is not valid"};
    return {};
}

} // namespace kalo::pc
