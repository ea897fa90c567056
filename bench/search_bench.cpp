// The search on a store of 5,000 listing files made from the sample service's day pages, in the
// realistic vocabulary (--vocabulary=sample: the sample's few dozen words), each figure beside
// its peer measured in the same run, wall time and CPU time. The words are chosen from the store
// by frequency: the commonest and one of the rarest of 1, 2, 3 and 6 characters, two words.
// Parts, named on the command line (none: all):
//   cold     dravolin-search as a fresh process per query, every region and the region in view,
//            against grep -rlF and rg -l of the same words as processes on the same files, run in
//            turn, and an SQLite FTS5 trigram table of the hour texts; peak RSS; the goals;
//   build    the index from nothing by a fresh dravolin-search against reading and decoding the
//            same files and against the FTS5 table's build; the index files' size against the
//            store's;
//   queries  the same words through the window's search (results page written, the pane asked
//            to show it) and through the index alone, against a plain scan of the files on one
//            thread (read, decode, strip, fold, find; the hits must be the same), the FTS5 table,
//            rg -l and grep -rlF;
//   reader   the programme reader on each listing, on one thread, against cutting the same listing
//            into its hours' texts;
//   peer     with DRAVOLIN_PEER_SEARCH naming dravolin-search of the version before programmes:
//            the index built from nothing and a query, each by a fresh process, against that peer
//            on its own copy of the store, alternating;
//   harvest  a harvest from the sample service on loopback with each written listing fed to the
//            index's own thread against the same harvest without.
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
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
constexpr int kColdRounds = 7;
// The window searches the region in view first, the tool without --all too; this store's region
// 8 is one of 47.
constexpr RegionNumber kRegionInView = 8;
// What a fresh tool's process may take at its peak, whatever the store's size.
constexpr double kPeakGoalMb = 48;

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
    qsizetype lines = 0; // files named (or hits, for our tool) on standard output
    Figure figure;
    double peakMb = 0; // the process's peak resident set, when asked for
};

// A program run start to exit, its standard output counted by lines; environment: NAME=VALUE
// entries added to this process's. With peak, under GNU time for the peak resident set: a child of
// this process would count the bench's own pages, which Linux keeps in a child's peak across fork
// and exec.
ProcessRun RunListing(const std::vector<std::string>& words,
                      const std::vector<std::string>& environment = {}, bool peak = false) {
    static const std::string peakFile =
        QFile::encodeName(QDir::temp().filePath(QStringLiteral("search_bench_peak.txt")))
            .toStdString();
    std::vector<std::string> copies = words;
    if (peak) {
        QFile::remove(QFile::decodeName(QByteArray::fromStdString(peakFile)));
        copies.insert(copies.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
    }
    std::vector<char*> argv;
    for (std::string& word : copies) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        envp.push_back(*entry);
    }
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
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
        // The tools' notes (how many more hits, files not read) are not figures.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 2);
        ::execvpe(argv[0], argv.data(), envp.data());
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
    if (peak) {
        QFile file(QFile::decodeName(QByteArray::fromStdString(peakFile)));
        // GNU time puts a line on an exit status other than 0 before the figure.
        const QList<QByteArray> lines = file.open(QIODevice::ReadOnly)
                                            ? file.readAll().trimmed().split('\n')
                                            : QList<QByteArray>();
        run.peakMb = lines.isEmpty() ? 0 : lines.last().toDouble() / 1024.0;
    }
    // grep and rg exit 1 when nothing matched, as our tool does: still a run.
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

// The index's files: everything the program folder holds beside the store and the settings.
QStringList IndexFiles(const QString& program) {
    QStringList files;
    for (const QFileInfo& entry : QDir(program).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (entry.fileName() != u"iniKLB.ini") {
            files.append(entry.filePath());
        }
    }
    return files;
}

void RemoveIndex(const QString& program) {
    for (const QString& file : IndexFiles(program)) {
        QFile::remove(file);
    }
}

struct ChosenQuery {
    std::string name; // what kind of word, and the word
    QString text;
};

std::vector<ChosenQuery> ChooseQueries(const QStringList& names, const QString& program);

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
    const std::vector<ChosenQuery> rows = ChooseQueries(names, program);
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
    for (const ChosenQuery& row : rows) {
        const SearchQuery query = ParseQuery(row.text);
        for (const RegionNumber region : {RegionNumber(0), kRegionInView}) {
            const QStringList& scanned = region == 0 ? names : inView;
            SearchScope scope;
            scope.region = region;
            qsizetype indexed = 0;
            const Figure library = Measure(kQueryRounds, [&] {
                indexed = index.Search(query, scope, kResultsPageHits).total;
            });
            const Figure throughWindow =
                Measure(kQueryRounds, [&] { window.Search(row.text, region); });
            qsizetype found = 0;
            const Figure scan =
                Measure(kScanRounds, [&] { found = PlainScan(program, scanned, query); });
            // The index counts programmes where it read them, the scan hour blocks: both are shown.
            if (found != indexed) {
                std::printf("  %s: the index found %lld, the scan %lld hour blocks\n",
                            row.name.c_str(), static_cast<long long>(indexed),
                            static_cast<long long>(found));
            }
            const std::string where = region == 0 ? " (every region)" : " (region in view)";
            std::printf("query %s%s: %lld hits in %lld files\n", row.name.c_str(), where.c_str(),
                        static_cast<long long>(indexed), static_cast<long long>(scanned.size()));
            Report(("window search, " + row.name + where).c_str(), throughWindow,
                   "plain scan of the files", scan);
            Report(("index query, " + row.name + where).c_str(), library, "plain scan of the files",
                   scan);
            qsizetype trigramHits = 0;
            const Figure table =
                Measure(kQueryRounds, [&] { trigramHits = trigram.Count(query, region); });
            std::printf("  FTS5 trigram: %lld hour blocks\n", static_cast<long long>(trigramHits));
            Report(("index query, " + row.name + where).c_str(), library, "FTS5 trigram table",
                   table);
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
            Report(("window search, " + row.name + where).c_str(), throughWindow,
                   "rg -l (a process)", byRg.figure);
            Report(("window search, " + row.name + where).c_str(), throughWindow,
                   "grep -rlF (a process)", byGrep.figure);
        }
    }
}

// The index from nothing by a fresh dravolin-search, as a user's first search makes it, beside
// reading and decoding the same files and beside an FTS5 trigram table of their hour texts.
void Build(const QString& program, const QStringList& names) {
    const std::vector<std::string> build = {
        QFile::encodeName(QStringLiteral(DRAVOLIN_SEARCH_TOOL)).toStdString(), "--folder",
        QFile::encodeName(program).toStdString(), "--all", "存在しない番組名"};
    const auto buildOnce = [&](bool peak) {
        RemoveIndex(program);
        const ProcessRun run = RunListing(build, {"LC_ALL=C.UTF-8"}, peak);
        if (!run.ok) {
            std::fprintf(stderr, "dravolin-search did not build the index\n");
            std::exit(1);
        }
        return run;
    };
    std::vector<double> wall, cpu;
    for (int round = 0; round < kBuildRounds; ++round) {
        const ProcessRun run = buildOnce(false);
        wall.push_back(run.figure.wallMs);
        cpu.push_back(run.figure.cpuMs);
    }
    // The peak from one more build under GNU time.
    const double peak = buildOnce(true).peakMb;
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const Figure built{median(wall), median(cpu)};
    const Figure read = Measure(kBuildRounds, [&] { ReadAndDecode(program, names); });
    std::printf("fresh dravolin-search building the index: peak %.1f MB\n", peak);
    Report("index built from nothing, fresh dravolin-search", built,
           "reading and decoding the files", read);
    const TrigramTable trigram(program, names);
    Report("index built from nothing, fresh dravolin-search", built, "FTS5 trigram table build",
           trigram.Build());
    // The build's rounds left a whole index.
    const qint64 store = SizeOf(HtmlFolder(program), names);
    qint64 index = 0;
    for (const QString& file : IndexFiles(program)) {
        index += QFileInfo(file).size();
    }
    std::printf("index files %.1f MiB, store %.1f MiB in %lld files: ratio %.3f (goal <= 0.5)\n",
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

// Where the words of the sampled listings stand: the listings and hours that hold each.
struct WordCounts {
    QHash<QString, QSet<qsizetype>> listingsOf;
    QHash<QString, QSet<QString>> hoursOf;
    QHash<QString, QString> companionOf; // another word of the first title it was seen in
    QSet<QString> inView;                // words of the region in view's listings
    QSet<QString> hours;
};

// A programme's words: those of its title and text, and each character of a kanji word alone.
QStringList ProgrammeWords(const guide::Programme& programme, const QStringList& title) {
    QStringList words = title + sample::WordsOf(programme.text);
    for (const QString& word : sample::WordsOf(programme.title + u' ' + programme.text)) {
        if (sample::ScriptOf(word[0]) == sample::Script::Kanji && word.size() > 1) {
            for (const QChar c : word) {
                words.append(QString(c));
            }
        }
    }
    return words;
}

void CountProgramme(const guide::Programme& programme, const QString& name, qsizetype at,
                    bool viewed, WordCounts& counts) {
    const QString hour = name + QString::number(programme.start.time().hour());
    counts.hours.insert(hour);
    const QStringList title = sample::WordsOf(programme.title);
    for (const QString& word : ProgrammeWords(programme, title)) {
        if (viewed) {
            counts.inView.insert(word);
        }
        counts.listingsOf[word].insert(at);
        counts.hoursOf[word].insert(hour);
        if (!counts.companionOf.contains(word)) {
            for (const QString& other : title) {
                if (other != word && other.size() >= 2) {
                    counts.companionOf.insert(word, other);
                    break;
                }
            }
        }
    }
}

// Every tenth listing and every one of the region in view.
WordCounts CountWords(const QStringList& names, const QString& program) {
    WordCounts counts;
    for (qsizetype at = 0; at < names.size(); ++at) {
        const bool viewed = ParseListingName(names[at])->region == kRegionInView;
        if (at % 10 != 0 && !viewed) {
            continue;
        }
        QFile file(ListingPath(program, names[at]));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const guide::Programme& programme :
             guide::ReadProgrammes(file.readAll(), names[at]).programmes) {
            CountProgramme(programme, names[at], at, viewed, counts);
        }
    }
    return counts;
}

struct Candidate {
    QString word;
    qsizetype listings;
    qsizetype hours;
};

// The words someone might search for, commonest first (by hours, then listings); among equals,
// in the order of the text, so every run picks the same. Words in more than half of the hours
// (the cast lines' labels) are no one's search.
std::vector<Candidate> RankedCandidates(const WordCounts& counts) {
    std::vector<Candidate> candidates;
    for (auto it = counts.listingsOf.cbegin(); it != counts.listingsOf.cend(); ++it) {
        const qsizetype wordHours = counts.hoursOf[it.key()].size();
        // Each word is found in the region in view too, so both scopes search it.
        if (wordHours * 2 <= counts.hours.size() && counts.inView.contains(it.key())) {
            candidates.push_back({it.key(), it.value().size(), wordHours});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.hours != b.hours) {
            return a.hours > b.hours;
        }
        return a.listings != b.listings ? a.listings > b.listings : a.word < b.word;
    });
    return candidates;
}

// Words of the store's programmes chosen by how many hours and listings hold them: for 1, 2, 3
// and 6 characters the commonest and one of the rarest, and two words of each kind.
std::vector<ChosenQuery> ChooseQueries(const QStringList& names, const QString& program) {
    const WordCounts counts = CountWords(names, program);
    const QHash<QString, QString>& companionOf = counts.companionOf;
    const std::vector<Candidate> candidates = RankedCandidates(counts);
    // A single character searched for is a kanji: a digit or a kana alone is no one's query.
    const auto ofLength = [&candidates](qsizetype length, bool common) -> std::optional<QString> {
        const auto fits = [length](const Candidate& c) {
            return c.word.size() == length &&
                   (length > 1 || sample::ScriptOf(c.word[0]) == sample::Script::Kanji);
        };
        if (common) {
            const auto found = std::find_if(candidates.cbegin(), candidates.cend(), fits);
            return found == candidates.cend() ? std::nullopt : std::optional(found->word);
        }
        const auto found = std::find_if(candidates.crbegin(), candidates.crend(), fits);
        return found == candidates.crend() ? std::nullopt : std::optional(found->word);
    };
    std::vector<ChosenQuery> queries;
    for (const qsizetype length : {1, 2, 3, 6}) {
        for (const bool common : {true, false}) {
            if (const std::optional<QString> word = ofLength(length, common)) {
                queries.push_back({std::to_string(length) +
                                       (length == 1 ? " character, " : " characters, ") +
                                       (common ? "common " : "rare ") + word->toStdString(),
                                   *word});
            }
        }
    }
    // Two words: the two commonest of two characters or more; a rare one with a word of its title.
    std::vector<QString> longer;
    for (const Candidate& candidate : candidates) {
        if (candidate.word.size() >= 2 && longer.size() < 2) {
            longer.push_back(candidate.word);
        }
    }
    if (longer.size() == 2) {
        const QString text = longer[0] + u' ' + longer[1];
        queries.push_back({"two words, common " + text.toStdString(), text});
    }
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        if (it->word.size() >= 3 && companionOf.contains(it->word)) {
            const QString text = it->word + u' ' + companionOf[it->word];
            queries.push_back({"two words, rare " + text.toStdString(), text});
            break;
        }
    }
    return queries;
}

struct Median {
    Figure figure;
    qsizetype lines = 0;
};

Median MedianOf(const std::vector<ProcessRun>& runs) {
    std::vector<double> wall, cpu;
    for (const ProcessRun& run : runs) {
        wall.push_back(run.figure.wallMs);
        cpu.push_back(run.figure.cpuMs);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {{wall[wall.size() / 2], cpu[cpu.size() / 2]}, runs.empty() ? 0 : runs.front().lines};
}

double MedianValue(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// rg takes its patterns as UTF-8: the page's bytes go as escapes, Unicode off.
std::string RgPattern(const std::string& bytes) {
    std::string escaped = "(?-u)";
    for (const char byte : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(byte));
        escaped += hex;
    }
    return escaped;
}

// The peers' command lines for a query of one or two words in the pages' Shift_JIS: the files
// holding the first word, those then searched for the second, as a user would pipe them.
struct PeerCommands {
    std::vector<std::string> grep, rg;
    std::vector<std::string> grepEnvironment, rgEnvironment;
};

std::optional<PeerCommands> PeersOf(const SearchQuery& query,
                                    const std::vector<std::string>& files) {
    std::vector<std::string> bytes;
    for (const QString& word : query.words) {
        const std::optional<std::string> cp932 = posix::Utf8ToCp932(word.toStdString());
        if (!cp932) {
            return std::nullopt;
        }
        bytes.push_back(*cp932);
    }
    PeerCommands commands;
    if (bytes.size() == 1) {
        commands.grep = {"grep", "-rlF", "-a", "-e", bytes[0]};
        commands.rg = {"rg", "--no-config", "--no-ignore", "-l", "-a", "-e", RgPattern(bytes[0])};
    } else if (bytes.size() == 2) {
        commands.grep = {"sh", "-c",
                         "grep -rlF -a -e \"$A\" \"$@\" | xargs -r -d '\\n' grep -lF -a -e \"$B\"",
                         "sh"};
        commands.grepEnvironment = {"A=" + bytes[0], "B=" + bytes[1]};
        commands.rg = {"sh", "-c",
                       "rg --no-config --no-ignore -l -a -e \"$A\" \"$@\" | xargs -r -d '\\n' rg "
                       "--no-config --no-ignore -l -a -e \"$B\"",
                       "sh"};
        commands.rgEnvironment = {"A=" + RgPattern(bytes[0]), "B=" + RgPattern(bytes[1])};
    } else {
        return std::nullopt;
    }
    commands.grep.insert(commands.grep.end(), files.begin(), files.end());
    commands.rg.insert(commands.rg.end(), files.begin(), files.end());
    return commands;
}

// dravolin-search as a fresh process for each query, start to exit, the index current and the
// page cache warm, against grep -rlF and rg -l of the same words on the same files, run in turn,
// and the FTS5 trigram table of the hour texts; every region (--all) and the region in view (the
// tool's default, the settings' place).
void Cold(const QString& program, const QStringList& names) {
    modIniFile(program).WriteIniText(QStringLiteral("Past"), QStringLiteral("place"),
                                     QString::number(kRegionInView));
    const std::string tool = QFile::encodeName(QStringLiteral(DRAVOLIN_SEARCH_TOOL)).toStdString();
    const std::string folder = QFile::encodeName(program).toStdString();
    const std::vector<std::string> toolEnvironment = {"LC_ALL=C.UTF-8"};
    if (!RunListing({tool, "--folder", folder, "--all", "存在しない番組名"}, toolEnvironment).ok) {
        std::fprintf(stderr, "dravolin-search does not run\n");
        std::exit(1);
    }
    const std::vector<ChosenQuery> queries = ChooseQueries(names, program);
    const TrigramTable trigram(program, names);
    std::printf("FTS5 trigram table of the same hour texts built in memory: wall %.2f ms cpu %.2f "
                "ms\n",
                trigram.Build().wallMs, trigram.Build().cpuMs);
    std::vector<std::string> inView;
    for (const QString& name : names) {
        if (ParseListingName(name)->region == kRegionInView) {
            inView.push_back(QFile::encodeName(ListingPath(program, name)).toStdString());
        }
    }
    for (const RegionNumber region : {RegionNumber(0), kRegionInView}) {
        const char* where = region == 0 ? "every region" : "region in view";
        const std::vector<std::string> files =
            region == 0
                ? std::vector<std::string>{QFile::encodeName(HtmlFolder(program)).toStdString()}
                : inView;
        std::printf("\n%s (%lld files), medians of %d fresh processes each, run in turn:\n", where,
                    static_cast<long long>(region == 0 ? names.size() : qsizetype(inView.size())),
                    kColdRounds);
        std::vector<double> oursWall, oursCpu, grepWall, grepCpu, rgWall, rgCpu, ftsWall;
        std::vector<double> byGrepWall, byGrepCpu, byRgWall, byRgCpu, peaks;
        for (const ChosenQuery& query : queries) {
            const SearchQuery parsed = ParseQuery(query.text);
            const std::optional<PeerCommands> peers = PeersOf(parsed, files);
            if (!peers) {
                continue;
            }
            std::vector<std::string> ours = {tool, "--folder", folder};
            if (region == 0) {
                ours.push_back("--all");
            }
            // The tool prints the first hits (a screenful) as a user runs it; every hit counted
            // by one more run, untimed.
            std::vector<std::string> everyHit = ours;
            everyHit.insert(everyHit.end(), {"--limit", "0"});
            for (const QString& word : parsed.words) {
                ours.push_back(word.toStdString());
                everyHit.push_back(word.toStdString());
            }
            const qsizetype hits = RunListing(everyHit, toolEnvironment).lines;
            std::vector<ProcessRun> oursRuns, grepRuns, rgRuns;
            for (int round = 0; round < kColdRounds; ++round) {
                oursRuns.push_back(RunListing(ours, toolEnvironment));
                grepRuns.push_back(RunListing(peers->grep, peers->grepEnvironment));
                rgRuns.push_back(RunListing(peers->rg, peers->rgEnvironment));
                if (!oursRuns.back().ok || !grepRuns.back().ok || !rgRuns.back().ok) {
                    std::fprintf(stderr, "%s: a process failed (scripts/setup installs ripgrep)\n",
                                 query.name.c_str());
                    std::exit(1);
                }
            }
            // The peak from one more run under GNU time.
            const double peakMb = RunListing(ours, toolEnvironment, true).peakMb;
            qsizetype blocks = 0;
            const Figure table =
                Measure(kColdRounds, [&] { blocks = trigram.Count(parsed, region); });
            const Median a = MedianOf(oursRuns);
            const Median g = MedianOf(grepRuns);
            const Median r = MedianOf(rgRuns);
            std::printf("  %-44s %7lld hits; grep %5lld files, rg %5lld files, FTS5 %6lld hour "
                        "blocks\n",
                        query.name.c_str(), static_cast<long long>(hits),
                        static_cast<long long>(g.lines), static_cast<long long>(r.lines),
                        static_cast<long long>(blocks));
            std::printf("    ours wall %8.2f cpu %8.2f ms peak %6.1f MB | grep %7.2f / %7.2f | rg "
                        "%7.2f / %7.2f | FTS5 %7.2f / %7.2f | ours/grep %6.2f cpu %6.2f | ours/rg "
                        "%6.2f cpu %6.2f\n",
                        a.figure.wallMs, a.figure.cpuMs, peakMb, g.figure.wallMs, g.figure.cpuMs,
                        r.figure.wallMs, r.figure.cpuMs, table.wallMs, table.cpuMs,
                        a.figure.wallMs / g.figure.wallMs, a.figure.cpuMs / g.figure.cpuMs,
                        a.figure.wallMs / r.figure.wallMs, a.figure.cpuMs / r.figure.cpuMs);
            std::fflush(stdout);
            oursWall.push_back(a.figure.wallMs);
            oursCpu.push_back(a.figure.cpuMs);
            grepWall.push_back(g.figure.wallMs);
            grepCpu.push_back(g.figure.cpuMs);
            rgWall.push_back(r.figure.wallMs);
            rgCpu.push_back(r.figure.cpuMs);
            ftsWall.push_back(table.wallMs);
            byGrepWall.push_back(a.figure.wallMs / g.figure.wallMs);
            byGrepCpu.push_back(a.figure.cpuMs / g.figure.cpuMs);
            byRgWall.push_back(a.figure.wallMs / r.figure.wallMs);
            byRgCpu.push_back(a.figure.cpuMs / r.figure.cpuMs);
            peaks.push_back(peakMb);
        }
        std::printf("%s, median over the %lld queries: ours wall %.2f ms cpu %.2f ms; grep %.2f / "
                    "%.2f; rg %.2f / %.2f; FTS5 %.2f ms\n",
                    where, static_cast<long long>(oursWall.size()), MedianValue(oursWall),
                    MedianValue(oursCpu), MedianValue(grepWall), MedianValue(grepCpu),
                    MedianValue(rgWall), MedianValue(rgCpu), MedianValue(ftsWall));
        std::printf("  ours/grep wall %.3f cpu %.3f (goal <= 0.5); ours/rg wall %.3f cpu %.3f "
                    "(goal <= 1)\n",
                    MedianValue(byGrepWall), MedianValue(byGrepCpu), MedianValue(byRgWall),
                    MedianValue(byRgCpu));
        std::printf("  ours %.2f ms against the goal of %s; peak RSS median %.1f MB, largest %.1f "
                    "MB (goal <= %.0f MB)\n",
                    MedianValue(oursWall), region == 0 ? "30 ms" : "5 ms", MedianValue(peaks),
                    peaks.empty() ? 0.0 : *std::max_element(peaks.begin(), peaks.end()),
                    kPeakGoalMb);
        std::fflush(stdout);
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
    // Parts may be named on the command line (build, cold, queries, reader, peer, harvest); none
    // names them all.
    QStringList parts = app.arguments().mid(1);
    parts.removeIf([](const QString& part) { return part.startsWith(u"--"); });
    const auto wanted = [&parts](const char* part) {
        return parts.isEmpty() || parts.contains(QLatin1String(part));
    };
    if (wanted("build")) {
        Build(program, names);
    }
    if (wanted("cold")) {
        Cold(program, names);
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
