/*
 * Measures how fast a listing page is edited, with Google Benchmark. Two builders make the input
 * in memory: one imitates an ordinary page with hour rows, the other holds nothing but picture
 * tags. Each benchmark builds its page before the timed loop, so only the call under test is
 * timed, and reports throughput from the page's size. The ordinary page runs with and without a
 * yield callback, so the two results show what the callback costs.
 */
#include "harvest/page_editor.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

// A listing page of about 60 KB as the service sends it: site header, hour rows with Shift_JIS
// programme texts and pictures, link section and footer.
QByteArray MakeListingPage() {
    QByteArray page = "<html><head><meta http-equiv='Content-Type' content='text/html; "
                      "charset=Shift_JIS'><title>\x83\x65\x83\x8c\x83\x72</title></head>"
                      "<body bgcolor='#ffffff'>";
    page += "<!--- HEADER --><table><tr><td><img src='/ntv/img/banner.gif'>"
            "<a href='/'>\x83\x67\x83\x62\x83\x76</a></td></tr></table>";
    page += "<!--- navi--><center><table border='0' cellpadding='2'>";
    int picture = 0;
    // The hours start again at 4 until the page is large enough. The inner loop tests the size as
    // well, so the page passes 56 KB by at most one row before the closing sections are added.
    while (page.size() < 56 * 1024) {
        for (int hour = 4; hour < 28 && page.size() < 56 * 1024; ++hour) {
            // Hours 24 to 27 wrap to 0 to 3, so a pass runs from 4 in the morning to 3 the next
            // night.
            page += "<tr><td bgcolor='#ccccff' valign='top'><font color=''><small>" +
                    QByteArray::number(hour % 24) + "<br></small></font></td>";
            for (int cell = 0; cell < 3; ++cell) {
                // The remainder keeps the picture names within p0 to p39, so a long page names the
                // same pictures repeatedly.
                page += "<td class='pr' valign='top'><small>" + QByteArray::number(hour % 24) +
                        ":" + QByteArray::number(cell * 20) +
                        " <b>\x83\x6a\x83\x85\x81\x5b\x83\x58\x83\x65\x83\x8c\x83\x72</b> "
                        "<img src='/ntv/img/p" +
                        QByteArray::number(picture++ % 40) +
                        ".gif' width='16' height='16'>\x8f\x6f\x89\x89\x81\x46\x8e\x52"
                        "\x93\x63\x91\xbe\x98\x59\x81\x41\x89\xd4\x8e\x71</small></td>";
            }
            page += "</tr>";
        }
    }
    page += "<!--- link--></table><a href='/tv/'>\x83\x65\x83\x8c\x83\x72</a> "
            "<a href='/help/'>\x83\x77\x83\x8b\x83\x76</a></center>";
    page += "<hr><small>Copyright (C) listing service</small></body></html>";
    return page;
}

void Run(benchmark::State& state, bool withYield) {
    const QByteArray page = MakeListingPage();
    std::int64_t yields = 0;
    const std::function<void()> yield = [&yields] { ++yields; };
    TextList list3{true, {}};
    qsizetype listingBytes = 0;
    for (auto _ : state) {
        // A null choice becomes an empty std::function. Otherwise the callback is copied in each
        // iteration, and every copy still counts into the same yields variable.
        QByteArray listing = EditListingPage(page, list3, withYield ? yield : nullptr);
        listingBytes = listing.size();
        benchmark::DoNotOptimize(listing);
    }
    state.counters["listing_bytes"] = static_cast<double>(listingBytes);
    state.counters["pictures"] = static_cast<double>(list3.Count());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * page.size());
    state.counters["page_bytes"] = static_cast<double>(page.size());
    // The count runs over all iterations, so dividing by them gives the average for one page.
    state.counters["yields_per_page"] =
        static_cast<double>(yields) / static_cast<double>(state.iterations());
}

void BM_EditListingPageWithYield(benchmark::State& state) {
    Run(state, true);
}
void BM_EditListingPageWithoutYield(benchmark::State& state) {
    Run(state, false);
}

void BM_KeepListingSectionWithYield(benchmark::State& state) {
    const QByteArray page = MakeListingPage();
    std::int64_t yields = 0;
    const std::function<void()> yield = [&yields] { ++yields; };
    for (auto _ : state) {
        QByteArray section = KeepListingSection(page, yield);
        benchmark::DoNotOptimize(section);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * page.size());
}

// A page of nothing but distinct pictures, referenced in scrambled order, as a hostile service
// could send one: the picture list must not grow in quadratic time.
QByteArray MakePicturePage(int pictures) {
    std::vector<int> order(static_cast<size_t>(pictures));
    std::iota(order.begin(), order.end(), 0);
    // Shuffling 0 to pictures - 1 keeps each number exactly once, and the fixed seed repeats the
    // order from run to run.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    QByteArray page = "<!--- HEADER --><!--- navi-->";
    page.reserve(pictures * 24 + 64);
    for (const int picture : order) {
        // Adding 10000000 gives every name eight digits for the sizes used here, so all tags are
        // equally long.
        page += "<img src='/ntv/" + QByteArray::number(10000000 + picture) + "'>";
    }
    page += "<!--- link--></center>";
    return page;
}

void BM_EditManyDistinctPictures(benchmark::State& state) {
    const QByteArray page = MakePicturePage(static_cast<int>(state.range(0)));
    TextList list3{true, {}};
    for (auto _ : state) {
        QByteArray listing = EditListingPage(page, list3, nullptr);
        benchmark::DoNotOptimize(listing);
    }
    state.counters["pictures"] = static_cast<double>(list3.Count());
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * page.size());
}

} // namespace

BENCHMARK(BM_EditListingPageWithYield);
BENCHMARK(BM_EditListingPageWithoutYield);
BENCHMARK(BM_KeepListingSectionWithYield);
// One iteration means the picture list starts empty for the timed edit. From 100000 to 400000
// pictures, linear work takes about 4 times as long, quadratic work about 16 times.
BENCHMARK(BM_EditManyDistinctPictures)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(400000)
    ->Arg(1300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
