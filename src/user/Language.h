#pragma once

#include "user/SettingsPage.h"

#include <memory>

namespace Ui {
class Language;
}

// The page that picks the interface language: 0 English, 1 Simplified Chinese, 2 Traditional
// Chinese. The names stay in their own language so that a user who cannot read the current
// one still finds theirs; the main window switches the translator on languageChosen.
class Language : public SettingsPage
{
    Q_OBJECT
public:
    explicit Language(QWidget* parent = nullptr);
    ~Language() override;

signals:
    // Stored as the setting already.
    void languageChosen(int type);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pbLanguageUS_clicked();
    void on_pbLanguageCN_clicked();
    void on_pbLanguageHK_clicked();

private:
    void chooseLanguage(int type);

    std::unique_ptr<Ui::Language> ui_;
};
