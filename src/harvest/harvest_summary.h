#pragma once

#include "core/catalogue.h"
#include "harvest/region_harvest.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>

// What one region's part of a harvest did.
struct RegionSummary {
    RegionNumber region = 0;
    HarvestCounts counts; // this region's alone
    QString firstFailure; // empty: none
};

// What a harvest did, region by region, gathered from its progress as it runs. The headless
// harvest prints it; the window sends it to a harvest tool that handed its harvest over, which
// prints the same.
class HarvestSummary final {
public:
    void Status(const QString& text) { m_lastStatus = text; }
    // After each band-and-date slot, with the harvest's counts so far.
    void Progress(RegionNumber region, const HarvestCounts& counts);
    void Finish(const HarvestCounts& counts, const http::TransferStats& transfers,
                HarvestEnding ending, const QString& endingMessage, double seconds);

    const QList<RegionSummary>& Regions() const { return m_regions; }
    const HarvestCounts& Totals() const { return m_totals; }
    HarvestEnding Ending() const { return m_ending; }
    const QString& EndingMessage() const { return m_endingMessage; }
    int ExitCode() const { return HarvestExitCode(m_ending, m_totals); }

    // The closing line, in Japanese.
    QString Line() const;
    // Everything, for --json and for the hand-over; FromJson reads back what ToJson wrote.
    QJsonObject ToJson() const;
    static HarvestSummary FromJson(const QJsonObject& object);

private:
    void CloseRegion(const HarvestCounts& counts);

    QList<RegionSummary> m_regions;
    HarvestCounts m_regionStart;
    HarvestCounts m_last;
    QString m_lastStatus;
    HarvestCounts m_totals;
    http::TransferStats m_transfers;
    HarvestEnding m_ending = HarvestEnding::Completed;
    QString m_endingMessage;
    double m_seconds = 0;
};

// The name each ending has in the JSON summary.
QString EndingName(HarvestEnding ending);
