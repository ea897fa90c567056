#pragma once

#include "core/catalogue.h"
#include "harvest/harvest_summary.h"
#include "platform/instance_channel.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>

// A harvest of the window under way, and what it leaves: the pages in all, the listings it wrote
// anew, and the harvest tools that handed their harvest over (or found this one running) and
// hear it run: its status lines, its progress and, at its end, the summary the tool would have
// printed itself. A close asked meanwhile waits for the end.
class HarvestRun final {
public:
    bool IsRunning() const { return m_running; }
    void Begin(std::uint64_t pagesInAll);
    // The summary the followers hear, with the listings written anew (sorted); then they go.
    void Finish(const HarvestCounts& counts, const http::TransferStats& transfers,
                HarvestEnding ending, const QString& endingMessage, double seconds);
    void End();

    // What the harvest says as it goes: its status line, and after each band-and-date slot its
    // counts so far.
    void Status(const QString& text);
    void Progress(RegionNumber region, const HarvestCounts& counts);
    // The region's name and the pages visited of the pages in all.
    QString ProgressText(RegionNumber region, std::uint64_t visited) const;
    void Wrote(const QString& name) { m_written.insert(name); }
    // The listings the last harvest wrote anew; whether any harvest has ended here.
    const QSet<QString>& Written() const { return m_written; }
    bool HasRun() const { return m_hasRun; }

    // A harvest tool's connection hears the running harvest, or the one about to start.
    void Follow(InstanceConnection* connection) { m_followers.append(connection); }
    // The harvest about to start is one a harvest tool handed over.
    void MarkHandedOver() { m_handedOver = true; }
    // Only the tool that handed the running harvest over may stop it; one the person started is
    // theirs to stop.
    bool MayBeStoppedBy(const InstanceConnection* connection) const;
    // Every follower hears the message, once; then none is left.
    void LetFollowersGo(const QJsonObject& message);

    // A harvest is not cut short by a close: the page in hand is finished and the end closes.
    void CloseAtEnd() { m_closeAtEnd = true; }
    bool TakeCloseAtEnd();
    bool CloseAsked() const { return m_closeAtEnd; }

private:
    void Tell(const QJsonObject& message);

    bool m_running = false;
    bool m_hasRun = false;
    bool m_handedOver = false;
    bool m_closeAtEnd = false;
    std::uint64_t m_pagesInAll = 0;
    HarvestSummary m_summary;
    QSet<QString> m_written;
    QList<QPointer<InstanceConnection>> m_followers;
};
