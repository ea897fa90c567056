/*
 * Carries the remembered state between the settings file and two structs, one setting at a time
 * through the settings table's functions. Start-up fills both structs, and shut-down writes them
 * back. On reading, region, band and window state each pass through a FromStored function, while
 * position and size are parsed strictly here and can end up absent.
 */
#include "core/kelbrin_state.h"

#include "core/modinifile.h"
#include "core/settings_table.h"

namespace {

// The position has no default: a missing or unreadable edge means the window was never placed.
std::optional<int> StoredNumber(const modIniFile& ini, Setting setting) {
    // The whole text must be a number: "120" gives 120, while "120px" or an empty text gives
    // nothing, so a damaged edge is not taken for a real one.
    const QString text = ReadSettingText(ini, setting).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

void ReadRememberedState(const modIniFile& ini, KelbrinState& state, WindowMemory& window) {
    const std::optional<int> left = StoredNumber(ini, Setting::Left);
    const std::optional<int> top = StoredNumber(ini, Setting::Top);
    // Both edges or neither: Left 300 with no Top gives no position. Zero and negative edges are
    // kept.
    window.positionTwips = left && top ? std::optional<QPoint>(QPoint(*left, *top)) : std::nullopt;
    const std::optional<int> width = StoredNumber(ini, Setting::Width);
    const std::optional<int> height = StoredNumber(ini, Setting::Height);
    // Unlike the position, a size must also be above zero, so a stored 4800 by 0 counts as no
    // size.
    window.sizeTwips = width && height && *width > 0 && *height > 0
                           ? std::optional<QSize>(QSize(*width, *height))
                           : std::nullopt;
    state.RegionNo = PlaceFromStored(ReadSettingInt(ini, Setting::Place));
    state.savedir = ReadSettingText(ini, Setting::SaveDir);
    state.loaddir = ReadSettingText(ini, Setting::LoadDir);
    state.savelzhdir = ReadSettingText(ini, Setting::SaveLzhDir);
    state.loadlzhdir = ReadSettingText(ini, Setting::LoadLzhDir);
    state.BandNo = VhfFromStored(ReadSettingInt(ini, Setting::Vhf));
    // A favourite's address and name live in different structs and are paired only by their slot
    // number.
    for (int slot = 0; slot < kFavouriteCount; ++slot) {
        state.Favourites[slot] = ReadSlotText(ini, SlotSetting::FavouriteUrl, slot);
        window.favouriteNames[slot] = ReadSlotText(ini, SlotSetting::FavouriteName, slot);
    }
    window.windowState = WindowStateFromStored(ReadSettingInt(ini, Setting::WindowState));
}

void WriteRememberedState(const modIniFile& ini, const KelbrinState& state,
                          const WindowMemory& window) {
    // An absent position or size is skipped, so whatever the file already holds for it stays
    // instead of being overwritten with zeros.
    if (window.positionTwips) {
        WriteSetting(ini, Setting::Left, window.positionTwips->x());
        WriteSetting(ini, Setting::Top, window.positionTwips->y());
    }
    if (window.sizeTwips) {
        WriteSetting(ini, Setting::Width, window.sizeTwips->width());
        WriteSetting(ini, Setting::Height, window.sizeTwips->height());
    }
    WriteSetting(ini, Setting::Place, state.RegionNo);
    WriteSetting(ini, Setting::SaveDir, state.savedir);
    WriteSetting(ini, Setting::LoadDir, state.loaddir);
    WriteSetting(ini, Setting::SaveLzhDir, state.savelzhdir);
    WriteSetting(ini, Setting::LoadLzhDir, state.loadlzhdir);
    WriteSetting(ini, Setting::WindowState, window.windowState);
    for (int slot = 0; slot < kFavouriteCount; ++slot) {
        WriteSlot(ini, SlotSetting::FavouriteUrl, slot, state.Favourites[slot]);
        WriteSlot(ini, SlotSetting::FavouriteName, slot, window.favouriteNames[slot]);
    }
    WriteSetting(ini, Setting::Vhf, state.BandNo);
}
