// The guide exports as a user runs them: dravolin-export as a fresh process on a store of every
// region from the sample service's pages (edited as the harvest stores them), each figure beside
// its peer in the same run, CPU time beside wall time, and the export's peak memory.
//   one region x 8 days            beside dravolin-search over the same region (a fresh process
//                                  that opens the same index)
//   47 regions x 9 days            beside building the index of the same files
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/program_context.h"
#include "harvest/page_editor.h"
#include "index/guide_export.h"
#include "index/store_index.h"
#include "listing_store.h"
#include "sample_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRounds = 5;

struct Figure {
    double wallMs = 0;
    double cpuMs = 0;
    double peakMb = 0; // of the process measured, where it is one
};

double Ms(const timeval& t) {
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
}

// The program as a process of its own: wall time, its CPU time and its peak resident size. The
// peak is GNU time's report: a child of this process would count the bench's own pages, which
// Linux keeps in a child's peak across fork and exec.
Figure RunProcess(const QString& program, const QStringList& arguments, bool peakToo = false) {
    static const QString peakFile = QDir::temp().filePath(QStringLiteral("export_bench_peak.txt"));
    QFile::remove(peakFile);
    std::vector<std::string> words = {program.toStdString()};
    if (peakToo) {
        words.insert(words.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile.toStdString()});
    }
    for (const QString& argument : arguments) {
        words.push_back(argument.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    QFile peak(peakFile);
    const double peakKb = peak.open(QIODevice::ReadOnly) ? peak.readAll().trimmed().toDouble() : 0;
    Figure figure{double(timer.nsecsElapsed()) / 1e6, Ms(usage.ru_utime) + Ms(usage.ru_stime),
                  peakKb / 1024.0};
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s ended with %d\n", qPrintable(program), status);
        std::exit(1);
    }
    return figure;
}

// This process's own CPU time, all its threads.
double SelfCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Ms(usage.ru_utime) + Ms(usage.ru_stime);
}

// Timed alone each round; the peak from one more run under GNU time.
Figure Median(const std::function<Figure(bool)>& measure) {
    std::vector<Figure> figures;
    for (int round = 0; round < kRounds; ++round) {
        figures.push_back(measure(false));
    }
    const double peak = measure(true).peakMb;
    const auto median = [&figures](double Figure::*field) {
        std::vector<double> values;
        for (const Figure& f : figures) {
            values.push_back(f.*field);
        }
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {median(&Figure::wallMs), median(&Figure::cpuMs), peak};
}

void Report(const char* what, Figure figure, const char* peer, Figure peerFigure) {
    std::printf("%-34s wall %9.2f ms cpu %9.2f ms peak %6.1f MB | %-34s wall %9.2f ms cpu %9.2f "
                "ms | ratio wall %6.3f cpu %6.3f\n",
                what, figure.wallMs, figure.cpuMs, figure.peakMb, peer, peerFigure.wallMs,
                peerFigure.cpuMs, figure.wallMs / peerFigure.wallMs,
                figure.cpuMs / peerFigure.cpuMs);
    std::fflush(stdout);
}

// Every region and band for the days, as the harvest stores them, in the realistic vocabulary.
qsizetype FillStore(const QString& program, QDate first, int days) {
    return bench::FillListingStore(program, first, days, kRegionCount * kBandCount * days,
                                   sample::Vocabulary::Realistic)
        .size();
}

Figure BuildIndex(const QString& program) {
    QFile::remove(JoinPath(program, QString::fromLatin1(kIndexFileName)));
    const double cpu = SelfCpuMs();
    QElapsedTimer timer;
    timer.start();
    StoreIndex index(program);
    if (!index.Open() || !index.SyncAll()) {
        std::fprintf(stderr, "cannot build the index\n");
        std::exit(1);
    }
    return {double(timer.nsecsElapsed()) / 1e6, SelfCpuMs() - cpu, 0};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    // "--store DIR" makes the store there and leaves it, for a profiler.
    const QStringList arguments = app.arguments();
    const qsizetype storeAt = arguments.indexOf(QStringLiteral("--store"));
    const QString program = storeAt > 0 && storeAt + 1 < arguments.size()
                                ? QDir(arguments[storeAt + 1]).absolutePath()
                                : folder.path();
    const QString out = QDir(program).filePath(QStringLiteral("guide.out"));
    const QDate today = BroadcastDay(SystemClock().Now());
    // The nine days and the one after, whose first programmes end the ninth day's last ones.
    const qsizetype files = FillStore(program, today, 10);
    std::printf("store: %lld listing files of 47 regions, 4 bands, 10 days from %s\n",
                static_cast<long long>(files), qPrintable(today.toString(Qt::ISODate)));
    if (program != folder.path()) {
        BuildIndex(program);
        return 0;
    }

    const Figure build = Median([&](bool) { return BuildIndex(program); });
    const QString tool = QStringLiteral(DRAVOLIN_EXPORT_TOOL);
    const QStringList folderArguments = {QStringLiteral("--folder"), program};
    const auto exportAll = [&](const char* format) {
        return Median([&](bool peak) {
            return RunProcess(tool,
                              folderArguments +
                                  QStringList{QStringLiteral("--all"), QStringLiteral("--days"),
                                              QStringLiteral("9"), QStringLiteral("--format"),
                                              QString::fromLatin1(format), QStringLiteral("-o"),
                                              out},
                              peak);
        });
    };
    const Figure allXmltv = exportAll("xmltv");
    std::printf("47 regions x 9 days: XMLTV %.1f MB\n",
                double(QFileInfo(out).size()) / (1024.0 * 1024.0));
    const Figure allIcs = exportAll("ics");
    std::printf("47 regions x 9 days: iCalendar %.1f MB\n",
                double(QFileInfo(out).size()) / (1024.0 * 1024.0));
    Report("export 47 regions x 9 days, XMLTV", allXmltv, "building the index of the files", build);
    Report("export 47 regions x 9 days, ics", allIcs, "building the index of the files", build);

    const Figure one = Median([&](bool peak) {
        return RunProcess(tool,
                          folderArguments + QStringList{QStringLiteral("--region"),
                                                        QStringLiteral("tokyo"),
                                                        QStringLiteral("-o"), out},
                          peak);
    });
    const Figure search = Median([&](bool peak) {
        return RunProcess(QStringLiteral(DRAVOLIN_SEARCH_TOOL),
                          folderArguments + QStringList{QStringLiteral("--region"),
                                                        QStringLiteral("tokyo"),
                                                        QStringLiteral("ZZZZ")},
                          peak);
    });
    Report("export 1 region x 8 days, XMLTV", one, "dravolin-search of the region", search);
    // The same to standard output, as a media centre's script may take it: no file to flush.
    const Figure piped = Median([&](bool) {
        return RunProcess(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" >/dev/null"),
                           tool, QStringLiteral("--folder"), program, QStringLiteral("--region"),
                           QStringLiteral("tokyo")});
    });
    Report("the same to standard output", piped, "dravolin-search of the region", search);
    std::printf("budgets: one region %.1f of 50 ms; 47 regions %.2f of 2x the index build; peak "
                "%.1f MB of 64 MB\n",
                std::min(one.wallMs, piped.wallMs), allXmltv.wallMs / build.wallMs,
                std::max(allXmltv.peakMb, allIcs.peakMb));
    return 0;
}
