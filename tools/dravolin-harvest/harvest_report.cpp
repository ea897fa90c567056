#include "harvest_report.h"

#include "harvest/harvest_summary.h"
#include "platform/command_line.h"

#include <QJsonDocument>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

void Print(const QString& line) {
    std::fputs(ToTerminal(line).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintError(const QString& line) {
    std::fputs(ToTerminal(line).constData(), stderr);
    std::fputc('\n', stderr);
}

namespace {

void PrintJson(QJsonObject object, int exitCode, const std::optional<WatchReport>& watch) {
    object.insert(QStringLiteral("exitCode"), exitCode);
    // Always there, so a reader need not tell "no watch words" from "none found".
    object.insert(QStringLiteral("watch"), watch ? watch->json : QJsonArray());
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Columns a text takes on a terminal: the wide (CJK) characters take two.
int DisplayWidth(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                   (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                   (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                   (u >= 0xFFE0 && u <= 0xFFE6)
               ? 2
               : 1;
}

// Cut to fit one line of the terminal, so the line can rewrite itself instead of wrapping.
QString FitToTerminal(const QString& text) {
    struct winsize size {};
    const int columns =
        ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    QString fitted;
    int used = 0;
    for (const QChar c : text) {
        used += DisplayWidth(c);
        // The last column stays free, as filling it could wrap the line. At 80 columns, 39 wide
        // characters take 78 and the 40th would reach 80, so it is dropped.
        if (used >= columns) {
            break;
        }
        fitted.append(c);
    }
    return fitted;
}

} // namespace

int RefuseHarvest(OutputMode mode, int exitCode, const QString& why) {
    PrintError(QStringLiteral("dravolin-harvest: ") + why);
    if (mode == OutputMode::Json) {
        QJsonObject object = HarvestSummary().ToJson();
        object.insert(QStringLiteral("ending"), QStringLiteral("not-started"));
        object.insert(QStringLiteral("endingMessage"), why);
        PrintJson(object, exitCode, std::nullopt);
    }
    return exitCode;
}

// m_terminal is true only in Lines mode, so checking it alone keeps cursor codes out of quiet,
// JSON and redirected output.
HarvestReport::HarvestReport(OutputMode mode, QList<RegionNumber> regions, int pagesPerRegion)
    : m_mode(mode), m_regions(std::move(regions)), m_pagesPerRegion(pagesPerRegion),
      m_terminal(mode == OutputMode::Lines && ::isatty(STDOUT_FILENO) == 1) {}

void HarvestReport::Status(const QString& text) {
    if (m_mode != OutputMode::Lines) {
        return;
    }
    QString line = text;
    // Done before the loop below, which would turn the pair into two spaces.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    // Lines may come from the window over its socket: no control character reaches the
    // terminal, where it could move the cursor or rewrite the screen.
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control) {
            c = u' ';
        }
    }
    if (m_terminal) {
        m_status = line.trimmed();
        DrawProgress();
    } else {
        Print(line);
    }
}

void HarvestReport::Progress(RegionNumber region, std::uint64_t visitedInRegion) {
    m_region = region;
    m_visited = visitedInRegion;
    if (m_terminal) {
        DrawProgress();
    }
}

void HarvestReport::DrawProgress() {
    const qsizetype index = m_regions.indexOf(m_region);
    const QString line = QStringLiteral("地域 %1/%2 ページ %3/%4  %5")
                             .arg(index < 0 ? 1 : index + 1)
                             .arg(m_regions.size())
                             .arg(m_visited)
                             .arg(m_pagesPerRegion)
                             .arg(m_status);
    // Back to the line's start, the line, and the rest of the old one cleared.
    const QByteArray drawn = "\r" + ToTerminal(FitToTerminal(line)) + "\x1b[K";
    std::fputs(drawn.constData(), stdout);
    std::fflush(stdout);
    m_progressShown = true;
}

void HarvestReport::ClearProgress() {
    if (m_progressShown) {
        std::fputs("\r\x1b[K", stdout);
        m_progressShown = false;
    }
}

int HarvestReport::Finish(const HarvestSummary& summary, int stopSignal,
                          const std::optional<WatchReport>& watch) {
    ClearProgress();
    // A shell reports a death by signal N as 128 + N.
    const int code = stopSignal != 0 ? 128 + stopSignal : summary.ExitCode();
    if (m_mode == OutputMode::Json) {
        PrintJson(summary.ToJson(), code, watch);
    } else {
        Print(summary.Line());
        if (watch) {
            for (const QString& line : watch->lines) {
                Print(line);
            }
        }
    }
    const HarvestCounts& totals = summary.Totals();
    if (totals.failedWrites.Any()) {
        PrintError(QStringLiteral("dravolin-harvest: ") + totals.failedWrites.firstPath +
                   QStringLiteral(" に書き込めません: ") + totals.failedWrites.firstReason);
    }
    if (summary.Ending() == HarvestEnding::Stopped) {
        PrintError(QStringLiteral("dravolin-harvest: 途中で中止しました"));
    }
    if (!summary.EndingMessage().isEmpty()) {
        PrintError(QStringLiteral("dravolin-harvest: ") + summary.EndingMessage());
    }
    return summary.ExitCode();
}
