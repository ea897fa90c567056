// The headless harvest keeps the search index current as it writes, reports the new hits of the
// watch words, and leaves an index that a kill at any moment cannot make wrong.
#include "core/modinifile.h"
#include "core/program_context.h"
#include "harvest/harvest_tool_fixture.h"
#include "index/store_index.h"
#include "support/crash_helpers.h"
#include "support/index_file.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <random>

namespace {

class HarvestIndexTest : public HarvestToolFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartService(TodaysListings()));
        Set("Past", "place", QStringLiteral("8"));
        Set("Ken", "nawa", QStringLiteral("True"));
    }

    void Set(const char* section, const char* key, const QString& value) const {
        ASSERT_EQ(modIniFile(Folder()).WriteIniText(QString::fromLatin1(section),
                                                    QString::fromLatin1(key), value),
                  1);
    }

    QString Folder() const { return m_folder.path(); }

    QString Harvest() const {
        QProcess tool;
        StartTool(tool);
        EXPECT_TRUE(tool.waitForFinished(60000));
        const QString output = QString::fromUtf8(tool.readAll());
        EXPECT_EQ(tool.exitCode(), 0) << output.toStdString();
        return output;
    }

    QList<index_file::Row> IndexRows() const { return index_file::Rows(Folder()); }
    QList<index_file::Row> RebuiltRows() const { return index_file::RebuiltRows(Folder()); }
};

TEST_F(HarvestIndexTest, EachListingWrittenIsIndexedAndWatchWordsCountTheNewOnesOnly) {
    Set("Watch", "word-0", Text("プロ野球"));
    Set("Watch", "word-1", Text("存在しない番組"));
    const QString first = Harvest();
    StoreIndex index(Folder());
    ASSERT_TRUE(index.Open());
    // Nothing left to take in: the harvest indexed every file as it wrote it.
    const SyncPlan plan = index.PlanSync();
    EXPECT_TRUE(plan.Empty()) << plan.toIndex.size() << " " << plan.toRemove.size();
    EXPECT_EQ(IndexRows(), RebuiltRows());
    const qsizetype hits = index.Search(ParseQuery(Text("プロ野球"))).total;
    ASSERT_GT(hits, 0);
    EXPECT_TRUE(first.contains(Text("見張り語の新しい番組: %1件").arg(hits)))
        << first.toStdString();
    EXPECT_TRUE(first.contains(Text("「プロ野球」: %1件").arg(hits)));
    EXPECT_FALSE(first.contains(Text("「存在しない番組」")));

    // Every listing is there already, so a second harvest writes none and finds nothing new.
    const QString second = Harvest();
    EXPECT_TRUE(second.contains(Text("見張り語の新しい番組: 0件"))) << second.toStdString();
}

TEST_F(HarvestIndexTest, JsonSummaryCarriesTheWatchHits) {
    Set("Watch", "word-0", Text("ﾌﾟﾛ野球"));
    QProcess tool;
    tool.start(QStringLiteral(DRAVOLIN_HARVEST_TOOL),
               {QStringLiteral("--folder"), Folder(), QStringLiteral("--json")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0);
    const QJsonObject summary = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    const QJsonArray watch = summary.value(QStringLiteral("watch")).toArray();
    ASSERT_EQ(watch.size(), 1);
    const QJsonObject word = watch.first().toObject();
    EXPECT_EQ(word.value(QStringLiteral("query")).toString(), Text("ﾌﾟﾛ野球")); // as saved
    const QJsonArray hits = word.value(QStringLiteral("hits")).toArray();
    EXPECT_EQ(word.value(QStringLiteral("total")).toInt(), hits.size());
    ASSERT_FALSE(hits.isEmpty());
    EXPECT_TRUE(hits.first()
                    .toObject()
                    .value(QStringLiteral("excerpt"))
                    .toString()
                    .contains(Text("プロ野球")));
}

TEST_F(HarvestIndexTest, KilledWhileIndexingLeavesNoWrongRow) {
    Set("Past", "check3", QStringLiteral("0"));
    QElapsedTimer timer;
    timer.start();
    Harvest();
    const int harvestMs = static_cast<int>(timer.elapsed());

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, harvestMs);
    for (int kill = 0; kill < 12; ++kill) {
        SCOPED_TRACE(testing::Message() << "kill " << kill);
        // Each listing is rewritten with other bytes, so a stale row would show.
        for (const QString& name : QDir(HtmlFolder(Folder())).entryList(QDir::Files)) {
            QFile file(ListingPath(Folder(), name));
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(QByteArray("<A NAME='L3'>") + Text("書き足し%1").arg(kill).toUtf8());
        }
        QProcess tool;
        StartTool(tool);
        ASSERT_TRUE(tool.waitForReadyRead(10000));
        QThread::msleep(static_cast<unsigned long>(moment(random)));
        KillNow(tool);
        ASSERT_TRUE(tool.state() == QProcess::NotRunning || tool.waitForFinished(10000));

        // What the index holds for a file it counts as current is what the file holds now.
        StoreIndex index(Folder());
        ASSERT_TRUE(index.Open());
        const SyncPlan plan = index.PlanSync();
        const auto current = [&plan](const QList<index_file::Row>& rows) {
            QList<index_file::Row> kept;
            for (const index_file::Row& row : rows) {
                if (!plan.toIndex.contains(row.file) && !plan.toRemove.contains(row.file)) {
                    kept.append(row);
                }
            }
            return kept;
        };
        EXPECT_EQ(current(IndexRows()), current(RebuiltRows()));
        // And taking in the rest makes it a rebuild's equal.
        ASSERT_TRUE(index.SyncAll());
        EXPECT_EQ(IndexRows(), RebuiltRows());
    }
}

} // namespace
