#pragma once

#include "core/modaddlistboxno.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <functional>

class Clock;

// Runs `then` once the first listing has shown (or at the latest a little later), looking now and
// then: work that must not hold that listing back waits for it.
void OnceTheListingShows(QObject* context, std::function<bool()> listingShown,
                         std::function<void()> then);

// The start-up purge: when the setting is on, the listings older than yesterday leave the store
// once the first listing shows, a slice at a time through the event loop, so that the window
// paints and answers between slices. Only listing names carry a date: anything else a user keeps
// in the folder stays, and so does a file that cannot be deleted.
class StartUpPurge final : public QObject {
public:
    // Listings dated before yesterday by the clock go; purged() comes after the last slice.
    StartUpPurge(QString programFolder, const Clock& clock, std::function<void()> purged);

    // From the settings at start-up; a purge runs at most once.
    void Arm(bool on) { m_armed = on; }
    bool IsArmed() const { return m_armed; }
    void RunOnceTheListingShows(std::function<bool()> listingShown);
    // Now: List4 takes the folder's names and the first slice goes.
    void Run();

private:
    void PurgeFrom(qsizetype first, QDate firstKept);

    QString m_folder;
    const Clock& m_clock;
    std::function<void()> m_purged;
    bool m_armed = false;
    TextList m_list4{false, {}}; // the work list: the folder's names when the purge began
};
