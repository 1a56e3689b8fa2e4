#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>

namespace kalo::pc {

// The translations of one interface language, installed for as long as this object lives:
// the product's own texts and Qt's (file dialogs, standard buttons, context menus). Both
// come from the data tree one level above the executable. The window that owns it decides
// the language; when it goes, the source texts, which are English, come back.
class InterfaceTranslator : public QObject
{
    Q_OBJECT
public:
    explicit InterfaceTranslator(QObject* parent = nullptr);
    ~InterfaceTranslator() override;

    InterfaceTranslator(const InterfaceTranslator&) = delete;
    InterfaceTranslator& operator=(const InterfaceTranslator&) = delete;

    // Replaces the installed translations with those of a language type (0 English,
    // 1 Simplified Chinese, 2 Traditional Chinese; anything else is English). False when a
    // file the language needs did not load: its texts then stay English.
    bool install(int language_type);

    // The files in the data tree for a language type; Qt's is empty for English, whose
    // texts Qt has built in.
    static QString productFile(int language_type);
    static QString qtFile(int language_type);

private:
    void uninstall();

    QTranslator product_;
    QTranslator qt_;
};

} // namespace kalo::pc
