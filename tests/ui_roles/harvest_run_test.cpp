#include "harvest/harvest_summary.h"
#include "platform/instance_channel.h"
#include "ui/harvest_run.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace {

// A harvest tool on a real local socket: it hands a harvest over and hears everything until the
// test's own closing word. The window's side runs `follow` with the tool's connection.
std::vector<QJsonObject> HeardByTool(const std::function<void(InstanceConnection*)>& follow) {
    QTemporaryDir folder;
    EXPECT_TRUE(folder.isValid());
    InstanceServer server(folder.path());
    EXPECT_TRUE(server.Listen());
    QObject::connect(&server, &InstanceServer::Asked,
                     [&follow](InstanceConnection* connection, const QJsonObject&) {
                         follow(connection);
                         connection->Send({{QStringLiteral("end"), true}});
                     });
    QEventLoop loop;
    std::vector<QJsonObject> heard;
    // The tool blocks as the real one does; the window's side answers from this thread's loop.
    std::thread tool([&] {
        InstanceClient client;
        if (client.Connect(folder.path(), 5000) &&
            client.Send({{QStringLiteral("ask"), QStringLiteral("harvest")}}, 5000)) {
            while (const std::optional<QJsonObject> message = client.Receive(5000)) {
                if (message->contains(QStringLiteral("end"))) {
                    break;
                }
                heard.push_back(*message);
            }
        }
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    tool.join();
    return heard;
}

// A follower hears the status lines, the progress and at the end the summary with the listings
// written anew in order; after the end it hears no more.
TEST(HarvestRunTest, FollowerHearsTheRunAndItsSummaryThenNothing) {
    HarvestRun run;
    const std::vector<QJsonObject> heard = HeardByTool([&run](InstanceConnection* tool) {
        run.Follow(tool);
        run.Begin(4 * 26);
        run.Status(QStringLiteral("東京 VHF"));
        HarvestCounts counts;
        counts.pagesVisited = 3;
        run.Progress(8, counts);
        run.Wrote(QStringLiteral("20820031114.htm"));
        run.Wrote(QStringLiteral("10820031113.htm"));
        run.Wrote(QStringLiteral("20820031114.htm"));
        run.Finish(counts, {}, HarvestEnding::Completed, QString(), 1.5);
        run.Status(QStringLiteral("after the end"));
        run.End();
    });
    ASSERT_EQ(heard.size(), 3U);
    EXPECT_EQ(heard[0], (QJsonObject{{QStringLiteral("status"), QStringLiteral("東京 VHF")}}));
    EXPECT_EQ(heard[1], (QJsonObject{{QStringLiteral("progress"),
                                      QJsonObject{{QStringLiteral("region"), 8},
                                                  {QStringLiteral("visited"), 3}}}}));
    EXPECT_EQ(heard[2].value(QStringLiteral("written")).toArray(),
              QJsonArray({QStringLiteral("10820031113.htm"), QStringLiteral("20820031114.htm")}));
    const HarvestSummary summary =
        HarvestSummary::FromJson(heard[2].value(QStringLiteral("summary")).toObject());
    EXPECT_EQ(summary.Totals().pagesVisited, 3U);
    ASSERT_EQ(summary.Regions().size(), 1);
    EXPECT_EQ(summary.Regions().front().region, 8);
    EXPECT_FALSE(run.IsRunning());
    EXPECT_TRUE(run.HasRun());
    EXPECT_EQ(run.Written().size(), 2);
}

// Only the tool that handed the running harvest over may stop it.
TEST(HarvestRunTest, OnlyTheHandingToolMayStopIt) {
    const struct {
        const char* name;
        bool follows;
        bool handedOver;
        bool running;
        bool mayStop;
    } rows[] = {
        {"handed over, running", true, true, true, true},
        {"found it running", true, false, true, false},
        {"not a follower", false, true, true, false},
        {"not yet begun", true, true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HarvestRun run;
        bool mayStop = false;
        bool afterFinish = true;
        HeardByTool([&](InstanceConnection* tool) {
            if (row.follows) {
                run.Follow(tool);
            }
            if (row.handedOver) {
                run.MarkHandedOver();
            }
            if (row.running) {
                run.Begin(1);
            }
            mayStop = run.MayBeStoppedBy(tool);
            run.Finish({}, {}, HarvestEnding::Completed, QString(), 0);
            afterFinish = run.MayBeStoppedBy(tool);
        });
        EXPECT_EQ(mayStop, row.mayStop);
        EXPECT_FALSE(afterFinish);
    }
}

// A close asked while a harvest runs is answered once, at its end.
TEST(HarvestRunTest, CloseAskedComesAtTheEndOnce) {
    HarvestRun run;
    run.Begin(1);
    EXPECT_FALSE(run.CloseAsked());
    run.CloseAtEnd();
    EXPECT_TRUE(run.CloseAsked());
    run.End();
    EXPECT_TRUE(run.TakeCloseAtEnd());
    EXPECT_FALSE(run.TakeCloseAtEnd());
    EXPECT_FALSE(run.CloseAsked());
}

} // namespace
