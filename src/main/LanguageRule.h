#pragma once

#include <QLocale>

namespace kalo::pc {

// The interface language a system locale selects: 0 English, 1 Simplified Chinese,
// 2 Traditional Chinese.
int languageTypeForLocale(QLocale::Language language, QLocale::Country country);

} // namespace kalo::pc
