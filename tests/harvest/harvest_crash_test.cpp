// The headless harvest killed with SIGKILL at random moments: whatever moment it dies, the store
// holds only whole files, the settings stay as they were, and the next start clears what the
// crash left.
#include "core/atomic_file.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "harvest/harvest_tool_fixture.h"
#include "harvest/image_cache.h"
#include "harvest/listing_freshness.h"
#include "harvest/page_editor.h"
#include "sample_service.h"
#include "support/crash_helpers.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <random>

namespace {

constexpr int kKills = 30;

class HarvestCrashTest : public HarvestToolFixture {
protected:
    void SetUp() override {
        sample::ServiceOptions options = TodaysListings();
        options.latencyMs = 1;
        // Listings carry a script; it is bytes like any other to the harvest.
        options.listingInsert = "<script>document.location='file:///etc/passwd';</script>";
        ASSERT_NO_FATAL_FAILURE(StartService(options));
        const modIniFile ini(m_folder.path());
        const auto set = [&ini](const char* section, const char* key, const QString& value) {
            ASSERT_EQ(
                ini.WriteIniText(QString::fromLatin1(section), QString::fromLatin1(key), value), 1);
        };
        set("Past", "place", QStringLiteral("8"));
        set("Past", "scname-0", QStringLiteral("お気に入り"));
        set("Ken", "nawa", QStringLiteral("True"));
        // Every run writes every page again, so every run has writes to be caught in.
        set("Past", "check3", QStringLiteral("0"));
        m_settings = ReadAll(ini.IniFilePath());
    }

    QString Html() const { return HtmlFolder(m_folder.path()); }
    QString Image() const { return ImageFolder(m_folder.path()); }

    // The temporaries present, each made a crash of long ago as far as their age goes.
    QStringList AgeTemporaries() const {
        return ::AgeTemporaries({m_folder.path(), Html(), Image()});
    }

    void ExpectOnlyWholeFiles() const {
        for (const QString& name : QDir(Html()).entryList(QDir::Files)) {
            EXPECT_TRUE(ReadAll(Html() + u'/' + name).endsWith(kListingTrailer.data()))
                << name.toStdString();
        }
        for (const QString& name : QDir(Image()).entryList(QDir::Files)) {
            const QByteArray bytes = ReadAll(Image() + u'/' + name);
            if (name == QLatin1String(kListingFreshnessName)) {
                EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n'));
                continue;
            }
            if (name == QLatin1String(kPictureOriginsName)) {
                // Whole lines of four fields each.
                EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n'));
                for (const QByteArray& line : bytes.trimmed().split('\n')) {
                    EXPECT_EQ(line.split(' ').size(), 4) << line.toStdString();
                }
                continue;
            }
            EXPECT_EQ(bytes, sample::PictureBytes(name)) << name.toStdString();
        }
        EXPECT_EQ(ReadAll(modIniFile(m_folder.path()).IniFilePath()), m_settings);
    }

    QByteArray m_settings;
};

TEST_F(HarvestCrashTest, KilledAnywhereLeavesOnlyWholeFiles) {
    // How long a whole harvest takes here, so the kills fall inside one.
    QElapsedTimer timer;
    timer.start();
    {
        QProcess tool;
        StartTool(tool);
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
    }
    const int harvestMs = static_cast<int>(timer.elapsed());
    ExpectOnlyWholeFiles();
    const QStringList listings = QDir(Html()).entryList(QDir::Files);
    ASSERT_FALSE(listings.isEmpty());

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, harvestMs);
    std::uniform_int_distribution<int> editedPage(1, static_cast<int>(listings.size()));
    std::uniform_int_distribution<int> afterFetch(0, 3000); // microseconds
    QStringList leftBehind;
    int temporariesSeen = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(testing::Message() << "kill " << kill);
        QProcess tool;
        StartTool(tool);
        // The first status line comes after start-up's clearing; the moment is counted from it.
        ASSERT_TRUE(tool.waitForReadyRead(10000));
        if (kill % 2 == 0) {
            QThread::msleep(static_cast<unsigned long>(moment(random)));
        } else {
            // Every other kill falls just after a page is fetched, while it is edited and
            // written and its pictures are stored: where the writes are.
            const int page = editedPage(random);
            QByteArray output;
            while (output.count("を編集中") < page && tool.state() == QProcess::Running) {
                tool.waitForReadyRead(50);
                output += tool.readAll();
            }
            QThread::usleep(static_cast<unsigned long>(afterFetch(random)));
        }
        KillNow(tool);
        ASSERT_TRUE(tool.state() == QProcess::NotRunning || tool.waitForFinished(10000));

        ExpectClearedAtStart(leftBehind);
        ExpectOnlyWholeFiles();
        leftBehind = AgeTemporaries();
        temporariesSeen += static_cast<int>(leftBehind.size());
    }
    RecordProperty("temporaries_left_by_kills", temporariesSeen);

    QProcess tool;
    StartTool(tool);
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    ExpectClearedAtStart(leftBehind);
    ExpectOnlyWholeFiles();
    EXPECT_TRUE(AgeTemporaries().isEmpty());
    EXPECT_EQ(QDir(Html()).entryList(QDir::Files), listings);
}

} // namespace
