/*
 * Keeps the state of one harvest and relays its news to the connections following it. Begin resets
 * the figures, Status and Progress feed the summary and then the followers, Finish sends the
 * closing summary and drops the followers, and End marks the harvest as over. Status and Progress
 * update the summary before they send.
 */
#include "ui/harvest_run.h"

#include <QJsonArray>
#include <QStringList>
#include <algorithm>
#include <utility>

// Leaves the followers and the handed-over mark alone, since both can be set for a harvest about
// to start.
void HarvestRun::Begin(std::uint64_t pagesInAll) {
    m_running = true;
    m_pagesInAll = pagesInAll;
    m_summary = HarvestSummary();
    m_written.clear();
}

void HarvestRun::Finish(const HarvestCounts& counts, const http::TransferStats& transfers,
                        HarvestEnding ending, const QString& endingMessage, double seconds) {
    m_summary.Finish(counts, transfers, ending, endingMessage, seconds);
    // With the names of the listings written anew, from which the tool counts the watch words'
    // new hits as after a harvest of its own (their hits could outgrow one message).
    QStringList written(m_written.cbegin(), m_written.cend());
    // A QSet has no defined order; sorting gives the same names the same message.
    written.sort();
    LetFollowersGo({{QStringLiteral("summary"), m_summary.ToJson()},
                    {QStringLiteral("written"), QJsonArray::fromStringList(written)}});
    // Cleared here, not in Begin, which would wipe a mark set beforehand.
    m_handedOver = false;
}

void HarvestRun::End() {
    m_running = false;
    m_hasRun = true;
}

void HarvestRun::Status(const QString& text) {
    m_summary.Status(text);
    Tell({{QStringLiteral("status"), text}});
}

void HarvestRun::Progress(RegionNumber region, const HarvestCounts& counts) {
    // Goes first: the visited count sent below is read back from the summary's last region.
    m_summary.Progress(region, counts);
    Tell({{QStringLiteral("progress"),
           QJsonObject{
               {QStringLiteral("region"), region},
               {QStringLiteral("visited"),
                static_cast<qint64>(m_summary.Regions().constLast().counts.pagesVisited)}}}});
}

QString HarvestRun::ProgressText(RegionNumber region, std::uint64_t visited) const {
    // With 12 visited of 480, the name is followed by "12 / 480".
    return RegionNames(region) + QStringLiteral("  ") + QString::number(visited) +
           QStringLiteral(" / ") + QString::number(m_pagesInAll);
}

bool HarvestRun::MayBeStoppedBy(const InstanceConnection* connection) const {
    return m_running && m_handedOver &&
           std::any_of(m_followers.cbegin(), m_followers.cend(),
                       [connection](const QPointer<InstanceConnection>& follower) {
                           return follower == connection;
                       });
}

void HarvestRun::LetFollowersGo(const QJsonObject& message) {
    Tell(message);
    m_followers.clear();
}

bool HarvestRun::TakeCloseAtEnd() {
    // Reads and clears in one step, so one request is acted on once.
    return std::exchange(m_closeAtEnd, false);
}

void HarvestRun::Tell(const QJsonObject& message) {
    for (const QPointer<InstanceConnection>& follower : std::as_const(m_followers)) {
        // A QPointer turns null when its connection is destroyed; the entry stays listed until
        // LetFollowersGo.
        if (follower != nullptr) {
            follower->Send(message);
        }
    }
}
