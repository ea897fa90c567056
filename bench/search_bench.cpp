// The search index on a store of 5,000 listing files made from the sample service's day pages,
// each figure beside its peer measured in the same run, wall time and CPU time:
//   - the median time of a query of a 1-, 2- and 3-character word and of two words, over every
//     region and over the region in view, through the window's search (results page written, the
//     pane asked to show it) and through the index alone, against the peers a user would pick:
//     ripgrep (rg -l) and grep -rlF as processes on the same files (fixed strings in the pages'
//     Shift_JIS, files named), an SQLite FTS5 table with the trigram tokenizer over the same hour
//     texts (MATCH for three characters and more, instr below), and a plain scan of the files on
//     one thread (read, decode, strip, fold, find);
//   - building the index from nothing against reading and decoding the same files;
//   - a harvest from the sample service on loopback with each written listing fed to the index's
//     own thread (and the harvest's end waiting for it) against the same harvest without;
//   - the index's size against the store's;
//   - the programme reader on each listing, on one thread, against cutting the same listing into
//     its hours' texts (what the index did with a listing before it read programmes);
//   - with DRAVOLIN_PEER_SEARCH naming dravolin-search of the version before programmes: the
//     index built from nothing and a query, each by a fresh dravolin-search process, against that
//     peer on its own copy of the same store, alternating.
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/page_charset.h"
#include "core/posix/cp932.h"
#include "core/program_context.h"
#include "guide/programme_reader.h"
#include "harvest/page_editor.h"
#include "harvest/region_harvest.h"
#include "index/index_writer.h"
#include "index/listing_text.h"
#include "index/results_page.h"
#include "index/store_index.h"
#include "listing_store.h"
#include "platform/http_client.h"
#include "sample_service.h"
#include "support/window_services.h"
#include "ui/frmkelbrin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kListings = 5000;
constexpr int kQueryRounds = 15;
constexpr int kScanRounds = 3;
constexpr int kBuildRounds = 3;
constexpr int kHarvestRounds = 5;

struct Figure {
    double wallMs = 0;
    double cpuMs = 0;
};

double CpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The median of rounds, wall and CPU apart; prepare runs before each round, untimed.
Figure Measure(int rounds, const std::function<void()>& measured,
               const std::function<void()>& prepare = {}) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int round = 0; round < rounds; ++round) {
        if (prepare) {
            prepare();
        }
        const double cpuBefore = CpuMs();
        QElapsedTimer timer;
        timer.start();
        measured();
        wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(CpuMs() - cpuBefore);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

void Report(const char* what, Figure figure, const char* peer, Figure peerFigure) {
    std::printf("%-56s wall %9.2f ms cpu %9.2f ms | %-30s wall %9.2f ms cpu %9.2f ms | "
                "ratio wall %7.4f cpu %7.4f\n",
                what, figure.wallMs, figure.cpuMs, peer, peerFigure.wallMs, peerFigure.cpuMs,
                figure.wallMs / peerFigure.wallMs, figure.cpuMs / peerFigure.cpuMs);
    std::fflush(stdout);
}

qint64 SizeOf(const QString& folder, const QStringList& names) {
    qint64 total = 0;
    for (const QString& name : names) {
        total += QFileInfo(JoinPath(folder, name)).size();
    }
    return total;
}

// What a search without an index does: every file read and decoded; one read into programmes
// searched by them (each word in the title, the other text or a mark), any other by its hours'
// texts, stripped and folded.
qsizetype PlainScan(const QString& program, const QStringList& names, const SearchQuery& query) {
    qsizetype hits = 0;
    const auto hitBy = [&query](const auto& has) {
        return std::all_of(query.words.cbegin(), query.words.cend(), has) &&
               std::none_of(query.excluded.cbegin(), query.excluded.cend(), has);
    };
    for (const QString& name : names) {
        QFile file(ListingPath(program, name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = DecodeStoredPage(file.readAll());
        const guide::ReadResult read = guide::ReadProgrammesFromText(text, name);
        if (read.report.Readable()) {
            for (const guide::Programme& programme : read.programmes) {
                QStringList fields{NormalizeKc(programme.title), NormalizeKc(programme.text)};
                for (const QString& mark : programme.marks) {
                    fields.append(mark);
                }
                hits += hitBy([&fields](const QString& word) {
                    return std::any_of(
                        fields.cbegin(), fields.cend(),
                        [&word](const QString& field) { return FindFolded(field, word) >= 0; });
                })
                            ? 1
                            : 0;
            }
            continue;
        }
        for (const HourBlock& block : ListingHourBlocksOfText(text)) {
            hits +=
                hitBy([&block](const QString& word) { return FindFolded(block.text, word) >= 0; })
                    ? 1
                    : 0;
        }
    }
    return hits;
}

// Reading and decoding alone: the least any index of the text must do.
qint64 ReadAndDecode(const QString& program, const QStringList& names) {
    qint64 characters = 0;
    for (const QString& name : names) {
        QFile file(ListingPath(program, name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        characters += DecodeStoredPage(bytes).size();
    }
    return characters;
}

// The peers a user would pick without our index, as processes on the same files: ripgrep and
// grep, fixed strings in the pages' own bytes (Shift_JIS), listing the files that hold the word.
struct ProcessRun {
    bool ok = false;
    qsizetype lines = 0; // files named on standard output
    Figure figure;
};

ProcessRun RunListing(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    std::vector<std::string> copies = words;
    for (std::string& word : copies) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    ProcessRun run;
    if (::pipe(pipeFds) != 0) {
        return run;
    }
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[65536];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        run.lines += std::count(buffer, buffer + got, '\n');
    }
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
        return run;
    }
    run.figure.wallMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    run.figure.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    // grep and rg exit 1 when nothing matched: still a run.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    return run;
}

// The median of rounds of one command.
ProcessRun MeasureProcess(int rounds, const std::vector<std::string>& words) {
    std::vector<ProcessRun> runs;
    for (int round = 0; round < rounds; ++round) {
        runs.push_back(RunListing(words));
        if (!runs.back().ok) {
            return runs.back();
        }
    }
    std::sort(runs.begin(), runs.end(), [](const ProcessRun& a, const ProcessRun& b) {
        return a.figure.wallMs < b.figure.wallMs;
    });
    return runs[runs.size() / 2];
}

// The same hour texts in an SQLite FTS5 table with the trigram tokenizer, as a developer would
// index them with what SQLite offers: MATCH for words of three characters or more, and for shorter
// ones (which the tokenizer cannot look up, and its LIKE does not find) instr over every row.
class TrigramTable {
public:
    explicit TrigramTable(const QString& program, const QStringList& names) {
        sqlite3_open(":memory:", &m_db);
        sqlite3_exec(m_db,
                     "CREATE VIRTUAL TABLE hours USING fts5(region UNINDEXED, text, "
                     "tokenize='trigram')",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO hours(region, text) VALUES (?, ?)", -1, &insert,
                           nullptr);
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = CpuMs();
        for (const QString& name : names) {
            QFile file(ListingPath(program, name));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const int region = ParseListingName(name)->region;
            for (const HourBlock& block : ListingHourBlocks(file.readAll())) {
                const QByteArray text = block.text.toUtf8();
                sqlite3_bind_int(insert, 1, region);
                sqlite3_bind_text(insert, 2, text.constData(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        sqlite3_finalize(insert);
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        m_build = {static_cast<double>(timer.nsecsElapsed()) / 1e6, CpuMs() - cpuBefore};
    }
    ~TrigramTable() { sqlite3_close(m_db); }
    TrigramTable(const TrigramTable&) = delete;
    TrigramTable& operator=(const TrigramTable&) = delete;

    Figure Build() const { return m_build; }

    // Hour blocks holding every word, in the region (0: every region).
    qsizetype Count(const SearchQuery& query, RegionNumber region) const {
        QString where;
        QStringList values;
        for (const QString& word : query.words) {
            if (!where.isEmpty()) {
                where += QStringLiteral(" AND ");
            }
            if (word.size() >= 3) {
                where += QStringLiteral("hours MATCH ?");
                values.append(u'"' + QString(word).replace(u'"', QStringLiteral("\"\"")) + u'"');
            } else {
                where += QStringLiteral("instr(text, ?) > 0");
                values.append(word);
            }
        }
        if (region != 0) {
            where += QStringLiteral(" AND region = ") + QString::number(region);
        }
        const QByteArray sql =
            (QStringLiteral("SELECT count(*) FROM hours WHERE ") + where).toUtf8();
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(m_db, sql.constData(), -1, &select, nullptr);
        for (int i = 0; i < values.size(); ++i) {
            const QByteArray value = values[i].toUtf8();
            sqlite3_bind_text(select, i + 1, value.constData(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT);
        }
        qsizetype count = -1;
        if (sqlite3_step(select) == SQLITE_ROW) {
            count = sqlite3_column_int64(select, 0);
        }
        sqlite3_finalize(select);
        return count;
    }

private:
    sqlite3* m_db = nullptr;
    Figure m_build;
};

void RemoveIndex(const QString& program) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile::remove(JoinPath(program, QString::fromLatin1(kIndexFileName)) +
                      QString::fromLatin1(suffix));
    }
}

struct QueryRow {
    const char* name;
    const char* text;
};

void Queries(const QString& program, const QStringList& names) {
    StoreIndex index(program);
    index.Open();
    index.SyncAll();
    WindowServices services;
    const SystemClock clock;
    modIniFile(program).WriteIniText(QStringLiteral("Past"), QStringLiteral("place"),
                                     QStringLiteral("8"));
    frmKelbrin window(ProgramContext{program, &clock}, services.Services());
    window.Load();
    const std::vector<QueryRow> rows = {{"1 character 劇", "劇"},
                                        {"2 characters 野球", "野球"},
                                        {"3 characters アニメ", "アニメ"},
                                        {"two words ニュース 山田太郎", "ニュース 山田太郎"}};
    // The window searches the region in view first; this store's region 8 is one of 47.
    constexpr RegionNumber kRegionInView = 8;
    QStringList inView;
    for (const QString& name : names) {
        if (ParseListingName(name)->region == kRegionInView) {
            inView.append(name);
        }
    }
    const TrigramTable trigram(program, names);
    std::printf("FTS5 trigram table of the same hour texts built in memory: wall %.2f ms cpu %.2f "
                "ms\n",
                trigram.Build().wallMs, trigram.Build().cpuMs);
    for (const QueryRow& row : rows) {
        const SearchQuery query = ParseQuery(QString::fromUtf8(row.text));
        for (const RegionNumber region : {RegionNumber(0), kRegionInView}) {
            const QStringList& scanned = region == 0 ? names : inView;
            SearchScope scope;
            scope.region = region;
            qsizetype indexed = 0;
            const Figure library = Measure(kQueryRounds, [&] {
                indexed = index.Search(query, scope, kResultsPageHits).total;
            });
            const Figure throughWindow =
                Measure(kQueryRounds, [&] { window.Search(QString::fromUtf8(row.text), region); });
            qsizetype found = 0;
            const Figure scan =
                Measure(kScanRounds, [&] { found = PlainScan(program, scanned, query); });
            // The index counts programmes where it read them, the scan hour blocks: both are shown.
            if (found != indexed) {
                std::printf("  %s: the index found %lld, the scan %lld hour blocks\n", row.name,
                            static_cast<long long>(indexed), static_cast<long long>(found));
            }
            const std::string where = region == 0 ? " (every region)" : " (region in view)";
            std::printf("query %s%s: %lld hits in %lld files\n", row.name, where.c_str(),
                        static_cast<long long>(indexed), static_cast<long long>(scanned.size()));
            Report(("window search, " + std::string(row.name) + where).c_str(), throughWindow,
                   "plain scan of the files", scan);
            Report(("index query, " + std::string(row.name) + where).c_str(), library,
                   "plain scan of the files", scan);
            qsizetype trigramHits = 0;
            const Figure table =
                Measure(kQueryRounds, [&] { trigramHits = trigram.Count(query, region); });
            std::printf("  FTS5 trigram: %lld hour blocks\n", static_cast<long long>(trigramHits));
            Report(("index query, " + std::string(row.name) + where).c_str(), library,
                   "FTS5 trigram table", table);
            if (query.words.size() != 1 || !query.excluded.isEmpty()) {
                continue; // the tools list files holding one word
            }
            const std::optional<std::string> bytes =
                posix::Utf8ToCp932(query.words.first().toStdString());
            if (!bytes) {
                continue;
            }
            std::vector<std::string> files;
            if (region == 0) {
                files.push_back(QFile::encodeName(HtmlFolder(program)).toStdString());
            } else {
                for (const QString& name : scanned) {
                    files.push_back(QFile::encodeName(ListingPath(program, name)).toStdString());
                }
            }
            // rg takes its patterns as UTF-8: the page's bytes go as escapes, Unicode off.
            std::string escaped = "(?-u)";
            for (const char byte : *bytes) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(byte));
                escaped += hex;
            }
            std::vector<std::string> rg = {"rg", "--no-config", "--no-ignore", "-l",
                                           "-a", "-e",          escaped};
            std::vector<std::string> grep = {"grep", "-rlF", "-a", "-e", *bytes};
            rg.insert(rg.end(), files.begin(), files.end());
            grep.insert(grep.end(), files.begin(), files.end());
            const ProcessRun byRg = MeasureProcess(kScanRounds, rg);
            const ProcessRun byGrep = MeasureProcess(kScanRounds, grep);
            if (!byRg.ok || !byGrep.ok) {
                std::fprintf(stderr, "rg or grep did not run (scripts/setup installs ripgrep)\n");
                std::exit(1);
            }
            std::printf("  rg -l: %lld files, grep -rlF: %lld files\n",
                        static_cast<long long>(byRg.lines), static_cast<long long>(byGrep.lines));
            Report(("window search, " + std::string(row.name) + where).c_str(), throughWindow,
                   "rg -l (a process)", byRg.figure);
            Report(("window search, " + std::string(row.name) + where).c_str(), throughWindow,
                   "grep -rlF (a process)", byGrep.figure);
        }
    }
}

void Build(const QString& program, const QStringList& names) {
    const Figure build = Measure(
        kBuildRounds,
        [&] {
            StoreIndex index(program);
            index.Open();
            index.SyncAll();
        },
        [&] { RemoveIndex(program); });
    const Figure read = Measure(kBuildRounds, [&] { ReadAndDecode(program, names); });
    Report("index built from nothing", build, "reading and decoding the files", read);
    // The build's rounds left a whole index.
    const qint64 store = SizeOf(HtmlFolder(program), names);
    qint64 index = 0;
    for (const char* suffix : {"", "-wal"}) {
        index += QFileInfo(JoinPath(program, QString::fromLatin1(kIndexFileName)) +
                           QString::fromLatin1(suffix))
                     .size();
    }
    std::printf("index size %.1f MiB, store %.1f MiB in %lld files: ratio %.3f\n",
                double(index) / 1048576.0, double(store) / 1048576.0,
                static_cast<long long>(names.size()), double(index) / double(store));
}

// The reader against cutting the hours, each listing's bytes in memory, on this thread alone.
void Reader(const QString& program, const QStringList& names) {
    std::vector<std::pair<QString, QByteArray>> listings;
    for (const QString& name : names) {
        QFile file(ListingPath(program, name));
        if (file.open(QIODevice::ReadOnly)) {
            listings.emplace_back(name, file.readAll());
        }
    }
    qsizetype programmes = 0;
    qsizetype unread = 0;
    const Figure read = Measure(kBuildRounds, [&] {
        programmes = 0;
        unread = 0;
        for (const auto& [name, bytes] : listings) {
            const guide::ReadResult result = guide::ReadProgrammes(bytes, name);
            programmes += result.programmes.size();
            unread += result.report.Readable() ? 0 : 1;
        }
    });
    qsizetype blocks = 0;
    const Figure cut = Measure(kBuildRounds, [&] {
        blocks = 0;
        for (const auto& [name, bytes] : listings) {
            blocks += ListingHourBlocks(bytes).size();
        }
    });
    const double count = double(listings.size());
    std::printf("reader: %lld programmes from %lld listings, %lld not read; %lld hours\n",
                static_cast<long long>(programmes), static_cast<long long>(listings.size()),
                static_cast<long long>(unread), static_cast<long long>(blocks));
    Report("programme reader, one listing", {read.wallMs / count, read.cpuMs / count},
           "its hours cut, one listing", {cut.wallMs / count, cut.cpuMs / count});
}

double ChildrenCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A fresh dravolin-search process, start to exit, its CPU time beside wall time.
Figure RunTool(const QString& tool, const QString& program, const char* word) {
    const double cpuBefore = ChildrenCpuMs();
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(tool, {QStringLiteral("--folder"), program, QStringLiteral("--all"),
                         QString::fromUtf8(word)});
    process.waitForFinished(-1);
    const Figure figure{static_cast<double>(timer.nsecsElapsed()) / 1e6,
                        ChildrenCpuMs() - cpuBefore};
    if (process.exitCode() > 1) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(tool),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    return figure;
}

// This version's tool against the version before programmes, each on its own copy of the store
// (their indexes differ in format), alternating so a drift of the machine falls on both.
void AgainstPeer(const QString& program, const QStringList& names) {
    const QString peer = qEnvironmentVariable("DRAVOLIN_PEER_SEARCH");
    if (peer.isEmpty()) {
        std::printf("DRAVOLIN_PEER_SEARCH not set: no figures against the version before\n");
        return;
    }
    QTemporaryDir copy;
    QDir().mkpath(HtmlFolder(copy.path()));
    for (const QString& name : names) {
        QFile::copy(ListingPath(program, name), ListingPath(copy.path(), name));
    }
    const QString tool = QStringLiteral(DRAVOLIN_SEARCH_TOOL);
    const auto median = [](std::vector<Figure> figures) {
        std::vector<double> wall;
        std::vector<double> cpu;
        for (const Figure& figure : figures) {
            wall.push_back(figure.wallMs);
            cpu.push_back(figure.cpuMs);
        }
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
        return Figure{wall[wall.size() / 2], cpu[cpu.size() / 2]};
    };
    std::vector<Figure> built;
    std::vector<Figure> peerBuilt;
    for (int round = 0; round < kBuildRounds; ++round) {
        RemoveIndex(program);
        built.push_back(RunTool(tool, program, "存在しない番組名"));
        RemoveIndex(copy.path());
        peerBuilt.push_back(RunTool(peer, copy.path(), "存在しない番組名"));
    }
    Report("index built from nothing by dravolin-search", median(built),
           "the same by the version before", median(peerBuilt));
    for (const QueryRow& row : {QueryRow{"2 characters 野球", "野球"},
                                QueryRow{"two words ニュース 山田太郎", "ニュース 山田太郎"}}) {
        std::vector<Figure> query;
        std::vector<Figure> peerQuery;
        for (int round = 0; round < kQueryRounds; ++round) {
            query.push_back(RunTool(tool, program, row.text));
            peerQuery.push_back(RunTool(peer, copy.path(), row.text));
        }
        Report(("dravolin-search " + std::string(row.name)).c_str(), median(query),
               "the version before", median(peerQuery));
    }
}

// Two regions of the sample service into a fresh folder, the way the tool harvests.
void Harvest() {
    sample::ServiceOptions options;
    options.today = SystemClock().Today(); // Japan's, as the harvest's
    options.horizonDays = 7;
    sample::ListingService service(options);
    if (!service.Start()) {
        std::fprintf(stderr, "the sample service does not start\n");
        std::exit(1);
    }
    const SystemClock clock;
    const auto run = [&](bool indexed) {
        return [&service, &clock, indexed] {
            QTemporaryDir folder;
            const QString program = folder.path();
            QDir().mkpath(HtmlFolder(program));
            QDir().mkpath(ImageFolder(program));
            const modIniFile ini(program);
            ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), service.BaseUrl());
            ini.WriteIniText(QStringLiteral("Ken"), QStringLiteral("osaka"),
                             QStringLiteral("True"));
            http::CurlClient client;
            std::uint8_t stop = 0;
            BandNumber band = 0;
            HarvestEnvironment environment =
                MakeHarvestEnvironment(program, ini, client, clock, stop, band);
            // As the tool and the window do it: the store brought in first, each listing then
            // fed to the index's own thread, and the harvest done when all are in.
            StoreIndex index(program);
            std::optional<IndexWriter> feed;
            if (indexed) {
                index.Open();
                index.SyncAll();
                feed.emplace(program);
                environment.listingWritten = [&feed](const QString& name) {
                    feed->FileWritten(name);
                };
            }
            RegionHarvester harvester(environment);
            harvester.HarvestRegions(8);
            if (feed) {
                feed->Finish();
            }
        };
    };
    // Alternating, so a drift of the machine falls on both.
    std::vector<double> with, without, withCpu, withoutCpu;
    for (int round = 0; round < kHarvestRounds; ++round) {
        const Figure a = Measure(1, run(false));
        const Figure b = Measure(1, run(true));
        without.push_back(a.wallMs);
        withoutCpu.push_back(a.cpuMs);
        with.push_back(b.wallMs);
        withCpu.push_back(b.cpuMs);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    Report("harvest of two regions, indexed", {median(with), median(withCpu)},
           "the same harvest, not indexed", {median(without), median(withoutCpu)});
}

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3) {
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
    }
}

} // namespace

int main(int argc, char** argv) {
    PrepareOffscreenViews();
    QApplication app(argc, argv);
    const std::optional<sample::Vocabulary> vocabulary = bench::VocabularyOf(app.arguments());
    if (!vocabulary) {
        std::fprintf(stderr, "usage: search_bench [--vocabulary=realistic|sample] [PART...]\n");
        return 2;
    }
    QTemporaryDir folder;
    const QString program = folder.path();
    std::printf("making a store of %d listing files from the sample service's pages, %s "
                "vocabulary...\n",
                kListings, bench::VocabularyName(*vocabulary));
    const QStringList names = bench::FillListingStore(program, SystemClock().Today().addDays(-1),
                                                      27, kListings, *vocabulary);
    PrintLoad("at the start");
    // Parts may be named on the command line (build, queries, reader, peer, harvest); none names
    // them all.
    QStringList parts = app.arguments().mid(1);
    parts.removeIf([](const QString& part) { return part.startsWith(u"--"); });
    const auto wanted = [&parts](const char* part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };
    if (wanted("build") || wanted("queries")) {
        Build(program, names);
    }
    if (wanted("queries")) {
        Queries(program, names);
    }
    if (wanted("reader")) {
        Reader(program, names);
    }
    if (wanted("peer")) {
        AgainstPeer(program, names);
    }
    if (wanted("harvest")) {
        Harvest();
    }
    PrintLoad("at the end");
    return 0;
}
