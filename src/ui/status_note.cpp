/*
 * Builds the note from the changed listings' count, adding the watch-word part whenever newHits
 * holds a value, even zero.
 */
#include "ui/status_note.h"

QString HarvestNote(std::uint64_t listingsChanged, std::optional<std::int64_t> newHits) {
    QString note = QStringLiteral("変わった番組表 ") + QString::number(listingsChanged) +
                   QStringLiteral(" 件");
    if (newHits) {
        note +=
            QStringLiteral("・見張り語 ") + QString::number(*newHits) + QStringLiteral(" 件（F3）");
    }
    return note;
}
