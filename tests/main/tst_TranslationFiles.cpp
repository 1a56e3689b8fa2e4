// The translation sources as the translators keep them: one Hong Kong vocabulary in the
// Traditional Chinese file, and full-width punctuation that carries no ASCII space after it.
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Returns a null string when the file cannot be opened. The tests check for empty text or an empty
// list before looking further, so a wrong PRAVIX_SOURCE_DIR fails them instead of letting them
// pass with nothing examined.
QString readSource(const QString& name)
{
    QFile file(qEnvironmentVariable("PRAVIX_SOURCE_DIR") + "/translations/" + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The translations only: a source text may hold anything.
QStringList translations(const QString& ts)
{
    QStringList found;
    // The opening tag may carry attributes, so entries marked unfinished are collected too. The
    // capture ends at the next angle bracket, so an element with nested tags is not matched, and
    // XML entities stay escaped as in the file.
    QRegularExpression element(QStringLiteral("<translation[^>]*>([^<]*)</translation>"));
    for (auto it = element.globalMatch(ts); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

} // namespace

class TestTranslationFiles : public QObject
{
    Q_OBJECT

private slots:
    void hongKongVocabulary_data();
    void hongKongVocabulary();
    void noSpaceAfterFullWidthPunctuation_data();
    void noSpaceAfterFullWidthPunctuation();
    void everyTextTranslated_data();
    void everyTextTranslated();
};

// The first column is banned from the file. The second only names the wanted word in the failure
// message; nothing checks that it occurs.
void TestTranslationFiles::hongKongVocabulary_data()
{
    QTest::addColumn<QString>("taiwan");
    QTest::addColumn<QString>("hong_kong");
    QTest::newRow("firmware") << "韌體"
                              << "韌件";
    QTest::newRow("file") << "檔案"
                          << "文件";
    QTest::newRow("software") << "軟體"
                              << "軟件";
    QTest::newRow("video") << "視訊"
                           << "視像";
    QTest::newRow("network") << "網路"
                             << "網絡";
    QTest::newRow("user") << "使用者"
                          << "用戶";
}

void TestTranslationFiles::hongKongVocabulary()
{
    QFETCH(QString, taiwan);
    QFETCH(QString, hong_kong);
    const QStringList texts = translations(readSource("language_zh_HK.ts"));
    QVERIFY(!texts.isEmpty());
    for (const QString& text : texts)
        QVERIFY2(!text.contains(taiwan),
                 qPrintable(text + " has " + taiwan + ", not " + hong_kong));
}

void TestTranslationFiles::noSpaceAfterFullWidthPunctuation_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("Simplified Chinese") << "language_zh_CN.ts";
    QTest::newRow("Traditional Chinese") << "language_zh_HK.ts";
}

void TestTranslationFiles::noSpaceAfterFullWidthPunctuation()
{
    QFETCH(QString, file);
    const QStringList texts = translations(readSource(file));
    QVERIFY(!texts.isEmpty());
    // Matches one of these marks followed directly by an ASCII space; a line break or an
    // ideographic space after the mark is let through.
    const QRegularExpression spaced(QStringLiteral("[：，。！？；] "));
    for (const QString& text : texts)
        QVERIFY2(!text.contains(spaced), qPrintable("space after full-width mark: " + text));
}

void TestTranslationFiles::everyTextTranslated_data()
{
    // Sharing the rows means a language file added there is checked for missing translations as
    // well.
    noSpaceAfterFullWidthPunctuation_data();
}

// A text the code gained after the last translation pass shows in English to a Chinese user.
void TestTranslationFiles::everyTextTranslated()
{
    QFETCH(QString, file);
    const QString ts = readSource(file);
    QVERIFY(!ts.isEmpty());
    // Two alternatives count as untranslated: an element marked unfinished, whatever text it
    // holds, and an unmarked one that is empty. Between source and translation only white space
    // and one comment element may stand.
    const QRegularExpression unfinished(
        QStringLiteral("<source>([^<]*)</source>\\s*(?:<comment>[^<]*</comment>\\s*)?"
                       "<translation type=\"unfinished\"|<source>([^<]*)</source>\\s*"
                       "(?:<comment>[^<]*</comment>\\s*)?<translation></translation>"));
    QStringList left;
    for (auto it = unfinished.globalMatch(ts); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Only the alternative that matched fills its group and the other gives an empty string,
        // so the sum is the source text in both cases.
        left << match.captured(1) + match.captured(2);
    }
    QVERIFY2(left.isEmpty(), qPrintable("not translated: " + left.join(" | ")));
}

QTEST_APPLESS_MAIN(TestTranslationFiles)
#include "tst_TranslationFiles.moc"
