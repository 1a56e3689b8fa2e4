#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <variant>

namespace kalo::pc {

// Which way a key travels between the file and its owner.
enum class SettingUse {
    LoadAndSave,
    // Belongs to whoever ships the file: read at start, never written back.
    LoadOnly,
    // Derived by the program and written for readers of the file; the file's copy is not
    // trusted.
    SaveOnly,
};

// One typed member of Owner and what stands in for it when the file has nothing usable.
template<class Owner, class T>
struct SettingField
{
    // Turns what the file holds for key (the default in its stored form when the key is
    // absent) into the value to use. Hand-edited text arrives here, so a reader never trusts
    // it.
    using Reader = T (*)(const QVariant& stored, const T& def, const QString& key);

    T Owner::*member = nullptr;
    T def{};
    Reader read = nullptr;
};

// One key of an INI file bound to the member of Owner that holds its value, used by both
// directions so that a key cannot be read without being written or the reverse.
template<class Owner>
struct SettingDef
{
    // Types QSettings writes as plain text; the narrow integers travel as int.
    using Field = std::variant<SettingField<Owner, bool>, SettingField<Owner, int>,
                               SettingField<Owner, int16_t>, SettingField<Owner, uint16_t>,
                               SettingField<Owner, double>, SettingField<Owner, QString>>;

    // Empty for the keys of an array entry, where the caller has chosen the entry.
    QString group;
    QString key;
    Field field;
    SettingUse use = SettingUse::LoadAndSave;

    bool loads() const { return use != SettingUse::SaveOnly; }
    bool saves() const { return use != SettingUse::LoadOnly; }
    QString path() const { return group.isEmpty() ? key : group + QLatin1Char('/') + key; }

    // The member's value as the file holds it.
    QVariant value(const Owner& owner) const
    {
        return std::visit([&owner](const auto& f) { return QVariant(owner.*(f.member)); }, field);
    }

    void load(Owner& owner, const QSettings& s) const
    {
        if (!loads())
            return;
        std::visit(
            [&](const auto& f) {
                owner.*(f.member) = f.read(s.value(path(), QVariant(f.def)), f.def, key);
            },
            field);
    }

    void save(const Owner& owner, QSettings& s) const
    {
        if (saves())
            s.setValue(path(), value(owner));
    }
};

} // namespace kalo::pc
