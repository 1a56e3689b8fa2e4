/*
 * Gives 0 for languages other than Chinese; for Chinese the country alone decides, so Singapore
 * gives 2.
 */
#include "main/LanguageRule.h"

namespace kalo::pc {

int languageTypeForLocale(QLocale::Language language, QLocale::Country country)
{
    if (language != QLocale::Chinese)
        return 0;
    return country == QLocale::China ? 1 : 2;
}

} // namespace kalo::pc
