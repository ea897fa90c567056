// Timed tool: hour clicks in the real main window (offscreen), from the click until both panes
// show the hour. Prints the median and mean wall time per click and the CPU time per click of the
// whole process tree (the window's process and the web engine's helpers), for a listing unchanged
// on disk and for one a harvest has just written anew, each as a ratio to the peer measured in the
// same run: the lower pane's move to an anchor alone.
#include "core/catalogue.h"
#include "core/clock.h"
#include "cpu_time.h"
#include "support/html_view_probe.h"
#include "support/window_services.h"
#include "ui/frmkelbrin.h"
#include "ui/kelbrin_layout.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// An even number, because the clicks alternate between two hours: 40 gives 20 moves to 21 and 20
// to 9.
constexpr int kClicks = 40;
constexpr int kWaitMs = 20000;
constexpr RegionNumber kTokyo = 8;
// Used both in the listing's file name and for the window's fixed clock, so the file on disk is
// the one for the window's own day.
const QDate kToday(2003, 11, 13);

// About the size of an edited listing: 24 hours of programmes, a picture on every row.
QByteArray ListingBytes(int generation) {
    // The generation goes into the title, so each rewrite has different bytes while the table
    // stays the same.
    QByteArray page = "<HTML><HEAD><TITLE>listing " + QByteArray::number(generation) +
                      "</TITLE></HEAD><BODY><TABLE>";
    for (int step = 0; step < 24; ++step) {
        // The day starts at 4: step 0 is hour 4, step 19 is 23, step 20 wraps to 0 and step 23 is
        // 3.
        const int hour = (step + 4) % 24;
        for (int row = 0; row < 30; ++row) {
            page += "<TR><TD>";
            // One anchor per hour, on its first row. The addresses ending in #L21 and #L9 below
            // rely on these names.
            if (row == 0) {
                page += "<A NAME=\"L" + QByteArray::number(hour) + "\"></A>";
            }
            page += QByteArray::number(hour) + ":" + QByteArray::number(row * 2) +
                    "</TD><TD><IMG SRC=\"../image/new.gif\">ニュース・天気予報 " +
                    QByteArray::number(row) + "</TD></TR>\n";
        }
    }
    return page + "</TABLE></BODY></HTML>";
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
    // The folders, the picture, the listing and the settings are written before the window is
    // built on them, and the closing Settle keeps the first load out of the timed clicks.
    Bench() {
        QDir(m_folder.path()).mkdir(QStringLiteral("html"));
        QDir(m_folder.path()).mkdir(QStringLiteral("image"));
        QImage picture(16, 12, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        // The format is named because Qt would otherwise go by the suffix, and it has no GIF
        // writer. The file name is the one the rows of ListingBytes refer to.
        picture.save(m_folder.filePath(QStringLiteral("image/new.gif")), "PNG");
        WriteListing(0);
        const modIniFile ini(m_folder.path());
        // The same region as kTokyo, which names the listing file; the two have to change
        // together.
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

    void WriteListing(int generation) {
        QFile file(m_folder.filePath(QStringLiteral("html/") + ListingFileName(0, kTokyo, kToday)));
        // WriteOnly truncates, so the old listing is replaced in place. The file closes as the
        // function returns, which puts the new bytes out before the click that follows.
        file.open(QIODevice::WriteOnly);
        file.write(ListingBytes(generation));
    }

    HtmlView* Pane(const char* name) {
        return m_window->findChild<HtmlView*>(QString::fromLatin1(name));
    }
    void Settle() {
        WaitForLoad(Pane("WebBrowser1"), kWaitMs);
        WaitForLoad(Pane("WebBrowser2"), kWaitMs);
    }

    // From the click until both panes have settled on the hour.
    Figures HourClicks(const std::function<void(int)>& beforeClick) {
        std::vector<double> samples;
        const double cpuBefore = TreeCpuMs();
        for (int i = 0; i < kClicks; ++i) {
            // Runs before the wall timer starts but between the two CPU readings, so a rewrite
            // counts in the CPU figure and not in the wall time.
            beforeClick(i);
            // Alternating makes every click a real move. In both cases the button's index is the
            // hour less 4: 17 for 21, 5 for 9.
            const int button = i % 2 == 0 ? 17 : 5; // "21", "9"
            const QString hour = i % 2 == 0 ? QStringLiteral("#L21") : QStringLiteral("#L9");
            QPushButton* click = m_window->findChild<QPushButton*>(ControlName("Command6", button));
            QElapsedTimer timer;
            timer.start();
            click->click();
            Settle();
            // Loaded panes alone do not prove the move: the lower pane's address must also end in
            // this hour's anchor before the sample is taken.
            static_cast<void>(QTest::qWaitFor(
                [&] { return Pane("WebBrowser1")->LocationURL().endsWith(hour); }, kWaitMs));
            samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        return Summarise(samples, TreeCpuMs() - cpuBefore);
    }

    // The peer makes the same 40 alternating moves within the same file, but straight on the lower
    // pane, without the button and without waiting for the upper pane.
    Figures LowerPaneMoves() {
        const QString listing =
            m_folder.filePath(QStringLiteral("html/") + ListingFileName(0, kTokyo, kToday));
        std::vector<double> samples;
        const double cpuBefore = TreeCpuMs();
        for (int i = 0; i < kClicks; ++i) {
            const QString hour = i % 2 == 0 ? QStringLiteral("#L21") : QStringLiteral("#L9");
            QElapsedTimer timer;
            timer.start();
            Pane("WebBrowser1")->Navigate(listing + hour);
            WaitForLoad(Pane("WebBrowser1"), kWaitMs);
            samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        return Summarise(samples, TreeCpuMs() - cpuBefore);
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
    // QApplication picks its platform when it is constructed, so the offscreen preparation has to
    // come first.
    PrepareOffscreenViews();
    QApplication app(argc, argv);
    // Built after the application and so destroyed before it, as widgets must be.
    Bench bench;
    const Figures unchanged = bench.HourClicks([](int) {});
    // Generations 1 to 40 follow the constructor's 0, so no click finds the bytes of the click
    // before. The peer then moves within generation 40.
    const Figures rewritten = bench.HourClicks([&bench](int i) { bench.WriteListing(i + 1); });
    const Figures peer = bench.LowerPaneMoves();
    std::printf("%d clicks each, listing of %lld bytes\n", kClicks,
                static_cast<long long>(ListingBytes(0).size()));
    std::printf("per click: wall time and CPU time of the process tree, (x) = ratio to the peer\n");
    Print("hour click, listing unchanged", unchanged, peer);
    Print("hour click, listing just written anew", rewritten, peer);
    Print("peer: lower pane's anchor move alone", peer, peer);
    return 0;
}
