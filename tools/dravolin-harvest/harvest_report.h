#pragma once

#include "core/catalogue.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class HarvestSummary;

// The new hits of the watch words, told after the summary.
struct WatchReport {
    QStringList lines;
    QJsonArray json;
};

// In the terminal's charset; JSON stays UTF-8, as its readers expect.
void Print(const QString& line);      // standard output
void PrintError(const QString& line); // standard error

enum class OutputMode {
    Lines, // every status line, then the summary (one rewriting progress line on a terminal)
    Quiet, // the summary and errors only
    Json,  // one JSON summary, and errors
};

// A harvest that could not start: the reason on standard error and, for --json, the JSON object
// every outcome prints (nothing harvested). Returns the exit code.
int RefuseHarvest(OutputMode mode, int exitCode, const QString& why);

// What the tool shows of a harvest, whether it runs here or in the window it was handed to.
class HarvestReport final {
public:
    HarvestReport(OutputMode mode, QList<RegionNumber> regions, int pagesPerRegion);

    void Status(const QString& text);
    void Progress(RegionNumber region, std::uint64_t visitedInRegion);
    // Prints the summary and what went wrong; returns the exit code. A harvest stopped by the
    // signal given is reported with the code the shell will see once the tool dies of it.
    int Finish(const HarvestSummary& summary, int stopSignal,
               const std::optional<WatchReport>& watch = std::nullopt);

private:
    void DrawProgress();
    void ClearProgress();

    OutputMode m_mode;
    QList<RegionNumber> m_regions;
    int m_pagesPerRegion;
    bool m_terminal = false;
    bool m_progressShown = false;
    QString m_status;
    RegionNumber m_region = 0;
    std::uint64_t m_visited = 0;
};
