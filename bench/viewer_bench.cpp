// Timed tool: the viewer as the user meets it, beside a bare QWebEngineView given the same
// Chromium flags and the same files in the same run. Each figure comes from fresh processes, the
// window's and the bare view's taking turns, pinned to the first 1 and the first 5 of the CPUs this
// bench may use (run it under `taskset -c …` to choose them):
//   start-up  from the process's start until the first listing shows at #L12;
//   day       a click on a day button (Command5) until the lower pane has loaded the other day;
//             the bare view loads the other day's file at #L12;
//   hour      a click on an hour button (Command6) until the lower pane has scrolled to the hour;
//             the bare view is sent to the same file at the other anchor;
//   RSS, PSS  of the whole process tree (the engine's helpers included) after the clicks.
// Medians over the rounds; CPU is the whole process tree's, beside wall time.
//
//   viewer_bench [--rounds=N] [--clicks=N] [--cores=1,5]
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/modinifile.h"
#include "cpu_time.h"
#include "cpus.h"
#include "support/html_view_probe.h"
#include "support/window_services.h"
#include "ui/form_table.h"
#include "ui/frmkelbrin.h"
#include "ui/kelbrin_layout.h"
#include "view_waits.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr RegionNumber kTokyo = 8;
constexpr BandNumber kBand = 0;
const QDate kToday(2003, 11, 13);
constexpr int kStartHour = 12;
// The child writes its figures here, apart from whatever the engine prints.
constexpr int kReportFd = 3;

QString ListingName(QDate day) {
    return ListingFileName(kBand, kTokyo, day);
}

// A store as the harvest leaves it: three days of the sample service's listings, edited, and
// every picture they show.
void WriteStore(const QString& folder) {
    QDir(folder).mkpath(QStringLiteral("html"));
    QDir(folder).mkpath(QStringLiteral("image"));
    for (int day = 0; day < 3; ++day) {
        const QDate date = kToday.addDays(day);
        QFile file(folder + QStringLiteral("/html/") + ListingName(date));
        file.open(QIODevice::WriteOnly);
        file.write(SampleListing(date, kToday, folder));
    }
    const modIniFile ini(folder);
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QString::number(kTokyo));
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("vhf"), QString::number(kBand));
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("windowstate"), QStringLiteral("0"));
}

// ---- the measured processes ----

double TreeCpuMs() {
    return ProcessTreeCpuSeconds() * 1e3;
}

std::vector<long> TreePids() {
    std::map<long, long> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const long pid = entry.toLong(&number);
        if (!number) {
            continue;
        }
        std::ifstream stat("/proc/" + entry.toStdString() + "/stat");
        std::string line;
        if (std::getline(stat, line) && line.rfind(')') != std::string::npos) {
            std::istringstream fields(line.substr(line.rfind(')') + 2));
            std::string state;
            long parent = 0;
            fields >> state >> parent;
            parents[pid] = parent;
        }
    }
    std::vector<long> tree;
    for (const auto& [pid, parent] : parents) {
        for (long at = pid; at > 1;) {
            if (at == getpid()) {
                tree.push_back(pid);
                break;
            }
            const auto found = parents.find(at);
            at = found == parents.end() ? 0 : found->second;
        }
    }
    return tree;
}

// Resident and proportional set sizes of the process tree, in kB.
std::pair<long, long> TreeMemoryKb() {
    long rss = 0;
    long pss = 0;
    for (const long pid : TreePids()) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            std::istringstream fields(line);
            std::string key;
            long value = 0;
            fields >> key >> value;
            if (key == "Rss:") {
                rss += value;
            } else if (key == "Pss:") {
                pss += value;
            }
        }
    }
    return {rss, pss};
}

void Report(const std::string& line) {
    const std::string whole = line + "\n";
    if (::write(kReportFd, whole.data(), whole.size()) < 0) {
        std::perror("report");
    }
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timed {
    std::vector<double> wallMs;
    double cpuMs = 0;
};

void ReportTimed(const char* what, const Timed& timed) {
    Report(std::string(what) + " " + std::to_string(Median(timed.wallMs)) + " " +
           std::to_string(timed.cpuMs / static_cast<double>(timed.wallMs.size())));
}

// Every process of the tree seen after a click: a renderer started anew for each page shows here.
std::set<long>& SeenProcesses() {
    static std::set<long> seen;
    return seen;
}
void NoteProcesses() {
    for (const long pid : TreePids()) {
        SeenProcesses().insert(pid);
    }
}

void ReportMemory() {
    const auto [rss, pss] = TreeMemoryKb();
    Report("memory " + std::to_string(rss) + " " + std::to_string(pss));
}

// Until the page stands at the offset it stood at after the same move before.
void WaitForScroll(QWebEnginePage* page, double expected) {
    WaitFor([&] { return PageScrollY(page) == expected; });
}

class WindowChild {
public:
    explicit WindowChild(const QString& folder)
        : m_services(QDateTime(kToday, QTime(kStartHour, 10), JapanTimeZone())),
          m_window(ProgramContext{folder, &m_services.clock}, m_services.Services()) {}

    void StartUp() {
        m_window.Load();
        m_window.show();
        static_cast<void>(QTest::qWaitForWindowExposed(&m_window));
        WaitFor([this] {
            return Lower()->LocationURL().endsWith(ListingName(kToday) + QStringLiteral("#L12")) &&
                   Lower()->IsIdle();
        });
    }

    void Settle() {
        WaitForLoad(Lower(), kViewWaitMs);
        WaitForLoad(Upper(), kViewWaitMs);
    }

    // Today and tomorrow in turn, at the hour shown.
    Timed DayClicks(int clicks) {
        Settle();
        Timed timed;
        const double cpuBefore = TreeCpuMs();
        for (int i = 0; i < clicks; ++i) {
            const int button = i % 2 == 0 ? 2 : 1;
            const QString end = ListingName(kToday.addDays(button - 1)) + QStringLiteral("#L") +
                                QString::number(kStartHour);
            QPushButton* day = m_window.findChild<QPushButton*>(ControlName("Command5", button));
            QElapsedTimer timer;
            timer.start();
            day->click();
            WaitFor([&] { return Lower()->LocationURL().endsWith(end) && Lower()->IsIdle(); });
            timed.wallMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            Settle();
            NoteProcesses();
        }
        timed.cpuMs = TreeCpuMs() - cpuBefore;
        return timed;
    }

    // "21" and "9" in turn.
    Timed HourClicks(int clicks) {
        Settle();
        std::map<int, double> offsets;
        for (const int button : {17, 5}) {
            Hour(button)->click();
            Settle();
            offsets[button] = PageScrollY(LowerPage()).value_or(-1);
        }
        Timed timed;
        const double cpuBefore = TreeCpuMs();
        for (int i = 0; i < clicks; ++i) {
            const int button = i % 2 == 0 ? 17 : 5;
            const QString end = QStringLiteral("#L") + FullText(Hour(button));
            QElapsedTimer timer;
            timer.start();
            Hour(button)->click();
            WaitFor([&] { return Lower()->LocationURL().endsWith(end); });
            WaitForScroll(LowerPage(), offsets[button]);
            timed.wallMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            Settle();
            NoteProcesses();
        }
        timed.cpuMs = TreeCpuMs() - cpuBefore;
        return timed;
    }

private:
    HtmlView* Lower() { return m_window.findChild<HtmlView*>(QStringLiteral("WebBrowser1")); }
    HtmlView* Upper() { return m_window.findChild<HtmlView*>(QStringLiteral("WebBrowser2")); }
    QWebEnginePage* LowerPage() { return Lower()->findChild<QWebEngineView*>()->page(); }
    QPushButton* Hour(int button) {
        return m_window.findChild<QPushButton*>(ControlName("Command6", button));
    }

    WindowServices m_services;
    frmKelbrin m_window;
};

// The peer: the engine's own view and its default profile, opening the files as file URLs.
class BareChild {
public:
    explicit BareChild(const QString& folder) : m_folder(folder) {
        m_view.resize(1000, 700);
        QObject::connect(&m_view, &QWebEngineView::loadFinished, [this](bool) { ++m_loads; });
    }

    void StartUp() {
        m_view.show();
        static_cast<void>(QTest::qWaitForWindowExposed(&m_view));
        Load(kToday);
    }

    Timed DayClicks(int clicks) {
        Timed timed;
        const double cpuBefore = TreeCpuMs();
        for (int i = 0; i < clicks; ++i) {
            QElapsedTimer timer;
            timer.start();
            Load(kToday.addDays(i % 2 == 0 ? 1 : 0));
            timed.wallMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            NoteProcesses();
        }
        timed.cpuMs = TreeCpuMs() - cpuBefore;
        return timed;
    }

    Timed HourClicks(int clicks) {
        HourClickTimes times = AlternatingHourClicks(
            m_view.page(), [this](int hour) { Move(hour); }, clicks);
        return Timed{std::move(times.wallMs), times.cpuMs};
    }

private:
    QUrl Address(QDate day, int hour) const {
        QUrl url = QUrl::fromLocalFile(m_folder + QStringLiteral("/html/") + ListingName(day));
        url.setFragment(QStringLiteral("L") + QString::number(hour));
        return url;
    }
    void Load(QDate day) {
        m_shownDay = day;
        const int before = m_loads;
        m_view.setUrl(Address(day, kStartHour));
        WaitFor([&] { return m_loads > before; });
    }
    void Move(int hour) {
        const QUrl target = Address(m_shownDay, hour);
        m_view.setUrl(target);
        WaitFor([&] { return m_view.url() == target; });
    }

    QString m_folder;
    QWebEngineView m_view;
    QDate m_shownDay = kToday;
    int m_loads = 0;
};

template <typename Child> int RunChild(const QString& folder, int clicks) {
    Child child(folder);
    child.StartUp();
    Report("startup " + std::to_string(TreeCpuMs()));
    ReportTimed("day", child.DayClicks(clicks));
    ReportTimed("hour", child.HourClicks(clicks));
    ReportMemory();
    Report("processes " + std::to_string(SeenProcesses().size()) + " " +
           std::to_string(TreePids().size()));
    return 0;
}

// ---- the parent: launching, pinning, alternating ----

struct ChildFigures {
    double startupMs = 0;
    double startupCpuMs = 0;
    std::map<std::string, std::pair<double, double>> values; // name: first, second
};

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// One measured process: pinned to the CPUs given, its start-up timed from before the fork until
// its first report.
ChildFigures Launch(const char* self, const char* kind, const QString& folder, int clicks,
                    const std::vector<int>& cpus) {
    int report[2];
    if (::pipe(report) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const QByteArray folderBytes = QFile::encodeName(folder);
    const std::string clicksText = std::to_string(clicks);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        PinThisThread(cpus);
        ::dup2(report[1], kReportFd);
        ::close(report[0]);
        ::execl(self, self, "--child", kind, folderBytes.constData(), clicksText.c_str(), nullptr);
        std::_Exit(127);
    }
    ::close(report[1]);
    ChildFigures figures;
    std::string pending;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(report[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n')) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            std::string name;
            line >> name;
            if (name == "startup") {
                figures.startupMs = Since(start);
                line >> figures.startupCpuMs;
                continue;
            }
            double first = 0;
            double second = 0;
            line >> first >> second;
            figures.values[name] = {first, second};
        }
    }
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s child ended with status %d\n", kind, status);
    }
    return figures;
}

struct Samples {
    std::map<std::string, std::vector<double>> of;
    void Add(const ChildFigures& figures) {
        of["startup"].push_back(figures.startupMs);
        of["startup cpu"].push_back(figures.startupCpuMs);
        for (const auto& [name, pair] : figures.values) {
            of[name].push_back(pair.first);
            of[name + " 2"].push_back(pair.second);
        }
    }
    double M(const std::string& name) const {
        const auto found = of.find(name);
        return found == of.end() ? 0 : Median(found->second);
    }
};

void PrintRow(const char* what, const char* unit, double ours, double peer, double oursCpu,
              double peerCpu) {
    std::printf("  %-22s ours %8.1f %s  bare %8.1f %s  %5.2fx", what, ours, unit, peer, unit,
                ours / peer);
    if (oursCpu > 0 || peerCpu > 0) {
        std::printf("   CPU ours %8.1f ms  bare %8.1f ms  %5.2fx", oursCpu, peerCpu,
                    oursCpu / peerCpu);
    }
    std::printf("\n");
}

int RunParent(const char* self, int rounds, int clicks, std::vector<int> coreCounts) {
    const std::vector<int> allowed = AllowedCpus();
    QTemporaryDir scratch;
    WriteStore(scratch.path());
    std::printf("viewer_bench: %d rounds, %d clicks of each kind per process, CPUs allowed:",
                rounds, clicks);
    for (const int cpu : allowed) {
        std::printf(" %d", cpu);
    }
    std::printf(
        "\nlisting of %lld bytes\n",
        static_cast<long long>(
            QFileInfo(scratch.filePath(QStringLiteral("html/") + ListingName(kToday))).size()));
    std::map<int, std::pair<Samples, Samples>> byCores; // cores: ours, bare
    for (int round = 0; round < rounds; ++round) {
        for (const int cores : coreCounts) {
            const std::vector<int> cpus(
                allowed.begin(),
                allowed.begin() + std::min<std::size_t>(allowed.size(), std::size_t(cores)));
            auto& [ours, bare] = byCores[cores];
            // The order turns each round, so neither always runs on a machine the other warmed.
            if ((round + cores) % 2 == 0) {
                ours.Add(Launch(self, "window", scratch.path(), clicks, cpus));
                bare.Add(Launch(self, "bare", scratch.path(), clicks, cpus));
            } else {
                bare.Add(Launch(self, "bare", scratch.path(), clicks, cpus));
                ours.Add(Launch(self, "window", scratch.path(), clicks, cpus));
            }
            std::fflush(stdout);
        }
    }
    for (const auto& [cores, pair] : byCores) {
        const auto& [ours, bare] = pair;
        std::printf("%d core%s (medians; CPU of the whole process tree; ratio ours / bare view):\n",
                    cores, cores == 1 ? "" : "s");
        PrintRow("start-up to #L12", "ms", ours.M("startup"), bare.M("startup"),
                 ours.M("startup cpu"), bare.M("startup cpu"));
        PrintRow("day click", "ms", ours.M("day"), bare.M("day"), ours.M("day 2"), bare.M("day 2"));
        PrintRow("hour click", "ms", ours.M("hour"), bare.M("hour"), ours.M("hour 2"),
                 bare.M("hour 2"));
        PrintRow("RSS of the tree", "MB", ours.M("memory") / 1024, bare.M("memory") / 1024, 0, 0);
        PrintRow("PSS of the tree", "MB", ours.M("memory 2") / 1024, bare.M("memory 2") / 1024, 0,
                 0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        PrepareOffscreenViews();
        QApplication app(argc, argv);
        const QString folder = QFile::decodeName(argv[3]);
        const int clicks = std::atoi(argv[4]);
        return std::strcmp(argv[2], "window") == 0 ? RunChild<WindowChild>(folder, clicks)
                                                   : RunChild<BareChild>(folder, clicks);
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-store") == 0) {
        // A store to run one child by hand: viewer_bench --child window|bare FOLDER CLICKS 3>&1
        QCoreApplication app(argc, argv);
        WriteStore(QFile::decodeName(argv[2]));
        return 0;
    }
    int rounds = 5;
    int clicks = 20;
    std::vector<int> cores = {1, 5};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--rounds=", 0) == 0) {
            rounds = std::stoi(argument.substr(9));
        } else if (argument.rfind("--clicks=", 0) == 0) {
            clicks = std::stoi(argument.substr(9));
        } else if (argument.rfind("--cores=", 0) == 0) {
            cores.clear();
            std::istringstream list(argument.substr(8));
            for (std::string item; std::getline(list, item, ',');) {
                cores.push_back(std::stoi(item));
            }
        } else {
            std::fprintf(stderr, "usage: %s [--rounds=N] [--clicks=N] [--cores=1,5]\n", argv[0]);
            return 2;
        }
    }
    // The parent needs no window of its own, only the store's files.
    QCoreApplication app(argc, argv);
    return RunParent("/proc/self/exe", rounds, clicks, cores);
}
