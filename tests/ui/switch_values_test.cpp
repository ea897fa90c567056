// A stored switch value shows in 設定 exactly as the program acts on it: ticked where the harvest,
// the start-up purge or the export does what the caption says, clear (and written back as 0)
// everywhere else.
#include "harvest/region_harvest.h"
#include "sample_service.h"
#include "ui/frmset.h"
#include "ui/window_fixture.h"

#include <QCheckBox>
#include <QFileInfo>

namespace {

constexpr RegionNumber kTokyo = 8;

struct SwitchCase {
    const char* name;
    const char* stored;
    bool on;
};

void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.name;
}

const SwitchCase kValues[] = {
    {"Zero", "0", false},      {"One", "1", true},     {"Two", "2", false},
    {"MinusOne", "-1", false}, {"Letter", "x", false},
};

class SwitchValues : public WindowFixture, public ::testing::WithParamInterface<SwitchCase> {
protected:
    // What 設定 shows for the stored values, and what it writes back through "終了".
    struct Shown {
        bool ticked;
        QString written;
    };
    Shown ShownInDialog(const char* box, const char* key) {
        Shown shown{};
        {
            frmSet dialog(m_ini, m_prompter, m_archiver, m_clock);
            shown.ticked = dialog.findChild<QCheckBox*>(QString::fromLatin1(box))->isChecked();
            dialog.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        }
        shown.written = Past(key);
        return shown;
    }
    // The box is ticked, and written back as 1, exactly when the row's value is on.
    void ExpectDialogShows(const char* box, const char* key) {
        SCOPED_TRACE(box);
        const bool on = GetParam().on;
        const Shown shown = ShownInDialog(box, key);
        EXPECT_EQ(shown.ticked, on);
        EXPECT_EQ(shown.written, QString::fromLatin1(on ? "1" : "0"));
    }
};

TEST_P(SwitchValues, Check3SkipsStoredListingsExactlyWhenTicked) {
    const SwitchCase& c = GetParam();
    const QDate today(2026, 12, 20);
    m_clock.Set(QDateTime(today, QTime(21, 30)));
    sample::ListingService service(sample::ServiceOptions{.today = today});
    ASSERT_TRUE(service.Start());
    Store("Url", "listing", service.BaseUrl());
    Store("Past", "check3", QString::fromLatin1(c.stored));
    // The first pages of the walk are stored already, whichever day it starts on.
    PutListing(0, kTokyo, today.addDays(-1));
    PutListing(0, kTokyo, today);

    // A stop asked before the start ends the walk after its first fetched page.
    std::uint8_t stop = 1;
    BandNumber band = 0;
    // Its own client, closed before the service stops: an open connection would hold the stop.
    http::CurlClient client;
    RegionHarvester harvester(MakeHarvestEnvironment(Folder(), m_ini, client, m_clock, stop, band));
    harvester.HarvestRegion(kTokyo);
    const bool skipped = harvester.Counts().pagesSkippedExisting > 0;
    EXPECT_EQ(skipped, c.on);
    ExpectDialogShows("Check3", "check3");
}

TEST_P(SwitchValues, Check5PurgesAtStartUpExactlyWhenTicked) {
    const SwitchCase& c = GetParam();
    m_clock.Set(At(2003, 11, 13, 9));
    StorePast("place", kTokyo);
    StorePast("check1", 1);
    Store("Past", "check5", QString::fromLatin1(c.stored));
    const QString old = ListingFileName(0, kTokyo, QDate(2003, 11, 10));
    PutFile(old);

    OpenAndSettle();
    const bool purged = !QFile::exists(HtmlPath(old));
    EXPECT_EQ(purged, c.on);
    ExpectDialogShows("Check5", "check5");
}

TEST_P(SwitchValues, Check1WalksFromYesterdayExactlyWhenTicked) {
    const SwitchCase& c = GetParam();
    Store("Past", "check1", QString::fromLatin1(c.stored));
    // Yesterday .. today + 25, or from 15 days back.
    EXPECT_EQ(RegionHarvester::HarvestDays(m_ini), c.on ? 27 : 41);
    ExpectDialogShows("Check1", "check1");
}

TEST_P(SwitchValues, Check6ExportsArchivesExactlyWhenTicked) {
    const SwitchCase& c = GetParam();
    QTemporaryDir medium;
    ASSERT_TRUE(medium.isValid());
    StorePast("place", kTokyo);
    Store("Past", "check6", QString::fromLatin1(c.stored));
    PutListing(0, kTokyo, QDate(2003, 11, 13));
    ASSERT_TRUE(QFile::copy(HtmlPath(ListingFileName(0, kTokyo, QDate(2003, 11, 13))),
                            Folder() + QStringLiteral("/image/a.gif")));
    OpenAndShow();
    m_folders.setNextDirectory(medium.path());
    Button("Command7")->click();
    m_window.reset();

    const QString kelbrin = medium.path() + QStringLiteral("/Kelbrin/");
    EXPECT_EQ(QFileInfo::exists(kelbrin + QStringLiteral("html.lzh")), c.on);
    EXPECT_EQ(QFileInfo::exists(kelbrin + QStringLiteral("html")), !c.on);
    ExpectDialogShows("Check6", "check6");
}

// Hidden in 設定 and read by nothing else: the dialog carries them by the same rule.
TEST_P(SwitchValues, Check2AndCheck4ShowByTheSameRule) {
    const SwitchCase& c = GetParam();
    for (const auto& [box, key] : {std::pair{"Check2", "check2"}, std::pair{"Check4", "check4"}}) {
        Store("Past", key, QString::fromLatin1(c.stored));
        ExpectDialogShows(box, key);
    }
}

INSTANTIATE_TEST_SUITE_P(Stored, SwitchValues, ::testing::ValuesIn(kValues), RowName());

} // namespace
