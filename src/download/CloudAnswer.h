#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace kalo::pc {

// The checks on the cloud's answer to a package query, in the order the downloader applies
// them. The answer comes from outside: every value that ends up in a file name, a URL to
// fetch or a size to trust is checked for type and form before use.
class CloudAnswer
{
public:
    // `body` is the (at most 1024-byte) answer of a query made with `query_info`. On
    // acceptance, and from the point where the package entry was found on, `pkg_info`
    // holds that entry. Logs the first failed check.
    static bool accept(const QByteArray& body, const QJsonObject& query_info,
                       QJsonObject& pkg_info);
};

} // namespace kalo::pc
