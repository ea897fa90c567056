/*
 * Returns a function that gives a programme 0, or a positive number taken from its listing file's
 * modification time when the programme's hour is among the listing's recorded changed hours.
 */
#include "harvest/export_sequence.h"

#include "core/clock.h"
#include "core/program_context.h"
#include "harvest/listing_freshness.h"

#include <QFileInfo>
#include <QHash>
#include <memory>

namespace {

const QDateTime kSequenceEpoch(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

struct ChangedListing {
    QList<int> hours;
    int sequence = 0;
};

} // namespace

std::function<int(const guide::Programme&)> ChangedHourSequence(const QString& folder) {
    struct State {
        explicit State(const QString& programFolder)
            : folder(programFolder), record(programFolder) {}
        QString folder;
        FreshnessRecord record;
        QHash<QString, ChangedListing> listings;
    };
    auto state = std::make_shared<State>(folder);
    return [state](const guide::Programme& programme) {
        const QString name = ListingFileName(programme.band, programme.region, programme.date);
        auto found = state->listings.constFind(name);
        if (found == state->listings.constEnd()) {
            ChangedListing listing;
            const std::optional<ListingFreshness> entry = state->record.Find(name);
            if (entry && !entry->changedHours.isEmpty()) {
                listing.hours = entry->changedHours;
                const QDateTime replaced =
                    QFileInfo(ListingPath(state->folder, name)).lastModified();
                // A file replaced at 00:30 UTC on 2 January 2026 gives 88200 / 60 = 1470. The
                // floor of 1 keeps a changed hour apart from the 0 of an unchanged one, even for a
                // time before the epoch.
                listing.sequence = int(std::max<qint64>(1, kSequenceEpoch.secsTo(replaced) / 60));
            }
            // Listings without changes are stored too, so each listing is looked up once; a
            // replacement made after that is not seen by this function or its copies, which share
            // the state.
            found = state->listings.insert(name, listing);
        }
        // Japan keeps +09:00 all year.
        const int hour = programme.start.toOffsetFromUtc(9 * 3600).time().hour();
        return found->hours.contains(hour) ? found->sequence : 0;
    };
}
