#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace kalo::pc {

// The checks on the cloud's answer to a package query, shared by the camera's firmware check
// and the downloader so that the check never offers an update the downloader would then
// refuse. The answer comes from outside: every value that ends up in a file name, a URL to
// fetch or a size to trust is checked for type and form before use.
class CloudAnswer
{
public:
    // `body` is the (at most 1024-byte) answer of a query made with `query_info`. On
    // acceptance, and from the point where the package entry was found on, `pkg_info`
    // holds that entry. Logs the first failed check; a refusal the cloud itself reports
    // ("Error reason =") at `refusal_level`, which the firmware check keeps quiet.
    static bool accept(const QByteArray& body, const QJsonObject& query_info, QJsonObject& pkg_info,
                       QtMsgType refusal_level);
};

} // namespace kalo::pc
