/*
 * Checks that the settings table gives every setting a key of its own, and that remembered state
 * and region choices survive the trip through an ini file. The tests that touch a file make a
 * SettingsFolder for it, so no stored key passes from one test to another. Some write through the
 * typed functions and read the raw keys, others store raw text and read it through the typed
 * functions. Together they pin the values, the defaults and the spelling of the keys in the
 * sections Past and Ken.
 */
#include "core/kelbrin_state.h"
#include "core/modinifile.h"
#include "core/settings_table.h"
#include "core/text.h"
#include "support/settings_folder.h"
#include "support/test_helpers.h"

#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(SettingsTable, NoTwoSettingsShareAKey) {
    // The file matches names without regard to letter case, so neither may the table.
    QSet<QString> seen;
    // The section is part of the name, so the same key may stand in two sections. Slot 4 of the
    // favourite addresses, for example, becomes "past/scurl-4".
    const auto add = [&seen](const QString& section, const QString& key) {
        const QString name = section.toLower() + QLatin1Char('/') + key.toLower();
        EXPECT_FALSE(seen.contains(name)) << name.toStdString();
        seen.insert(name);
    };
    for (const SettingRow& row : kSettingsTable) {
        add(SettingSection(row.id), SettingKey(row.id));
    }
    for (const SlotSettingRow& row : kSlotSettingsTable) {
        // One row of the slot table stands for a key per slot, so each slot's key is checked
        // against all the others.
        for (int slot = 0; slot < kFavouriteCount; ++slot) {
            add(Utf8(row.section), SlotKey(row.id, slot));
        }
    }
    // Regions count from 1. Number 0 is what a state without a stored region reads as, and it has
    // no key here.
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        add(Text("Ken"), RegionCodes(region));
    }
    EXPECT_EQ(SlotKey(SlotSetting::FavouriteUrl, 4), Text("scurl-4"));
    EXPECT_EQ(SlotKey(SlotSetting::FavouriteName, 0), Text("scname-0"));
}

TEST(RememberedState, AbsentKeysReadAsTheirDefaults) {
    SettingsFolder program;
    KelbrinState state;
    // Set before reading, so a reader that replaced the whole state and not just its remembered
    // fields would be noticed.
    state.CurrentFile = Text("keep.htm");
    WindowMemory window;
    ReadRememberedState(program.ini, state, window);

    EXPECT_EQ(state.RegionNo, 0);
    EXPECT_EQ(state.BandNo, 0);
    EXPECT_EQ(state.savedir, QString());
    EXPECT_EQ(state.loaddir, QString());
    EXPECT_EQ(state.savelzhdir, Text("c:\\"));
    EXPECT_EQ(state.loadlzhdir, QString());
    // The last slot is left out because it has defaults of its own, an address and a name, checked
    // below.
    for (int slot = 0; slot < kFavouriteCount - 1; ++slot) {
        EXPECT_EQ(state.Favourites[slot], QString()) << slot;
        EXPECT_EQ(window.favouriteNames[slot], QString()) << slot;
    }
    EXPECT_EQ(state.Favourites[4], Text("http://127.0.0.1:8470/"));
    EXPECT_EQ(window.favouriteNames[4], Text("最新"));
    EXPECT_EQ(window.windowState, 2);
    EXPECT_FALSE(window.positionTwips.has_value());
    EXPECT_EQ(state.CurrentFile, Text("keep.htm")) << "not a remembered field";
    // Filling in a default must not store it, or a later change of that default would not reach
    // the user.
    EXPECT_FALSE(QFileInfo::exists(program.ini.IniFilePath())) << "reading writes nothing";

    // The harvest's and the dialogs' defaults.
    EXPECT_EQ(ReadSettingInt(program.ini, Setting::SkipOlderDays), 1);
    EXPECT_EQ(ReadSettingInt(program.ini, Setting::SkipStoredListings), 1);
    EXPECT_EQ(ReadSettingInt(program.ini, Setting::PurgeAtStartUp), 0);
    EXPECT_EQ(ReadSettingInt(program.ini, Setting::CompressTransfers), 0);
    EXPECT_EQ(ReadSettingInt(program.ini, Setting::SetLeft), 4000);
    EXPECT_EQ(ReadSettingInt(program.ini, Setting::SetTop), 2200);
    EXPECT_EQ(ReadSettingText(program.ini, Setting::UrlWeather), QString()); // none set
    EXPECT_EQ(ReadSettingText(program.ini, Setting::UrlHome), QString());
    EXPECT_FALSE(ReadRegionChosen(program.ini, 8));
}

TEST(RememberedState, EveryKeyWrittenReadsBack) {
    SettingsFolder program;
    KelbrinState written;
    written.RegionNo = 47;
    written.BandNo = 3;
    written.savedir = Text("/media/usb/save");
    written.loaddir = Text("/media/usb/load");
    written.savelzhdir = QString(); // an empty value is a value, not the default
    written.loadlzhdir = Text("/media/usb/lzh");
    WindowMemory window;
    // The negative left edge checks that the sign survives being stored as text.
    window.positionTwips = QPoint(-60, 750);
    window.windowState = 1;
    // Each slot gets a value ending in its own number, so two slots mixed up on the way would
    // show.
    for (int slot = 0; slot < kFavouriteCount; ++slot) {
        written.Favourites[slot] = Text("http://www.example.jp/") + QString::number(slot);
        window.favouriteNames[slot] = Text("例") + QString::number(slot);
    }
    window.favouriteNames[4] = QString(); // the default "最新" must not come back
    WriteRememberedState(program.ini, written, window);

    // Fresh objects, so whatever they hold afterwards came from the file or from a default, not
    // from what was written above.
    KelbrinState read;
    WindowMemory readWindow;
    ReadRememberedState(program.ini, read, readWindow);
    EXPECT_EQ(read.RegionNo, 47);
    EXPECT_EQ(read.BandNo, 3);
    EXPECT_EQ(read.savedir, written.savedir);
    EXPECT_EQ(read.loaddir, written.loaddir);
    EXPECT_EQ(read.savelzhdir, QString());
    EXPECT_EQ(read.loadlzhdir, written.loadlzhdir);
    EXPECT_EQ(read.Favourites, written.Favourites);
    EXPECT_EQ(readWindow.favouriteNames, window.favouriteNames);
    EXPECT_EQ(readWindow.windowState, 1);
    EXPECT_EQ(readWindow.positionTwips, window.positionTwips);

    // The keys as the file holds them, for files carried between versions.
    const modIniFile& ini = program.ini;
    // The key names are spelled out here and not taken from the table. Renaming a key in the table
    // would still pass the round trip above, but fails here and would lose the values in existing
    // files.
    EXPECT_EQ(ini.ReadIniText(Text("Past"), Text("place"), {}), Text("47"));
    EXPECT_EQ(ini.ReadIniText(Text("Past"), Text("vhf"), {}), Text("3"));
    EXPECT_EQ(ini.ReadIniText(Text("Past"), Text("windowstate"), {}), Text("1"));
    EXPECT_EQ(ini.ReadIniText(Text("Past"), Text("left"), {}), Text("-60"));
    EXPECT_EQ(ini.ReadIniText(Text("Past"), Text("top"), {}), Text("750"));
    EXPECT_EQ(ini.ReadIniText(Text("Past"), Text("scurl-2"), {}), Text("http://www.example.jp/2"));
    EXPECT_EQ(ini.ReadIniText(Text("Past"), Text("scname-2"), {}), Text("例2"));
}

// The three strings go into the file as they are. The last three fields are what reading them must
// give.
struct StoredCase {
    const char* name;
    const char* place;
    const char* vhf;
    const char* windowstate;
    RegionNumber region;
    BandNumber band;
    int windowState;
};

class StoredValues : public testing::TestWithParam<StoredCase> {};

TEST_P(StoredValues, OutOfRangeReadsAsTheDefault) {
    const StoredCase& c = GetParam();
    SettingsFolder program;
    program.ini.WriteIniText(Text("Past"), Text("place"), Text(c.place));
    program.ini.WriteIniText(Text("Past"), Text("vhf"), Text(c.vhf));
    program.ini.WriteIniText(Text("Past"), Text("windowstate"), Text(c.windowstate));
    KelbrinState state;
    WindowMemory window;
    ReadRememberedState(program.ini, state, window);
    EXPECT_EQ(state.RegionNo, c.region);
    EXPECT_EQ(state.BandNo, c.band);
    EXPECT_EQ(window.windowState, c.windowState);
    // PlaceFromStored has to apply the same limits on its own. Each place in the cases must
    // therefore be a number that fits an int, or std::stoi throws.
    EXPECT_EQ(PlaceFromStored(std::stoi(c.place)), c.region);
}

// The accepted ranges are 0 to 47, 0 to 3 and 0 to 2, and anything outside reads as 0, 0 and 2. In
// 16 bits 65544 would become 8, 65537 would become 1 and 65536 would become 0, all of them in
// range, so the limits must be checked before a value is narrowed.
INSTANTIATE_TEST_SUITE_P(Cases, StoredValues,
                         testing::Values(StoredCase{"Lowest", "0", "0", "0", 0, 0, 0},
                                         StoredCase{"Highest", "47", "3", "2", 47, 3, 2},
                                         StoredCase{"Above", "48", "4", "3", 0, 0, 2},
                                         StoredCase{"Negative", "-1", "-1", "-1", 0, 0, 2},
                                         StoredCase{"Beyond16Bits", "65544", "65537", "65536", 0, 0,
                                                    2}),
                         RowName());

TEST(RememberedState, PositionNeedsBothEdgesAsNumbers) {
    // A null pointer leaves the key out of the file, while "" stores it with an empty value.
    // Neither counts as an edge.
    for (const auto& [left, top] : std::vector<std::pair<const char*, const char*>>{
             {"1500", nullptr}, {nullptr, "750"}, {"1500", "abc"}, {"", "750"}}) {
        // A new folder for each pair, since an edge stored by an earlier pair would otherwise
        // complete this one.
        SettingsFolder program;
        if (left != nullptr) {
            program.ini.WriteIniText(Text("Past"), Text("left"), Text(left));
        }
        if (top != nullptr) {
            program.ini.WriteIniText(Text("Past"), Text("top"), Text(top));
        }
        KelbrinState state;
        WindowMemory window;
        ReadRememberedState(program.ini, state, window);
        EXPECT_FALSE(window.positionTwips.has_value())
            << (left ? left : "(none)") << " " << (top ? top : "(none)");
    }
}

TEST(RegionChoice, OnlyExactlyTrueChoosesAndWritesReadBack) {
    // Letter case counts in the value, though it does not in the key. Three spellings of one word
    // are stored, and of regions 1 to 3 just the first reads as chosen.
    SettingsFolder program;
    program.ini.WriteIniText(Text("Ken"), Text("aomori"), Text("true"));
    program.ini.WriteIniText(Text("Ken"), Text("iwate"), Text("TRUE"));
    program.ini.WriteIniText(Text("Ken"), Text("hokk"), Text("True"));
    EXPECT_TRUE(ReadRegionChosen(program.ini, 1));
    EXPECT_FALSE(ReadRegionChosen(program.ini, 2));
    EXPECT_FALSE(ReadRegionChosen(program.ini, 3));

    // All regions are written before one is read, so a write that lands on another region's key
    // shows. Neighbours get opposite values, so being off by one shows too.
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        WriteRegionChosen(program.ini, region, region % 2 == 0);
    }
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        EXPECT_EQ(ReadRegionChosen(program.ini, region), region % 2 == 0) << region;
    }
    // A region that is not chosen is stored as a word, not left out of the file.
    EXPECT_EQ(program.ini.ReadIniText(Text("Ken"), Text("nawa"), {}), Text("False"));
}

} // namespace
