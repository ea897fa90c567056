#include "core/catalogue.h"
#include "support/fixed_clock.h"
#include "support/program_folder.h"
#include "ui/start_up_purge.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

namespace {

const QDate kToday(2026, 12, 20);

class StartUpPurgeTest : public ProgramFolderTest {
protected:
    // Listings of every region and band for `days` days before yesterday, then yesterday's and
    // today's, and a file of the user's own.
    void FillStore(int days) {
        for (int day = days + 1; day >= 0; --day) {
            for (RegionNumber region = 1; region <= 10; ++region) {
                Put(Html(ListingFileName(0, region, kToday.addDays(-day))));
            }
        }
        Put(Html(QStringLiteral("notes.txt")));
    }

    void WaitForThePurge() {
        while (m_purged == 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    int m_purged = 0;
    // 09:00 in Japan.
    FixedClock m_clock{QDateTime(kToday, QTime(0, 0), Qt::UTC)};
    StartUpPurge m_purge{Folder(), m_clock, [this] { ++m_purged; }};
};

// Hundreds of old listings leave in slices, the window's loop running between them; yesterday's
// and today's listings and the user's own file stay, and the end is told once.
TEST_F(StartUpPurgeTest, OldListingsLeaveInSlicesTheRestStays) {
    FillStore(60);
    const qsizetype before = Present().size();
    m_purge.Arm(true);
    m_purge.Run();
    const qsizetype afterFirstSlice = Present().size();
    EXPECT_LT(afterFirstSlice, before);
    EXPECT_GT(afterFirstSlice, 21) << "the first slice took everything at once";
    WaitForThePurge();
    QStringList kept;
    for (RegionNumber region = 1; region <= 10; ++region) {
        kept << ListingFileName(0, region, kToday.addDays(-1))
             << ListingFileName(0, region, kToday);
    }
    kept << QStringLiteral("notes.txt");
    kept.sort();
    QStringList present = Present();
    present.sort();
    EXPECT_EQ(present, kept);
    EXPECT_EQ(m_purged, 1);
    EXPECT_FALSE(m_purge.IsArmed());
}

// The purge waits for the first listing to show, runs when the setting is on, and only once
// however many activations ask for it.
TEST_F(StartUpPurgeTest, WaitsForTheListingAndRunsOnceWhenArmed) {
    const struct {
        const char* name;
        bool armed;
        int asks;
        int purged;
    } rows[] = {{"off", false, 1, 0}, {"on", true, 1, 1}, {"on, asked twice", true, 2, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FillStore(2);
        m_purged = 0;
        m_purge.Arm(row.armed);
        int looks = 0;
        int shown = 0; // looks that found the listing shown: each wait ends at one
        for (int ask = 0; ask < row.asks; ++ask) {
            m_purge.RunOnceTheListingShows([&] {
                // Shown from the third look on.
                if (++looks < 3) {
                    return false;
                }
                ++shown;
                return true;
            });
        }
        const qsizetype before = Present().size();
        while (row.armed && (shown < row.asks || m_purged == 0)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (!row.armed) {
            QCoreApplication::processEvents();
            EXPECT_EQ(looks, 0);
        }
        // A second purge, had one started, would end a slice later.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(m_purged, row.purged);
        EXPECT_EQ(Present().size(), row.armed ? 21 : before);
    }
}

} // namespace
