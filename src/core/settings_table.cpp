/*
 * Turns a setting's enumerator into its section, key and default from the constant tables, and
 * reads or writes the ini file through them. The read functions hand the table's default along
 * with the key, so callers need no fallback of their own. The FromStored functions work on a
 * number already read and bring it into range before it is used as an index or state.
 */
#include "core/settings_table.h"

#include "core/modinifile.h"
#include "core/text.h"

namespace {

bool IsLastSlot(int slot) {
    return slot == kFavouriteCount - 1;
}

} // namespace

QString SettingSection(Setting setting) {
    return Utf8(Row(setting).section);
}

QString SettingKey(Setting setting) {
    return Utf8(Row(setting).key);
}

QString SettingDefault(Setting setting) {
    return Utf8(Row(setting).defaultValue);
}

// Defaults are kept as text: "4000" becomes 4000, and an empty one, such as that of Left, becomes
// 0 because toInt() fails.
std::int32_t SettingDefaultNumber(Setting setting) {
    return SettingDefault(setting).toInt();
}

QString SlotKey(SlotSetting setting, int slot) {
    return Utf8(Row(setting).prefix) + QString::number(slot);
}

QString SlotDefault(SlotSetting setting, int slot) {
    const SlotSettingRow& row = Row(setting);
    return Utf8(IsLastSlot(slot) ? row.lastSlotDefault : row.defaultValue);
}

std::int32_t ReadSettingInt(const modIniFile& ini, Setting setting) {
    return ini.ReadIniInt(SettingSection(setting), SettingKey(setting),
                          SettingDefaultNumber(setting));
}

bool ReadSwitch(const modIniFile& ini, Setting setting) {
    return ReadSettingInt(ini, setting) == 1;
}

QString ReadSettingText(const modIniFile& ini, Setting setting) {
    return ini.ReadIniText(SettingSection(setting), SettingKey(setting), SettingDefault(setting));
}

std::int32_t WriteSetting(const modIniFile& ini, Setting setting, const QString& value) {
    return ini.WriteIniText(SettingSection(setting), SettingKey(setting), value);
}

// Stored as decimal digits through the text overload, the form in which the table keeps its
// defaults.
std::int32_t WriteSetting(const modIniFile& ini, Setting setting, std::int32_t value) {
    return WriteSetting(ini, setting, QString::number(value));
}

QString ReadSlotText(const modIniFile& ini, SlotSetting setting, int slot) {
    return ini.ReadIniText(Utf8(Row(setting).section), SlotKey(setting, slot),
                           SlotDefault(setting, slot));
}

std::int32_t WriteSlot(const modIniFile& ini, SlotSetting setting, int slot, const QString& value) {
    return ini.WriteIniText(Utf8(Row(setting).section), SlotKey(setting, slot), value);
}

// The fallback passed is "False", so a region without a key counts as not chosen.
bool ReadRegionChosen(const modIniFile& ini, RegionNumber region) {
    return ini.ReadIniText(Utf8(kRegionChoiceSection), RegionCodes(region),
                           Utf8(kRegionNotChosen)) == Utf8(kRegionChosen);
}

std::int32_t WriteRegionChosen(const modIniFile& ini, RegionNumber region, bool chosen) {
    return ini.WriteIniText(Utf8(kRegionChoiceSection), RegionCodes(region),
                            Utf8(chosen ? kRegionChosen : kRegionNotChosen));
}

// Here kRegionCount itself is a valid number, unlike the band's upper limit below: 47 stays 47,
// while 48 and -1 become 0.
RegionNumber PlaceFromStored(std::int32_t stored) {
    return stored >= 0 && stored <= kRegionCount ? static_cast<RegionNumber>(stored) : 0;
}

BandNumber VhfFromStored(std::int32_t stored) {
    return stored >= 0 && stored < kBandCount ? static_cast<BandNumber>(stored) : 0;
}

std::int32_t WindowStateFromStored(std::int32_t stored) {
    return stored >= 0 && stored <= 2 ? stored : SettingDefaultNumber(Setting::WindowState);
}
