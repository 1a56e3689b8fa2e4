/*
 * Decides whether a cloud reply to a package query may be used. Control narrows from the whole
 * reply to its one package entry: parsing, result code, a packages array of exactly one element,
 * then the form of the entry's fields and their match with the query, and last the release status.
 * The first check that fails ends the walk with a log line and false.
 */
#include "comm/CloudAnswer.h"

#include "comm/CommLog.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <limits>

namespace kalo::pc {

namespace {

bool isString(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).isString();
}

// Sizes travel as JSON numbers; only whole numbers that the progress reports can carry
// are sizes.
bool isSize(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double size = value.toDouble();
    // 0 and 2147483647 pass; 2147483648 and 12.5 are refused.
    return std::isfinite(size) && size >= 0 && size <= std::numeric_limits<int>::max()
           && std::floor(size) == size;
}

bool isFetchableUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool packageEntryValid(const QJsonObject& pkg, const QJsonObject& query)
{
    static const QRegularExpression version_re(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+){3}")));
    static const QRegularExpression md5_re(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{32}")));
    for (const char* key : {"product", "branch", "platform", "url", "md5", "version", "status"}) {
        if (!isString(pkg, key))
            return false;
    }
    if (!isSize(pkg.value("pkgsize")))
        return false;
    // A key missing from the query reads as empty and then matches only an empty field.
    for (const char* key : {"product", "branch", "platform"}) {
        if (pkg.value(QLatin1String(key)).toString() != query.value(QLatin1String(key)).toString())
            return false;
    }
    const QString status = pkg.value("status").toString();
    return version_re.match(pkg.value("version").toString()).hasMatch()
           && (status == "release" || status == "test" || status == "debug")
           && md5_re.match(pkg.value("md5").toString()).hasMatch()
           && isFetchableUrl(pkg.value("url").toString());
}

// Relies on packageEntryValid() having limited offered to three values: a "test" query takes
// release or test, and any wanted value other than "release" and "test", even an empty one, takes
// all three.
bool statusAcceptable(const QString& wanted, const QString& offered)
{
    if (wanted == "release")
        return offered == "release";
    if (wanted == "test")
        return offered != "debug";
    return true;
}

} // namespace

bool CloudAnswer::accept(const QByteArray& body, const QJsonObject& query_info,
                         QJsonObject& pkg_info, QtMsgType refusal_level)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject() || doc.object().isEmpty()) {
        qCCritical(lcComm) << "The response is an invalid json";
        return false;
    }
    const QJsonObject answer = doc.object();
    qCDebug(lcComm) << answer;
    // toInt() gives 0 for a missing or non-numeric code, so the string "200" is refused too.
    if (answer.value("errorcode").toInt() != 200) {
        const QString reason = answer.value("reason").toString();
        if (refusal_level == QtDebugMsg) {
            qCDebug(lcComm) << "Error reason =" << reason;
        } else {
            qCWarning(lcComm) << "Error reason =" << reason;
        }
        return false;
    }
    const QJsonValue packages = answer.value("packages");
    if (!packages.isArray() || packages.toArray().size() != 1) {
        qCCritical(lcComm) << "response json error in key word: packages";
        return false;
    }
    // An element that is no object becomes an empty one and fails the field checks below. The
    // caller's object is overwritten before those checks, so only the return value tells whether
    // it may be used.
    pkg_info = packages.toArray().first().toObject();
    if (!packageEntryValid(pkg_info, query_info)
        || !statusAcceptable(query_info.value("status").toString(),
                             pkg_info.value("status").toString())) {
        qCCritical(lcComm) << "Firmware info error";
        return false;
    }
    return true;
}

} // namespace kalo::pc
