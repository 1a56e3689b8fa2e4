#pragma once

#include "GlobalParams.h"
#include "SettingsTable.h"

#include <QString>

namespace kalo::pc {

// Every key of the configuration file outside the preset array, in file order.
const SettingsTable<GlobalParams>& globalParamsTable();

// The array of stored positions: always this many entries, whatever size the file claims.
inline constexpr const char* kPresetArray = "preset_position";
inline constexpr int kPresetSlots = 3;

// The keys of one entry of the preset array; default_name is the slot's name when the file
// gives none.
SettingsTable<PresetPos> presetSlotTable(const QString& default_name);

} // namespace kalo::pc
