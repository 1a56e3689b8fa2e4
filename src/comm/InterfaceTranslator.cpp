#include "comm/InterfaceTranslator.h"

#include "comm/AppDirs.h"
#include "comm/CommLog.h"

#include <QCoreApplication>
#include <QDebug>

namespace kalo::pc {

namespace {

QString dataPath(const QString& name)
{
    return AppDirs::sharedDataDir() + QLatin1Char('/') + name;
}

} // namespace

InterfaceTranslator::InterfaceTranslator(QObject* parent)
    : QObject(parent)
{
}

InterfaceTranslator::~InterfaceTranslator()
{
    uninstall();
}

QString InterfaceTranslator::productFile(int language_type)
{
    switch (language_type) {
    case 1:
        return QStringLiteral("language_zh_CN.qm");
    case 2:
        return QStringLiteral("language_zh_HK.qm");
    default:
        return QStringLiteral("language_en_US.qm");
    }
}

QString InterfaceTranslator::qtFile(int language_type)
{
    switch (language_type) {
    case 1:
        return QStringLiteral("qtbase_zh_CN.qm");
    case 2:
        // Qt has no Hong Kong file; Traditional Chinese of Taiwan is the nearest it has.
        return QStringLiteral("qtbase_zh_TW.qm");
    default:
        return QString();
    }
}

bool InterfaceTranslator::install(int language_type)
{
    uninstall();
    const QString product_path = dataPath(productFile(language_type));
    const QString qt_name = qtFile(language_type);
    // English needs no file of its own: without one the source texts show.
    const bool english = qt_name.isEmpty();
    bool ok = true;
    if (product_.load(product_path)) {
        QCoreApplication::installTranslator(&product_);
    } else if (!english) {
        qCWarning(lcComm).noquote() << "Translation file not loaded:" << product_path;
        ok = false;
    }
    if (english)
        return ok;
    if (qt_.load(dataPath(qt_name))) {
        QCoreApplication::installTranslator(&qt_);
    } else {
        qCWarning(lcComm).noquote() << "Translation file not loaded:" << dataPath(qt_name);
        ok = false;
    }
    return ok;
}

void InterfaceTranslator::uninstall()
{
    QCoreApplication::removeTranslator(&product_);
    QCoreApplication::removeTranslator(&qt_);
}

} // namespace kalo::pc
