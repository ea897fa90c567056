// Timed tool: hour clicks in the real main window (offscreen), from the click until both panes
// show the hour and the lower pane has scrolled to it. Prints the median and mean wall time per
// click and the CPU time per click of the whole process tree (the window's process and the web
// engine's helpers), for a listing unchanged on disk and for one a harvest has just written anew,
// each as a ratio to the peer measured in the same run: a bare QWebEngineView (the engine's own
// view and profile, the same Chromium flags) sent to the same listing file at the other anchor.
// Pin it with taskset to compare core counts; viewer_bench does so itself.
#include "core/catalogue.h"
#include "core/clock.h"
#include "cpu_time.h"
#include "support/html_view_probe.h"
#include "support/window_services.h"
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
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <vector>

namespace {

constexpr int kClicks = 40;
constexpr RegionNumber kTokyo = 8;
// Used both in the listing's file name and for the window's fixed clock, so the file on disk is
// the one for the window's own day.
const QDate kToday(2003, 11, 13);

// A listing as the harvest writes it from the sample service's page; its pictures in image/.
QByteArray ListingBytes(const QString& programFolder = {}) {
    static QByteArray listing;
    if (listing.isEmpty() || !programFolder.isEmpty()) {
        listing = SampleListing(kToday, kToday, programFolder);
    }
    return listing;
}

// Read once before and once after a whole series: the kernel counts in ticks, so at 100 ticks a
// second a single click could not be told apart from 10 ms steps.
double TreeCpuMs() {
    return ProcessTreeCpuSeconds() * 1e3;
}

struct Figures {
    double medianMs = 0;
    double meanMs = 0;
    double cpuMsPerClick = 0;
};

// Takes the samples by value, so sorting leaves the caller's order alone; there must be at least
// one. With 40 samples the median is index 20, the upper of the two middle values. cpuMs is the
// total of the series.
Figures Summarise(std::vector<double> samples, double cpuMs) {
    std::sort(samples.begin(), samples.end());
    Figures figures;
    figures.medianMs = samples[samples.size() / 2];
    figures.meanMs =
        std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    figures.cpuMsPerClick = cpuMs / static_cast<double>(samples.size());
    return figures;
}

class Bench {
public:
    Bench() {
        QDir(m_folder.path()).mkdir(QStringLiteral("html"));
        QDir(m_folder.path()).mkdir(QStringLiteral("image"));
        ListingBytes(m_folder.path());
        WriteListing();
        const modIniFile ini(m_folder.path());
        ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("8"));
        ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("windowstate"),
                         QStringLiteral("0"));
        m_window = std::make_unique<frmKelbrin>(ProgramContext{m_folder.path(), &m_services.clock},
                                                m_services.Services());
        m_window->Load();
        m_window->show();
        static_cast<void>(QTest::qWaitForWindowExposed(m_window.get()));
        QCoreApplication::processEvents();
        Settle();
    }

    // Renamed into place, as the harvest writes it: a file the view has not shown.
    void WriteListing() {
        const QString path = ListingPath();
        QFile file(path + QStringLiteral(".new"));
        file.open(QIODevice::WriteOnly);
        file.write(ListingBytes());
        file.close();
        QFile::remove(path);
        QFile::rename(path + QStringLiteral(".new"), path);
    }
    QString ListingPath() const {
        return m_folder.filePath(QStringLiteral("html/") + ListingFileName(0, kTokyo, kToday));
    }

    HtmlView* Pane(const char* name) {
        return m_window->findChild<HtmlView*>(QString::fromLatin1(name));
    }
    QWebEnginePage* LowerPage() {
        return Pane("WebBrowser1")->findChild<QWebEngineView*>()->page();
    }
    QPushButton* Hour(int button) {
        return m_window->findChild<QPushButton*>(ControlName("Command6", button));
    }
    void Settle() {
        WaitForLoad(Pane("WebBrowser1"), kViewWaitMs);
        WaitForLoad(Pane("WebBrowser2"), kViewWaitMs);
    }

    // From the click until both panes have settled on the hour and the lower pane stands where
    // the same click took it before.
    Figures HourClicks(const std::function<void(int)>& beforeClick, bool reloads) {
        std::map<int, double> offsets;
        for (const int button : {17, 5}) { // "21", "9"
            Hour(button)->click();
            Settle();
            offsets[button] = PageScrollY(LowerPage()).value_or(-1);
        }
        std::vector<double> samples;
        const double cpuBefore = TreeCpuMs();
        for (int i = 0; i < kClicks; ++i) {
            beforeClick(i);
            const int button = i % 2 == 0 ? 17 : 5;
            const QString hour = i % 2 == 0 ? QStringLiteral("#L21") : QStringLiteral("#L9");
            QElapsedTimer timer;
            timer.start();
            Hour(button)->click();
            Settle();
            WaitFor([&] { return Pane("WebBrowser1")->LocationURL().endsWith(hour); });
            // A page loaded anew may stand a little apart while its pictures come: away from
            // the top is the move made.
            WaitFor([&] {
                const std::optional<double> y = PageScrollY(LowerPage());
                return y == offsets[button] || (reloads && y.value_or(0) > 0);
            });
            samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        return Summarise(samples, TreeCpuMs() - cpuBefore);
    }

    // The peer: the engine's own view, as wide and tall as the lower pane, moved between the
    // same anchors of the same file.
    Figures BareViewMoves() {
        QWebEngineView view;
        view.resize(Pane("WebBrowser1")->size());
        view.show();
        bool loaded = false;
        QObject::connect(&view, &QWebEngineView::loadFinished, [&loaded](bool) { loaded = true; });
        const auto address = [this](int hour) {
            QUrl url = QUrl::fromLocalFile(ListingPath());
            url.setFragment(QStringLiteral("L") + QString::number(hour));
            return url;
        };
        view.setUrl(address(12));
        WaitFor([&loaded] { return loaded; });
        const auto move = [&view, &address](int hour) {
            view.setUrl(address(hour));
            WaitFor([&] { return view.url() == address(hour); });
        };
        const HourClickTimes times = AlternatingHourClicks(view.page(), move, kClicks);
        return Summarise(times.wallMs, times.cpuMs);
    }

private:
    QTemporaryDir m_folder;
    // Japan's morning of that day, whatever zone the machine keeps.
    WindowServices m_services{QDateTime(kToday, QTime(10, 0), JapanTimeZone())};
    // Declared last so that it is destroyed first: it holds a pointer to the clock in m_services
    // and works on m_folder.
    std::unique_ptr<frmKelbrin> m_window;
};

// A ratio above 1 means slower or costlier than the peer; the peer's own row, divided by itself,
// shows 1.00x.
void Print(const char* what, const Figures& figures, const Figures& peer) {
    std::printf("%-40s median %7.2f ms (%5.2fx)  mean %7.2f ms (%5.2fx)  CPU %7.2f ms (%5.2fx)\n",
                what, figures.medianMs, figures.medianMs / peer.medianMs, figures.meanMs,
                figures.meanMs / peer.meanMs, figures.cpuMsPerClick,
                figures.cpuMsPerClick / peer.cpuMsPerClick);
}

} // namespace

int main(int argc, char** argv) {
    PrepareOffscreenViews();
    QApplication app(argc, argv);
    Bench bench;
    const Figures peer = bench.BareViewMoves();
    const Figures unchanged = bench.HourClicks([](int) {}, false);
    const Figures rewritten = bench.HourClicks([&bench](int) { bench.WriteListing(); }, true);
    std::printf("%d clicks each, listing of %lld bytes\n", kClicks,
                static_cast<long long>(ListingBytes().size()));
    std::printf("per click: wall time and CPU time of the process tree, (x) = ratio to the peer\n");
    Print("hour click, listing unchanged", unchanged, peer);
    Print("hour click, listing just written anew", rewritten, peer);
    Print("peer: a bare QWebEngineView's anchor move", peer, peer);
    return 0;
}
