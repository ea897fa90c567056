#include "ui/off_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Shown {
    std::vector<int> figures;
    std::vector<QThread*> threads;
};

// However many figures a worker posts while the receiving thread is busy, one delivery takes the
// newest; a stopped receiver takes none, also of those already on their way.
struct CoalescingCase {
    const char* name;
    int posts;
    bool stopBeforeDelivery;
    std::vector<int> shown;
};

class Coalescing : public testing::TestWithParam<CoalescingCase> {};

TEST_P(Coalescing, NewestFigureOnceOnTheReceiversThread) {
    const CoalescingCase& row = GetParam();
    Shown shown;
    CoalescedProgress<int> progress([&shown](const int& figure) {
        shown.figures.push_back(figure);
        shown.threads.push_back(QThread::currentThread());
    });
    progress.Start();
    std::thread worker([&] {
        for (int figure = 1; figure <= row.posts; ++figure) {
            progress.Post(figure);
        }
    });
    worker.join();
    if (row.stopBeforeDelivery) {
        progress.Stop();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.figures, row.shown);
    for (QThread* thread : shown.threads) {
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    }
    // The next figure after a delivery is posted anew.
    progress.Start();
    progress.Post(row.posts + 1);
    QCoreApplication::processEvents();
    ASSERT_FALSE(shown.figures.empty());
    EXPECT_EQ(shown.figures.back(), row.posts + 1);
}

INSTANTIATE_TEST_SUITE_P(Posts, Coalescing,
                         testing::Values(CoalescingCase{"one", 1, false, {1}},
                                         CoalescingCase{"thousands", 5000, false, {5000}},
                                         CoalescingCase{"stopped", 5000, true, {}}),
                         [](const testing::TestParamInfo<CoalescingCase>& row) {
                             return row.param.name;
                         });

// The caller's event loop runs while the work does: a figure posted by the work is shown before
// the work ends, and the work runs on a thread of its own at the niceness asked.
struct OffThreadCase {
    const char* name;
    int niceness;
};

class OffThread : public testing::TestWithParam<OffThreadCase> {};

TEST_P(OffThread, CallerServesItsLoopWhileTheWorkRuns) {
    const int callerNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (GetParam().niceness != 0 && callerNice > GetParam().niceness) {
        GTEST_SKIP() << "already nicer than asked";
    }
    std::mutex lock;
    std::condition_variable changed;
    bool shownDuringWork = false;
    CoalescedProgress<int> progress([&](const int&) {
        const std::lock_guard<std::mutex> hold(lock);
        shownDuringWork = true;
        changed.notify_all();
    });
    progress.Start();
    std::thread::id workThread;
    int workNice = 0;
    bool sawShow = false;
    RunOffThread(
        [&] {
            workThread = std::this_thread::get_id();
            workNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            progress.Post(1);
            std::unique_lock<std::mutex> hold(lock);
            // A bound only so that a broken loop fails instead of hanging.
            sawShow =
                changed.wait_for(hold, std::chrono::seconds(30), [&] { return shownDuringWork; });
        },
        GetParam().niceness);
    EXPECT_TRUE(sawShow);
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(workNice, GetParam().niceness == 0 ? callerNice : GetParam().niceness);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), callerNice);
}

INSTANTIATE_TEST_SUITE_P(Niceness, OffThread,
                         testing::Values(OffThreadCase{"same", 0}, OffThreadCase{"nicer", 5}),
                         [](const testing::TestParamInfo<OffThreadCase>& row) {
                             return row.param.name;
                         });

} // namespace
