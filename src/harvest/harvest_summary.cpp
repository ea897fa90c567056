/*
 * Keeps the account of a harvest by region and in total, and turns it into a line of text or into
 * JSON and back. Progress takes counts that run on over the whole harvest, and a region's share is
 * their difference from the counts at which the region began. All calls for one region must come
 * in a row, because a change of region opens a new entry. Finish settles the last region and sets
 * the totals, ending and duration that Line and ToJson report, so it comes before them.
 */
#include "harvest/harvest_summary.h"

#include <QJsonArray>
#include <QJsonValue>
#include <array>
#include <utility>

namespace {

// One table for the counts' JSON names, so writing and reading cannot drift apart.
using CountField = std::uint64_t HarvestCounts::*;
// The names are the stored form: after a rename, ReadCounts finds nothing under the new name in
// JSON written earlier and gives 0. The array size must equal the number of rows, since a missing
// row would leave null pointers that the loops dereference. The failed writes have no row because
// their count sits inside a nested member; the three functions below handle it separately.
constexpr std::array<std::pair<const char*, CountField>, 16> kCountFields{{
    {"pagesWritten", &HarvestCounts::pagesWritten},
    {"pagesSkipped", &HarvestCounts::pagesSkippedExisting},
    {"pagesWithoutListing", &HarvestCounts::pagesWithoutListing},
    {"pagesLayoutUnknown", &HarvestCounts::pagesLayoutUnknown},
    {"pagesUnchanged", &HarvestCounts::pagesUnchanged},
    {"listingsChanged", &HarvestCounts::listingsChanged},
    {"listingsNew", &HarvestCounts::listingsNew},
    {"pagesFailed", &HarvestCounts::failedFetches},
    {"pictures", &HarvestCounts::picturesStored},
    {"picturesFailed", &HarvestCounts::picturesFailed},
    {"picturesSkipped", &HarvestCounts::picturesSkipped},
    {"pagesVisited", &HarvestCounts::pagesVisited},
    {"pagesPastHorizon", &HarvestCounts::pagesPastHorizon},
    {"retries", &HarvestCounts::retries},
    {"retriesGivenUp", &HarvestCounts::retriesGivenUp},
    {"pauses", &HarvestCounts::pauses},
}};

constexpr std::array<std::pair<HarvestEnding, const char*>, 8> kEndingNames{{
    {HarvestEnding::Completed, "completed"},
    {HarvestEnding::Stopped, "stopped"},
    {HarvestEnding::ServiceSilent, "service-silent"},
    {HarvestEnding::LayoutUnknown, "layout-unknown"},
    {HarvestEnding::ByteBudget, "byte-budget"},
    {HarvestEnding::WaitTooLong, "wait-too-long"},
    {HarvestEnding::ServiceFailing, "service-failing"},
    {HarvestEnding::WaitBudget, "wait-budget"},
}};

// The counts are unsigned, so no count in later may be below its counterpart in earlier, or the
// result wraps. Only the number of failed writes is carried over; the first path and reason stay
// out of the difference.
HarvestCounts Difference(const HarvestCounts& later, const HarvestCounts& earlier) {
    HarvestCounts difference;
    for (const auto& [name, field] : kCountFields) {
        difference.*field = later.*field - earlier.*field;
    }
    difference.failedWrites.count = later.failedWrites.count - earlier.failedWrites.count;
    return difference;
}

void WriteCounts(QJsonObject& object, const HarvestCounts& counts) {
    for (const auto& [name, field] : kCountFields) {
        object.insert(QLatin1String(name), static_cast<qint64>(counts.*field));
    }
    object.insert(QStringLiteral("writesFailed"), static_cast<qint64>(counts.failedWrites.count));
}

// A count absent from the object reads as 0.
HarvestCounts ReadCounts(const QJsonObject& object) {
    HarvestCounts counts;
    for (const auto& [name, field] : kCountFields) {
        counts.*field = static_cast<std::uint64_t>(object.value(QLatin1String(name)).toInteger());
    }
    counts.failedWrites.count =
        static_cast<std::uint64_t>(object.value(QStringLiteral("writesFailed")).toInteger());
    return counts;
}

// FromJson reads the null back with toString, which gives an empty text again.
QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QString EndingName(HarvestEnding ending) {
    for (const auto& [value, name] : kEndingNames) {
        if (value == ending) {
            return QLatin1String(name);
        }
    }
    // Reached for a value that has no row in the table.
    return {};
}

void HarvestSummary::Progress(RegionNumber region, const HarvestCounts& counts) {
    // If region A ends with 10 pages written and the first call for B brings 12, A is closed at
    // 10, B starts from 10 and B's share is 2.
    if (m_regions.isEmpty() || m_regions.constLast().region != region) {
        if (!m_regions.isEmpty()) {
            CloseRegion(m_last);
        }
        // Nothing is counted between one region's last slot and the next one's first.
        m_regionStart = m_last;
        m_regions.append(RegionSummary{region, {}, {}});
    }
    RegionSummary& current = m_regions.last();
    // The first failure of a region is kept and later ones are ignored. Comparing with m_last
    // finds what failed since the previous call; if several counts rose at once, a write goes
    // before a fetch and a fetch before a picture.
    if (current.firstFailure.isEmpty()) {
        QString status = m_lastStatus;
        status.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        status = status.trimmed();
        // firstPath and firstReason belong to the first failed write of the whole harvest, so they
        // fit just while m_last has no failed write. A later region's failed write is described by
        // the status text instead.
        if (counts.failedWrites.count > m_last.failedWrites.count && !m_last.failedWrites.Any()) {
            current.firstFailure = counts.failedWrites.firstPath +
                                   QStringLiteral(" に書き込めません: ") +
                                   counts.failedWrites.firstReason;
        } else if (counts.failedWrites.count > m_last.failedWrites.count) {
            current.firstFailure = status + QStringLiteral(": 書き込みの失敗");
        } else if (counts.failedFetches > m_last.failedFetches) {
            current.firstFailure = status + QStringLiteral(": 取得の失敗");
        } else if (counts.picturesFailed > m_last.picturesFailed) {
            current.firstFailure = status + QStringLiteral(": 画像の失敗");
        }
    }
    // Computed afresh from the region's start rather than added up, so a repeated call with the
    // same counts changes nothing. m_last is updated last because the comparisons above need the
    // previous counts.
    current.counts = Difference(counts, m_regionStart);
    m_last = counts;
}

void HarvestSummary::CloseRegion(const HarvestCounts& counts) {
    if (!m_regions.isEmpty()) {
        m_regions.last().counts = Difference(counts, m_regionStart);
    }
}

void HarvestSummary::Finish(const HarvestCounts& counts, const http::TransferStats& transfers,
                            HarvestEnding ending, const QString& endingMessage, double seconds) {
    // Whatever was counted after the last Progress call goes to the last region. Without any
    // region there is nothing to settle, and the totals are still set.
    CloseRegion(counts);
    m_totals = counts;
    m_transfers = transfers;
    m_ending = ending;
    m_endingMessage = endingMessage;
    m_seconds = seconds;
}

// Each arg fills the lowest-numbered marker left, so the arguments must stand in the order of the
// numbers %1 to %14. The closing part on retries appears when retries were given up, but the
// number it shows is that of all retries.
QString HarvestSummary::Line() const {
    return QStringLiteral("書き込んだページ: %1、既にあって飛ばしたページ: %2、番組表のないページ: "
                          "%3、形式不明: %4、取得の失敗: %5、書き込みの失敗: %6、画像: %7 (失敗 "
                          "%8、飛ばした画像 %9)、変わらなかったページ: %10、変わった番組表: %11、"
                          "受信バイト数: %12、要求数: %13、秒数: %14")
               .arg(m_totals.pagesWritten)
               .arg(m_totals.pagesSkippedExisting)
               .arg(m_totals.pagesWithoutListing)
               .arg(m_totals.pagesLayoutUnknown)
               .arg(m_totals.failedFetches)
               .arg(m_totals.failedWrites.count)
               .arg(m_totals.picturesStored)
               .arg(m_totals.picturesFailed)
               .arg(m_totals.picturesSkipped)
               .arg(m_totals.pagesUnchanged)
               .arg(m_totals.listingsChanged)
               .arg(m_transfers.bytesReceived)
               .arg(m_transfers.requests)
               .arg(m_seconds, 0, 'f', 1) +
           (m_totals.retriesGivenUp != 0
                ? QStringLiteral("、再試行: %1 回（失敗が続いたため打ち切りました）")
                      .arg(m_totals.retries)
                : QString());
}

QJsonObject HarvestSummary::ToJson() const {
    QJsonArray regions;
    for (const RegionSummary& region : m_regions) {
        QJsonObject object{{QStringLiteral("region"), region.region},
                           {QStringLiteral("code"), RegionCodes(region.region)},
                           {QStringLiteral("name"), RegionNames(region.region)},
                           {QStringLiteral("firstFailure"), TextOrNull(region.firstFailure)}};
        // The counts go into the same object as the region's own keys, so a name in kCountFields
        // must not equal one of those.
        WriteCounts(object, region.counts);
        regions.append(object);
    }
    QJsonObject totals;
    WriteCounts(totals, m_totals);
    return {
        {QStringLiteral("regions"), regions},
        {QStringLiteral("totals"), totals},
        {QStringLiteral("firstFailedWrite"), TextOrNull(m_totals.failedWrites.firstPath)},
        {QStringLiteral("firstFailedWriteReason"), TextOrNull(m_totals.failedWrites.firstReason)},
        {QStringLiteral("bytesReceived"), static_cast<qint64>(m_transfers.bytesReceived)},
        {QStringLiteral("requests"), static_cast<qint64>(m_transfers.requests)},
        {QStringLiteral("durationSeconds"), m_seconds},
        {QStringLiteral("ending"), EndingName(m_ending)},
        {QStringLiteral("endingMessage"), TextOrNull(m_endingMessage)},
        {QStringLiteral("exitCode"), ExitCode()}};
}

// The code, name and exitCode entries are not read back. Neither m_last nor m_regionStart is
// stored, so a summary rebuilt here is for reporting, not for further Progress calls.
HarvestSummary HarvestSummary::FromJson(const QJsonObject& object) {
    HarvestSummary summary;
    for (const QJsonValue value : object.value(QStringLiteral("regions")).toArray()) {
        const QJsonObject region = value.toObject();
        summary.m_regions.append(RegionSummary{
            static_cast<RegionNumber>(region.value(QStringLiteral("region")).toInt()),
            ReadCounts(region), region.value(QStringLiteral("firstFailure")).toString()});
    }
    summary.m_totals = ReadCounts(object.value(QStringLiteral("totals")).toObject());
    // The first path and reason stand beside the totals in the JSON, not inside them. They must be
    // set after ReadCounts, whose result replaces the whole of m_totals.
    summary.m_totals.failedWrites.firstPath =
        object.value(QStringLiteral("firstFailedWrite")).toString();
    summary.m_totals.failedWrites.firstReason =
        object.value(QStringLiteral("firstFailedWriteReason")).toString();
    summary.m_transfers.bytesReceived =
        static_cast<std::uint64_t>(object.value(QStringLiteral("bytesReceived")).toInteger());
    summary.m_transfers.requests =
        static_cast<std::uint64_t>(object.value(QStringLiteral("requests")).toInteger());
    summary.m_seconds = object.value(QStringLiteral("durationSeconds")).toDouble();
    const QString ending = object.value(QStringLiteral("ending")).toString();
    // An unknown or missing name matches no row and leaves m_ending as a new summary has it.
    for (const auto& [value, name] : kEndingNames) {
        if (ending == QLatin1String(name)) {
            summary.m_ending = value;
        }
    }
    summary.m_endingMessage = object.value(QStringLiteral("endingMessage")).toString();
    return summary;
}
