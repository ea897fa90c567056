/*
 * Deletes old listings at start-up without holding back the first one shown. A chain of
 * single-shot timers looks until the listing shows or the wait runs out; the purge then reads the
 * folder's names once and works through them in slices, each queueing the next.
 * RunOnceTheListingShows does nothing unless Arm(true) came before it.
 */
#include "ui/start_up_purge.h"

#include "core/clock.h"
#include "core/plain_files.h"
#include "core/program_context.h"
#include "store/listing_files.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {

// The first listing is looked at every kListingLookMs, at most this long.
constexpr int kListingAtTheLatestMs = 2000;
constexpr int kListingLookMs = 20;
constexpr qsizetype kPurgeSlice = 256;
constexpr qsizetype kPurgeStep = 32;
constexpr qint64 kPurgeSliceMs = 20;

// The callables are shared so that each round copies two pointers. waitedMs adds up the timer's
// intervals, not clock time: 2000 / 20 gives at most 100 looks.
void LookAgain(QObject* context, const std::shared_ptr<std::function<bool()>>& listingShown,
               const std::shared_ptr<std::function<void()>>& then, int waitedMs) {
    QTimer::singleShot(kListingLookMs, context, [context, listingShown, then, waitedMs] {
        const int waited = waitedMs + kListingLookMs;
        if ((*listingShown)() || waited >= kListingAtTheLatestMs) {
            (*then)();
            return;
        }
        LookAgain(context, listingShown, then, waited);
    });
}

} // namespace

void OnceTheListingShows(QObject* context, std::function<bool()> listingShown,
                         std::function<void()> then) {
    LookAgain(context, std::make_shared<std::function<bool()>>(std::move(listingShown)),
              std::make_shared<std::function<void()>>(std::move(then)), 0);
}

StartUpPurge::StartUpPurge(QString programFolder, const Clock& clock, std::function<void()> purged)
    : m_folder(std::move(programFolder)), m_clock(clock), m_purged(std::move(purged)) {}

void StartUpPurge::RunOnceTheListingShows(std::function<bool()> listingShown) {
    if (!m_armed) {
        return;
    }
    OnceTheListingShows(this, std::move(listingShown), [this] {
        // Armed still: a purge runs once, however many activations asked for it.
        if (m_armed) {
            Run();
        }
    });
}

void StartUpPurge::Run() {
    // Cleared before the work, so that other waits still pending find nothing to run.
    m_armed = false;
    m_list4.Clear();
    m_list4.items = PlainFilesIn(HtmlFolder(m_folder));
    // No names: it ends here, and purged() is not called.
    if (m_list4.Count() == 0) {
        return;
    }
    // Fixed for the whole purge, even past midnight: on 10 May the first day kept is 9 May.
    PurgeFrom(0, m_clock.Today().addDays(-1));
}

// At most kPurgeSlice names, in steps of kPurgeStep, and no further step once kPurgeSliceMs have
// passed (a busy disk makes each deletion slow).
void StartUpPurge::PurgeFrom(qsizetype first, QDate firstKept) {
    if (first >= m_list4.Count()) {
        m_purged();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    const qsizetype end = std::min(first + kPurgeSlice, m_list4.Count());
    qsizetype next = first;
    // The first step runs whatever the time, so every slice moves on. 300 names take at least two
    // slices, the second ending with a step of 12.
    while (next < end && (next == first || slice.elapsed() < kPurgeSliceMs)) {
        const qsizetype step = std::min(kPurgeStep, end - next);
        (void)DeleteListingsBefore(m_folder, m_list4.items.mid(next, step), firstKept);
        next += step;
    }
    // Even the last slice queues a call, which finds no names left and reports the end.
    QMetaObject::invokeMethod(
        this, [this, next, firstKept] { PurgeFrom(next, firstKept); }, Qt::QueuedConnection);
}
