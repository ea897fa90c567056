// How the program scales with a full store, each figure a ratio to a peer measured in the same
// run: start-up to the first listing on a full store (4,888 listing files, 3,000 pictures)
// against an almost empty one; start-up to the page for a missing listing against the start-up to
// a listing; start-up with the purge of 4,888 of 9,776 listing files against
// start-up without it; the deletion dialog's Load and "全てを削除する" against `cp -a` of the
// same files; and 書込 and 読込 through the window in both forms against `cp -a` + `sync`, `jlha a`
// and `lhasa e` on a store harvested from the sample service, with the longest stretch the
// window's event loop went unserved. Each figure is the median of a few rounds, with CPU time
// beside wall time; the bench runs on the first CPUs it may use (four at most).
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "cpu_time.h"
#include "curl_peer.h"
#include "harvest/listing_freshness.h"
#include "harvest/page_editor.h"
#include "harvest/region_harvest.h"
#include "sample_service.h"
#include "store/modsfolder.h"
#include "store/store_export.h"
#include "store/store_import.h"
#include "support/html_view_probe.h"
#include "support/index_file.h"
#include "support/loop_stretch_watch.h"
#include "support/window_services.h"
#include "ui/frmkelbrin.h"
#include "ui/frmkillhtmlfile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 3;
constexpr int kPictures = 3000;
constexpr RegionNumber kTokyo = 8;

// The window's clock stands at noon in Japan on Japan's today, whatever hour the bench runs at:
// before 04:00 the viewer shows the day before, which the store does not hold, and a start-up
// would then time the page for a missing listing, not a listing at its hour. That page is timed
// on its own, at 03:00.
constexpr int kViewedHour = 12;
// The broadcast day begins at 04:00.
constexpr int kFirstHour = 4;
constexpr int kBeforeTheFirstHour = 3;

QDateTime JapanTodayAt(int hour) {
    return QDateTime(SystemClock().Today(), QTime(hour, 0), JapanTimeZone());
}

const QDateTime& Now() {
    static const QDateTime now = JapanTodayAt(kViewedHour);
    return now;
}

QDate Today() {
    return Now().date();
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// A listing file as the harvest writes it, from the sample service's page.
const QByteArray& ListingBytes() {
    static const QByteArray listing = [] {
        TextList list3{true, {}};
        return EditListingPage(sample::ListingPage(QStringLiteral("vhf"), QStringLiteral("tokyo"),
                                                   Today(), Today(), 7),
                               list3, nullptr);
    }();
    return listing;
}

// Every region, band and day of a harvest: 47 x 4 x 26 = 4,888 names from first on.
QStringList ListingNames(QDate first) {
    QStringList names;
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        for (BandNumber band = 0; band < kBandCount; ++band) {
            for (int day = 0; day < 26; ++day) {
                names.append(ListingFileName(band, region, first.addDays(day)));
            }
        }
    }
    return names;
}

// The listing file of a name, from the service's page of its band, region and date in the
// realistic vocabulary (thousands of titles and names), as a user's store holds them.
QByteArray RealisticListing(const QString& name) {
    const std::optional<ListingNameParts> parts = ParseListingName(name);
    if (!parts) {
        return ListingBytes();
    }
    TextList list3{true, {}};
    return EditListingPage(sample::ListingPage(BandCodes(parts->band), RegionCodes(parts->region),
                                               parts->date, parts->date, 30,
                                               sample::Vocabulary::Realistic),
                           list3, nullptr);
}

void FillStore(const QString& program, const QStringList& listings, int pictures) {
    QDir().mkpath(HtmlFolder(program));
    QDir().mkpath(ImageFolder(program));
    for (const QString& name : listings) {
        Write(ListingPath(program, name), RealisticListing(name));
    }
    for (int i = 0; i < pictures; ++i) {
        const QString name = QStringLiteral("p%1.gif").arg(i, 4, 10, QLatin1Char('0'));
        Write(ImagePath(program, name), sample::PictureBytes(QStringLiteral("new.gif")));
    }
}

void SetPast(const QString& program, const char* key, int value) {
    modIniFile(program).WriteIniText(QStringLiteral("Past"), QString::fromLatin1(key),
                                     QString::number(value));
}

// Wall and CPU milliseconds of one run.
struct Cost {
    double wallMs = 0;
    double cpuMs = 0;
};

// The median round by wall time, with the CPU time of the whole process tree in it (the web
// engine's renderer and helpers, and any tool run and waited for); prepare runs before each
// round, untimed.
Cost Measure(const std::function<void()>& prepare, const std::function<void()>& measured) {
    std::vector<Cost> costs;
    for (int round = 0; round < kRounds; ++round) {
        prepare();
        const double cpuBefore = ProcessTreeCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        measured();
        const double wallMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        costs.push_back({wallMs, (ProcessTreeCpuSeconds() - cpuBefore) * 1e3});
    }
    std::sort(costs.begin(), costs.end(),
              [](const Cost& a, const Cost& b) { return a.wallMs < b.wallMs; });
    return costs[costs.size() / 2];
}

void Report(const char* what, const Cost& cost, const char* peer, const Cost& peerCost) {
    std::printf("%-52s wall %8.1f ms cpu %8.1f ms | %-26s wall %8.1f ms cpu %8.1f ms | "
                "ratio wall %5.2f cpu %5.2f\n",
                what, cost.wallMs, cost.cpuMs, peer, peerCost.wallMs, peerCost.cpuMs,
                cost.wallMs / peerCost.wallMs, cost.cpuMs / peerCost.cpuMs);
    std::fflush(stdout);
}

void CopyA(const QStringList& sources, const QString& target) {
    QDir().mkpath(target);
    if (QProcess::execute(QStringLiteral("cp"),
                          QStringList{QStringLiteral("-a")} + sources + QStringList{target}) != 0) {
        std::fprintf(stderr, "cp -a failed\n");
        std::exit(1);
    }
}

struct OpenWindow {
    WindowServices services;
    frmKelbrin window;
    explicit OpenWindow(const QString& program, const QDateTime& now)
        : services(now), window(ProgramContext{program, &services.clock}, services.Services()) {}
};

// Construction, start-up and, untilShown, the first activation until the lower pane shows the
// listing of the hour the clock stands at (or the page for it where it is missing). The window
// stays open for what follows the first showing.
std::unique_ptr<OpenWindow> StartWindow(const QString& program, bool untilShown,
                                        const QDateTime& now = Now()) {
    auto open = std::make_unique<OpenWindow>(program, now);
    frmKelbrin& window = open->window;
    window.Load();
    if (!untilShown) {
        return open;
    }
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    auto* lower = window.findChild<HtmlView*>(QStringLiteral("WebBrowser1"));
    for (int i = 0; i < 200 && !lower->LocationURL().contains(QStringLiteral("#L")); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    (void)WaitForLoad(lower, 20000);
    // Anything else would time another page.
    const int hour = now.time().hour();
    const QDate viewed = hour < kFirstHour ? now.date().addDays(-1) : now.date();
    const QString listing =
        QUrl::fromLocalFile(ListingPath(program, ListingFileName(0, kTokyo, viewed))).toString() +
        QStringLiteral("#L%1").arg(hour);
    if (lower->LocationURL() != listing) {
        std::fprintf(stderr, "the lower pane shows %s, not %s\n", qPrintable(lower->LocationURL()),
                     qPrintable(listing));
        std::exit(1);
    }
    return open;
}

void StartUpFigures(const QString& scratch) {
    const QString full = scratch + QStringLiteral("/full");
    const QString empty = scratch + QStringLiteral("/empty");
    FillStore(full, ListingNames(Today()), kPictures);
    FillStore(empty, {ListingFileName(0, kTokyo, Today())}, 0);
    for (const QString& program : {full, empty}) {
        SetPast(program, "place", kTokyo);
        SetPast(program, "check5", 0);
    }
    StartWindow(empty, true); // the web engine's own first start is not counted
    const Cost fullCost = Measure([] {}, [&full] { StartWindow(full, true); });
    const Cost emptyCost = Measure([] {}, [&empty] { StartWindow(empty, true); });
    Report("start-up to the first listing, full store", fullCost, "an almost empty store",
           emptyCost);
    // At 03:00 the viewer shows yesterday, which neither store holds.
    const Cost missingCost =
        Measure([] {}, [&empty] { StartWindow(empty, true, JapanTodayAt(kBeforeTheFirstHour)); });
    Report("start-up to the page for a missing listing", missingCost, "the listing, almost empty",
           emptyCost);
}

void PurgeFigures(const QString& scratch) {
    const QString program = scratch + QStringLiteral("/purge");
    const QStringList kept = ListingNames(Today());
    const QStringList old = ListingNames(Today().addDays(-40));
    FillStore(program, kept, 0);
    SetPast(program, "place", kTokyo);
    const auto plantOld = [&program, &old] {
        for (const QString& name : old) {
            Write(ListingPath(program, name), ListingBytes());
        }
    };
    std::unique_ptr<OpenWindow> open;
    // The purge goes on in slices after the first listing shows; the window stays open for it.
    const auto settle = [&open, &program, &kept] {
        QElapsedTimer timer;
        timer.start();
        while (open && timer.elapsed() < 10000 &&
               QDir(HtmlFolder(program)).entryList(QDir::Files).size() != kept.size()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        open.reset();
    };
    for (const bool untilShown : {false, true}) {
        const auto measured = [&open, &program, untilShown] {
            open = StartWindow(program, untilShown);
        };
        const auto prepare = [&settle, &plantOld] {
            settle();
            plantOld();
        };
        SetPast(program, "check5", 1);
        const Cost purgeCost = Measure(prepare, measured);
        settle();
        if (untilShown && QDir(HtmlFolder(program)).entryList(QDir::Files).size() != kept.size()) {
            std::fprintf(stderr, "the purge left old listings\n");
            std::exit(1);
        }
        SetPast(program, "check5", 0);
        const Cost plainCost = Measure(prepare, measured);
        open.reset();
        Report(untilShown ? "start-up to the first listing, purging 4,888 of 9,776"
                          : "start-up's own work (Load), purging 4,888 of 9,776",
               purgeCost, "the same without purge", plainCost);
    }
}

void DeletionFigures(const QString& scratch) {
    const QString program = scratch + QStringLiteral("/delete");
    const QString copies = scratch + QStringLiteral("/delete-copies");
    const QStringList names = ListingNames(Today());
    const auto fill = [&program, &names, &copies] {
        QDir(copies).removeRecursively();
        FillStore(program, names, 0);
    };
    const auto copy = [&program, &copies] {
        CopyA({HtmlFolder(program)},
              copies + QStringLiteral("/") + QString::number(QDateTime::currentMSecsSinceEpoch()));
    };
    FixedClock clock{Now()};
    ScriptedPrompter prompter;
    const ProgramContext context{program, &clock};
    const Cost loadCost = Measure(fill, [&context, &prompter] {
        frmKillHtmlFile dialog(context, prompter);
        dialog.Load();
    });
    const Cost copyCost = Measure(fill, copy);
    Report("deletion dialog Load, 4,888 listings", loadCost, "cp -a of html", copyCost);

    const Cost deleteCost = Measure(fill, [&context, &prompter] {
        frmKillHtmlFile dialog(context, prompter);
        dialog.Load();
        dialog.findChild<QRadioButton*>(QStringLiteral("Option1_0"))->setChecked(true);
        prompter.setNextAnswer(true);
        dialog.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    });
    if (!QDir(HtmlFolder(program)).isEmpty()) {
        std::fprintf(stderr, "全てを削除する left files\n");
        std::exit(1);
    }
    Report("deletion dialog 全てを削除する, 4,888 listings", deleteCost, "cp -a of html", copyCost);
}

// CPU of this process (all its threads) or of the children it waited for.
double CpuMs(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The median round by wall time; prepare runs before each round, untimed.
Cost MeasureCost(const std::function<void()>& prepare, const std::function<void()>& measured,
                 int who) {
    std::vector<Cost> costs;
    for (int round = 0; round < kRounds; ++round) {
        prepare();
        const double cpuBefore = CpuMs(who);
        QElapsedTimer timer;
        timer.start();
        measured();
        costs.push_back({static_cast<double>(timer.nsecsElapsed()) / 1e6, CpuMs(who) - cpuBefore});
    }
    std::sort(costs.begin(), costs.end(),
              [](const Cost& a, const Cost& b) { return a.wallMs < b.wallMs; });
    return costs[costs.size() / 2];
}

void ReportCost(const char* what, const Cost& cost, const char* peer, const Cost& peerCost,
                double goal) {
    std::printf("%-44s wall %8.1f ms cpu %8.1f ms | %-24s wall %8.1f ms cpu %8.1f ms | "
                "ratio wall %5.2f cpu %5.2f (goal <= %.1f)\n",
                what, cost.wallMs, cost.cpuMs, peer, peerCost.wallMs, peerCost.cpuMs,
                cost.wallMs / peerCost.wallMs, cost.cpuMs / peerCost.cpuMs, goal);
    std::fflush(stdout);
}

void Run(const QString& program, const QStringList& arguments, const QString& folder = {}) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        std::exit(1);
    }
}

// Stacks of the window's thread are kept of every stretch longer than this (0: none), from
// "--stacks=MS" on the command line.
int g_stackStretchMs = 0;

// Waits, the window's loop served, until the index has taken in what a transfer brought: the
// index file holds every listing (looked at from a thread of its own, so that the look does not
// count against the window's loop), and Label3, which counts the catch-up, is gone.
void WaitForIndexCatchUp(frmKelbrin& window, const QString& program, qsizetype listings) {
    auto* label3 = window.findChild<QLabel*>(QStringLiteral("Label3"));
    std::atomic<bool> indexed{false};
    std::atomic<bool> quit{false};
    std::thread look([&] {
        while (!quit && index_file::FileCount(program) != listings) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        indexed = true;
    });
    QElapsedTimer waited;
    waited.start();
    while ((!indexed || label3->isVisible()) && waited.elapsed() < 120000) {
        // A loop of its own: QTest's waits sleep between their turns.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    quit = true;
    look.join();
}

qint64 FolderBytes(const QString& folder) {
    qint64 total = 0;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files)) {
        total += entry.size();
    }
    return total;
}

// A store as a user has it: every region harvested by dravolin-harvest from the sample service on
// loopback, with its realistic vocabulary and every date of the walk published, its records and
// its index included.
void HarvestStore(const QString& program) {
    sample::ServiceOptions options;
    options.today = SystemClock().Today();
    options.horizonDays = kDaysAhead;
    options.vocabulary = sample::Vocabulary::Realistic;
    sample::ListingService service(options);
    if (!service.Start()) {
        std::fprintf(stderr, "cannot start the sample service\n");
        std::exit(1);
    }
    PrepareAllRegions(program, service.BaseUrl(), 4);
    const CurlTime harvest =
        RunPinned(QStringLiteral(DRAVOLIN_HARVEST_TOOL),
                  {QStringLiteral("--folder"), program, QStringLiteral("--quiet")});
    if (harvest.exitCode != 0) {
        std::fprintf(stderr, "dravolin-harvest exited %d\n", harvest.exitCode);
        std::exit(1);
    }
    std::printf("harvested by dravolin-harvest from the sample service in %.1f s\n", harvest.wall);
}

// Export and import through the window's own buttons (書込, 読込), as the user runs them, against
// cp -a followed by sync (plain) and jlha a / lhasa e (compressed) of the same files.
void TransferFigures(const QString& scratch) {
    const QString program = scratch + QStringLiteral("/transfer");
    const QString medium = scratch + QStringLiteral("/medium");
    const QString kelbrin = medium + QStringLiteral("/Kelbrin");
    const QString target = scratch + QStringLiteral("/target");
    HarvestStore(program);
    SetPast(program, "place", kTokyo);
    SetPast(program, "check5", 0);
    const QStringList listings = QDir(HtmlFolder(program)).entryList(QDir::Files);
    const QStringList pictures = QDir(ImageFolder(program)).entryList(QDir::Files);
    std::printf(
        "store: %lld listing files and %lld pictures, %.1f MB\n",
        static_cast<long long>(listings.size()), static_cast<long long>(pictures.size()),
        static_cast<double>(FolderBytes(HtmlFolder(program)) + FolderBytes(ImageFolder(program))) /
            1e6);
    const auto clearMedium = [&medium] {
        QDir(medium).removeRecursively();
        QDir().mkpath(medium);
    };
    int check6 = 0;
    const auto clearTarget = [&target, &check6] {
        QDir(target).removeRecursively();
        QDir().mkpath(HtmlFolder(target));
        QDir().mkpath(ImageFolder(target));
        SetPast(target, "place", kTokyo);
        SetPast(target, "check6", check6);
    };
    const auto sync = [] { Run(QStringLiteral("sync"), {}); };
    // The compressed form's peer is a Java program: each of its runs starts a JVM first.
    const Cost jvm = MeasureCost([] {}, [] { Run(QStringLiteral("jlha"), {}); }, RUSAGE_CHILDREN);
    std::printf("jlha is a Java program: each jlha figure below holds a JVM's start (jlha alone, "
                "printing its usage: %.1f ms wall, %.1f ms CPU)\n",
                jvm.wallMs, jvm.cpuMs);

    const Cost copyOut = MeasureCost(
        clearMedium,
        [&] {
            CopyA({HtmlFolder(program), ImageFolder(program)}, kelbrin);
            sync();
        },
        RUSAGE_CHILDREN);
    const auto copyIn = [&] {
        Run(QStringLiteral("cp"), {QStringLiteral("-a"), JoinPath(kelbrin, QStringLiteral("html")),
                                   JoinPath(kelbrin, QStringLiteral("image")), target});
        sync();
    };

    for (const TransferMode mode : {TransferMode::Plain, TransferMode::Compressed}) {
        const bool plain = mode == TransferMode::Plain;
        check6 = plain ? 0 : 1;
        SetPast(program, "check6", check6);
        // The medium holds this form for the import and its peer.
        clearMedium();
        std::unique_ptr<OpenWindow> window = StartWindow(program, true);
        qint64 exportStretch = 0;
        const Cost exported = MeasureCost(
            clearMedium,
            [&] {
                window->services.folders.setNextDirectory(medium);
                LoopStretchWatch watch(g_stackStretchMs);
                window->window.findChild<QPushButton*>(QStringLiteral("Command7"))->click();
                watch.Stop();
                exportStretch = std::max(exportStretch, watch.LongestMs());
                if (g_stackStretchMs > 0) {
                    watch.PrintStacks(stdout);
                }
            },
            RUSAGE_SELF);
        window.reset();
        if (!QFileInfo::exists(JoinPath(kelbrin, plain ? QStringLiteral("html/") + listings.first()
                                                       : QStringLiteral("html.lzh")))) {
            std::fprintf(stderr, "%s export wrote nothing\n", plain ? "plain" : "compressed");
            std::exit(1);
        }

        std::unique_ptr<OpenWindow> reader;
        qint64 importStretch = 0;
        qint64 catchUpStretch = 0;
        std::unique_ptr<LoopStretchWatch> watch;
        // The index's catch-up after an import, untimed but watched.
        const auto watchCatchUp = [&] {
            WaitForIndexCatchUp(reader->window, target, listings.size());
            watch->Stop();
            catchUpStretch = std::max(catchUpStretch, watch->LongestMs());
            if (g_stackStretchMs > 0) {
                watch->PrintStacks(stdout);
            }
            watch.reset();
        };
        const Cost imported = MeasureCost(
            [&] {
                if (watch) {
                    watchCatchUp();
                }
                reader.reset();
                clearTarget();
                reader = StartWindow(target, true);
            },
            [&] {
                reader->services.folders.setNextDirectory(kelbrin);
                watch = std::make_unique<LoopStretchWatch>(g_stackStretchMs);
                reader->window.findChild<QPushButton*>(QStringLiteral("Command8"))->click();
                importStretch = std::max(importStretch, watch->LongestMs());
            },
            RUSAGE_SELF);
        watchCatchUp();
        reader.reset();
        if (QDir(HtmlFolder(target)).entryList(QDir::Files).size() != listings.size() ||
            QDir(ImageFolder(target)).entryList(QDir::Files).size() != pictures.size()) {
            std::fprintf(stderr, "%s import did not bring every file back\n",
                         plain ? "plain" : "compressed");
            std::exit(1);
        }

        Cost exportPeer;
        Cost importPeer;
        if (plain) {
            exportPeer = copyOut;
            importPeer = MeasureCost(clearTarget, copyIn, RUSAGE_CHILDREN);
        } else {
            exportPeer = MeasureCost(
                [&] {
                    QFile::remove(JoinPath(medium, QStringLiteral("jlha-html.lzh")));
                    QFile::remove(JoinPath(medium, QStringLiteral("jlha-image.lzh")));
                },
                [&] {
                    Run(QStringLiteral("jlha"),
                        QStringList{QStringLiteral("a2o5q"),
                                    JoinPath(medium, QStringLiteral("jlha-html.lzh"))} +
                            listings,
                        HtmlFolder(program));
                    Run(QStringLiteral("jlha"),
                        QStringList{QStringLiteral("a2o5q"),
                                    JoinPath(medium, QStringLiteral("jlha-image.lzh"))} +
                            pictures,
                        ImageFolder(program));
                },
                RUSAGE_CHILDREN);
            importPeer = MeasureCost(
                clearTarget,
                [&] {
                    Run(QStringLiteral("lhasa"),
                        {QStringLiteral("eq"), JoinPath(kelbrin, QStringLiteral("html.lzh"))},
                        HtmlFolder(target));
                    Run(QStringLiteral("lhasa"),
                        {QStringLiteral("eq"), JoinPath(kelbrin, QStringLiteral("image.lzh"))},
                        ImageFolder(target));
                },
                RUSAGE_CHILDREN);
        }
        const double goal = plain ? 3.0 : 0.5;
        ReportCost(plain ? "書込, plain, through the window"
                         : "書込, compressed, through the window",
                   exported, plain ? "cp -a + sync" : "jlha a (-lh5-, level 2)", exportPeer, goal);
        ReportCost(plain ? "読込, plain, through the window"
                         : "読込, compressed, through the window",
                   imported, plain ? "cp -a + sync" : "lhasa e", importPeer, goal);
        std::printf("%-44s longest stretch without an event-loop turn: 書込 %lld ms, 読込 %lld ms, "
                    "読込 and the index's catch-up after it %lld ms (goal <= 100 ms)\n",
                    plain ? "plain" : "compressed", static_cast<long long>(exportStretch),
                    static_cast<long long>(importStretch), static_cast<long long>(catchUpStretch));
        std::fflush(stdout);
    }
}

} // namespace

// The harvest button's click on a full store (4,888 listings from yesterday on, 3,000 pictures)
// beside an almost empty one (one listing): the longest the window's event loop goes unserved
// from the click to the harvest's first request, and the CPU time of the window's thread
// meanwhile. The harvest is stopped at its first request.
struct ClickCost {
    qint64 longestMs = 0;
    double cpuMs = 0;
};

ClickCost Median(std::vector<ClickCost> costs) {
    std::sort(costs.begin(), costs.end(),
              [](const ClickCost& a, const ClickCost& b) { return a.longestMs < b.longestMs; });
    return costs[costs.size() / 2];
}

// The medians of the full store's clicks and of the almost empty one's, and full over empty.
void PrintFullOverEmpty(const char* what, const char* goal, const std::vector<ClickCost>& fulls,
                        const std::vector<ClickCost>& empties) {
    const ClickCost full = Median(fulls);
    const ClickCost empty = Median(empties);
    std::printf("%s, full store: longest loop stretch %lld ms%s, CPU %.1f ms; an almost empty "
                "store: %lld ms, CPU %.1f ms; full / empty: stretch %.2f CPU %.2f\n",
                what, static_cast<long long>(full.longestMs), goal, full.cpuMs,
                static_cast<long long>(empty.longestMs), empty.cpuMs,
                static_cast<double>(full.longestMs) /
                    static_cast<double>(std::max<qint64>(empty.longestMs, 1)),
                full.cpuMs / std::max(empty.cpuMs, 0.001));
}

ClickCost HarvestClick(const QString& program, sample::ListingService& service, bool whole) {
    std::unique_ptr<OpenWindow> open = StartWindow(program, true);
    auto* button = open->window.findChild<QPushButton*>(QStringLiteral("Command1"));
    service.ResetCounters();
    ClickCost cost{-1, 0};
    LoopStretchWatch watch(g_stackStretchMs);
    const double cpuBefore = ThreadCpuSeconds();
    // Checked at every turn of the loop the harvest gives: at its first request the watch stops
    // and 中止 is clicked.
    const auto poll = std::make_shared<std::function<void()>>();
    const std::weak_ptr<std::function<void()>> again = poll;
    *poll = [&, again] {
        if (cost.longestMs >= 0) {
            return;
        }
        if (!whole && service.Requests() > 0) {
            watch.Stop();
            cost = {watch.LongestMs(), (ThreadCpuSeconds() - cpuBefore) * 1000.0};
            button->click();
            return;
        }
        if (const auto next = again.lock()) {
            QMetaObject::invokeMethod(&open->window, *next, Qt::QueuedConnection);
        }
    };
    QMetaObject::invokeMethod(&open->window, *poll, Qt::QueuedConnection);
    button->click();
    if (cost.longestMs < 0) {
        watch.Stop();
        cost = {watch.LongestMs(), (ThreadCpuSeconds() - cpuBefore) * 1000.0};
    }
    if (g_stackStretchMs > 0) {
        watch.PrintStacks(stdout);
    }
    return cost;
}

void HarvestClickFigures(const QString& scratch) {
    sample::ServiceOptions options;
    options.today = Today();
    sample::ListingService service(options);
    if (!service.Start()) {
        return;
    }
    const QString full = scratch + QStringLiteral("/harvest-full");
    const QString empty = scratch + QStringLiteral("/harvest-empty");
    FillStore(full, ListingNames(Today().addDays(-1)), kPictures);
    // As after harvests: the freshness record knows every listing.
    FreshnessRecord record(full);
    for (const QString& name : ListingNames(Today().addDays(-1))) {
        record.Stored(name, ListingBytes(), QByteArrayLiteral("\"tag\""), std::nullopt, {},
                      Now().toSecsSinceEpoch());
    }
    record.Save();
    FillStore(empty, {ListingFileName(0, kTokyo, Today())}, 0);
    for (const QString& program : {full, empty}) {
        SetPast(program, "place", kTokyo);
        SetPast(program, "check5", 0);
        modIniFile(program).WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"),
                                         service.BaseUrl());
    }
    std::vector<ClickCost> fullCosts;
    std::vector<ClickCost> emptyCosts;
    std::vector<ClickCost> fullWholes;
    std::vector<ClickCost> emptyWholes;
    for (int round = 0; round < kRounds; ++round) {
        fullCosts.push_back(HarvestClick(full, service, false));
        emptyCosts.push_back(HarvestClick(empty, service, false));
        fullWholes.push_back(HarvestClick(full, service, true));
        emptyWholes.push_back(HarvestClick(empty, service, true));
    }
    PrintFullOverEmpty("取込む to the first request", " (goal <= 50)", fullCosts, emptyCosts);
    PrintFullOverEmpty("the whole harvest of the region in view", "", fullWholes, emptyWholes);
}

int main(int argc, char** argv) {
    // Pinned before any thread starts, so every thread and child (the web engine's helpers, cp,
    // jlha, lhasa) keeps to the same CPUs within those the bench may use.
    std::vector<int> cpus = AllowedCpus();
    cpus.resize(std::min<std::size_t>(cpus.size(), 4));
    PinThisThread(cpus);
    std::printf("on CPUs %s\n", qPrintable(CpuList(cpus)));
    PrepareOffscreenViews();
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return 1;
    }
    QStringList only = app.arguments().mid(1);
    for (qsizetype i = only.size() - 1; i >= 0; --i) {
        if (only[i].startsWith(QStringLiteral("--stacks="))) {
            g_stackStretchMs = only[i].mid(9).toInt();
            only.removeAt(i);
        }
    }
    const auto wanted = [&only](const char* part) {
        return only.isEmpty() || only.contains(QString::fromLatin1(part));
    };
    if (wanted("startup")) {
        StartUpFigures(scratch.path());
    }
    if (wanted("purge")) {
        PurgeFigures(scratch.path());
    }
    if (wanted("delete")) {
        DeletionFigures(scratch.path());
    }
    if (wanted("transfer")) {
        TransferFigures(scratch.path());
    }
    if (wanted("harvest")) {
        HarvestClickFigures(scratch.path());
    }
    return 0;
}
