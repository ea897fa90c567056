#pragma once

#include "core/catalogue.h"
#include "core/kelbrin_state.h"

#include <QString>
#include <array>
#include <cstdint>
#include <string_view>

class modIniFile;

// Every key of iniKLB.ini that the program reads or writes, one row each. A new setting is one
// enumerator and one row; callers name the setting, never its section, key or default.
enum class Setting : std::uint8_t {
    Place,
    Vhf,
    WindowState,
    Left,
    Top,
    Width,
    Height,
    SaveDir,
    LoadDir,
    SaveLzhDir,
    LoadLzhDir,
    SkipOlderDays,
    DesktopShortcut,
    SkipStoredListings,
    HarvestAtBoot,
    PurgeAtStartUp,
    CompressTransfers,
    SetLeft,
    SetTop,
    UrlListing,
    UrlWeather,
    UrlHome,
    RefreshDays,
    UrlInterval,
    UrlConnections,
    ExportXmltv,
    ExportIcs,
    ExportWatchIcs,
    ExportAlarm,
    ExportSaveDir,
};

struct SettingRow {
    Setting id;
    std::string_view section;
    std::string_view key;
    // As the file would hold it (UTF-8); integer settings hold decimal digits. Empty for the
    // window position: absent means "never placed", and the window opens centred.
    std::string_view defaultValue;
};

// clang-format off
inline constexpr std::array kSettingsTable = {
    SettingRow{Setting::Place,       "Past", "place",       "0"},
    SettingRow{Setting::Vhf,         "Past", "vhf",         "0"},
    SettingRow{Setting::WindowState, "Past", "windowstate", "2"},
    SettingRow{Setting::Left,        "Past", "left",        ""},
    SettingRow{Setting::Top,         "Past", "top",         ""},
    // The window's size in the normal state, twips; absent: the design size.
    SettingRow{Setting::Width,       "Past", "width",       ""},
    SettingRow{Setting::Height,      "Past", "height",      ""},
    SettingRow{Setting::SaveDir,     "Past", "savedir",     ""},
    SettingRow{Setting::LoadDir,     "Past", "loaddir",     ""},
    SettingRow{Setting::SaveLzhDir,  "Past", "savelzhdir",  "c:\\"},
    SettingRow{Setting::LoadLzhDir,  "Past", "loadlzhdir",  ""},
    SettingRow{Setting::SkipOlderDays,      "Past", "check1",      "1"},
    SettingRow{Setting::DesktopShortcut,      "Past", "check2",      "0"},
    SettingRow{Setting::SkipStoredListings,      "Past", "check3",      "1"},
    SettingRow{Setting::HarvestAtBoot,      "Past", "check4",      "0"},
    SettingRow{Setting::PurgeAtStartUp,      "Past", "check5",      "0"},
    SettingRow{Setting::CompressTransfers,      "Past", "check6",      "0"},
    SettingRow{Setting::SetLeft,     "Set",  "left",        "4000"},
    SettingRow{Setting::SetTop,      "Set",  "top",         "2200"},
    SettingRow{Setting::UrlListing,  "Url",  "listing",     kDefaultListingBase},
    // Empty: no weather service is set, and 天気 and 週天 say so.
    SettingRow{Setting::UrlWeather,  "Url",  "weather",     ""},
    // Empty: the HTML view's home is the listing folder view.
    SettingRow{Setting::UrlHome,     "Url",  "home",        ""},
    // Dates from today on that every harvest asks again, stored or not; 0 = none.
    SettingRow{Setting::RefreshDays, "Past", "refresh",     "2"},
    // Milliseconds between the starts of two requests to the listing service.
    SettingRow{Setting::UrlInterval, "Url",  "interval",    "0"},
    // Transfers to the listing service at once, 1 to 4.
    SettingRow{Setting::UrlConnections, "Url", "connections", "2"},
    // Guide files rewritten after every harvest; empty: none. The XMLTV guide and the calendar
    // cover the regions of the harvest; the watch calendar only what the watch words hit.
    SettingRow{Setting::ExportXmltv,    "Export", "xmltv",     ""},
    SettingRow{Setting::ExportIcs,      "Export", "ics",       ""},
    SettingRow{Setting::ExportWatchIcs, "Export", "watch-ics", ""},
    // Minutes before a followed programme that the calendar reminds of it.
    SettingRow{Setting::ExportAlarm,    "Export", "alarm",     "5"},
    // The folder a results page was last saved into as a calendar.
    SettingRow{Setting::ExportSaveDir,  "Export", "savedir",   ""},
};
// clang-format on

constexpr bool RowsFollowTheirEnumerators() {
    for (std::size_t i = 0; i < kSettingsTable.size(); ++i) {
        if (static_cast<std::size_t>(kSettingsTable[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsFollowTheirEnumerators(), "kSettingsTable rows follow the order of Setting");

constexpr const SettingRow& Row(Setting setting) {
    return kSettingsTable[static_cast<std::size_t>(setting)];
}

// Keys made of a prefix and a slot digit ("scurl-0" .. "scurl-4", one per favourite); the last slot
// has its own default.
enum class SlotSetting : std::uint8_t { FavouriteUrl, FavouriteName, WatchWord };

struct SlotSettingRow {
    SlotSetting id;
    std::string_view section;
    std::string_view prefix;
    std::string_view defaultValue;
    std::string_view lastSlotDefault;
};

// clang-format off
inline constexpr std::array kSlotSettingsTable = {
    // Slot 4 is "latest": the sample service's home page, where a fresh settings file points the
    // harvest as well.
    SlotSettingRow{SlotSetting::FavouriteUrl,  "Past", "scurl-",  "", kDefaultListingBase},
    SlotSettingRow{SlotSetting::FavouriteName, "Past", "scname-", "", "最新"},
    // Saved searches: "word-0", "word-1", ... without gaps; the first empty one ends the list.
    SlotSettingRow{SlotSetting::WatchWord,     "Watch", "word-",  "", ""},
};
// clang-format on

static_assert(static_cast<std::size_t>(kSlotSettingsTable[1].id) == 1);
static_assert(static_cast<std::size_t>(kSlotSettingsTable[2].id) == 2);

constexpr const SlotSettingRow& Row(SlotSetting setting) {
    return kSlotSettingsTable[static_cast<std::size_t>(setting)];
}

// Section "Ken": one key per region, its RegionCodes entry; only "True" chooses the region.
inline constexpr std::string_view kRegionChoiceSection = "Ken";
inline constexpr std::string_view kRegionChosen = "True";
inline constexpr std::string_view kRegionNotChosen = "False";

QString SettingSection(Setting setting);
QString SettingKey(Setting setting);
QString SettingDefault(Setting setting);
std::int32_t SettingDefaultNumber(Setting setting);
QString SlotKey(SlotSetting setting, int slot);
QString SlotDefault(SlotSetting setting, int slot);

std::int32_t ReadSettingInt(const modIniFile& ini, Setting setting);
// A switch ("check1" .. "check6") is on when it holds exactly 1. Every reader of a switch and the
// settings dialog's tick go by this, so that no other stored value shows as on while nothing acts
// on it.
bool ReadSwitch(const modIniFile& ini, Setting setting);
QString ReadSettingText(const modIniFile& ini, Setting setting);
std::int32_t WriteSetting(const modIniFile& ini, Setting setting, const QString& value);
std::int32_t WriteSetting(const modIniFile& ini, Setting setting, std::int32_t value);
QString ReadSlotText(const modIniFile& ini, SlotSetting setting, int slot);
std::int32_t WriteSlot(const modIniFile& ini, SlotSetting setting, int slot, const QString& value);

// Exactly "True" chooses a region; any other text (letter case included) does not.
bool ReadRegionChosen(const modIniFile& ini, RegionNumber region);
std::int32_t WriteRegionChosen(const modIniFile& ini, RegionNumber region, bool chosen);

// What the readers accept of values the program never writes: a stray number reads as the
// default, not as a row of some table.
RegionNumber PlaceFromStored(std::int32_t stored);       // 0..47, else 0
BandNumber VhfFromStored(std::int32_t stored);           // 0..3, else 0
std::int32_t WindowStateFromStored(std::int32_t stored); // 0..2, else 2
