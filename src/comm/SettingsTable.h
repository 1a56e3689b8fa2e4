#pragma once

#include "SettingDef.h"

#include <QSettings>
#include <QString>

#include <vector>

namespace kalo::pc {

// The keys of one INI layout in file order, each bound to a member of Owner; loading and
// saving walk the same rows.
template<class Owner>
class SettingsTable
{
    // Keeps a default such as 10086 from competing with the member in deducing T.
    template<class T>
    struct Exactly
    {
        using type = T;
    };

public:
    template<class T>
    SettingsTable& add(const QString& group, const QString& key, T Owner::*member,
                       const typename Exactly<T>::type& def,
                       typename SettingField<Owner, T>::Reader read,
                       SettingUse use = SettingUse::LoadAndSave)
    {
        rows_.push_back({group, key, SettingField<Owner, T>{member, def, read}, use});
        return *this;
    }

    template<class T>
    SettingsTable& addSaveOnly(const QString& group, const QString& key, T Owner::*member)
    {
        rows_.push_back(
            {group, key, SettingField<Owner, T>{member, T{}, nullptr}, SettingUse::SaveOnly});
        return *this;
    }

    void load(Owner& owner, const QSettings& s) const
    {
        for (const SettingDef<Owner>& row : rows_)
            row.load(owner, s);
    }

    void save(const Owner& owner, QSettings& s) const
    {
        for (const SettingDef<Owner>& row : rows_)
            row.save(owner, s);
    }

    const std::vector<SettingDef<Owner>>& rows() const& { return rows_; }
    // The rows of a temporary table would die with it before the caller reads them.
    void rows() const&& = delete;

private:
    std::vector<SettingDef<Owner>> rows_;
};

} // namespace kalo::pc
