/*
 * Checks row by row that languageTypeForLocale() gives 1 for Chinese in China, 2 for Chinese in
 * the other places listed and 0 for the rows in other languages.
 */
#include "main/LanguageRule.h"

#include <QtTest>

using kalo::pc::languageTypeForLocale;

class TestLanguageRule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void localeSelectsLanguage_data()
    {
        // The enums travel as int, which needs no metatype declaration, and the test casts them
        // back.
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("country");
        QTest::addColumn<int>("expected");
        QTest::newRow("zh_CN") << int(QLocale::Chinese) << int(QLocale::China) << 1;
        QTest::newRow("zh_TW") << int(QLocale::Chinese) << int(QLocale::Taiwan) << 2;
        QTest::newRow("zh_HK") << int(QLocale::Chinese) << int(QLocale::HongKong) << 2;
        QTest::newRow("zh_SG") << int(QLocale::Chinese) << int(QLocale::Singapore) << 2;
        QTest::newRow("en_US") << int(QLocale::English) << int(QLocale::UnitedStates) << 0;
        // The country alone does not select Chinese; the language has to match as well.
        QTest::newRow("en_CN") << int(QLocale::English) << int(QLocale::China) << 0;
        QTest::newRow("C") << int(QLocale::C) << int(QLocale::AnyCountry) << 0;
    }
    void localeSelectsLanguage()
    {
        QFETCH(int, language);
        QFETCH(int, country);
        QFETCH(int, expected);
        QCOMPARE(languageTypeForLocale(QLocale::Language(language), QLocale::Country(country)),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestLanguageRule)
#include "tst_LanguageRule.moc"
