/*
 * Words the two texts shown after a harvest from the counts passed in. Both add the watch words'
 * part only when newHits holds a value: 0 hits are shown as 0, an empty optional as nothing.
 */
#include "ui/status_note.h"

#include <algorithm>

QString HarvestNote(std::uint64_t listingsChanged, std::optional<std::int64_t> newHits) {
    QString note = QStringLiteral("変わった番組表 ") + QString::number(listingsChanged) +
                   QStringLiteral(" 件");
    if (newHits) {
        note +=
            QStringLiteral("・見張り語 ") + QString::number(*newHits) + QStringLiteral(" 件（F3）");
    }
    return note;
}

QString HarvestEndNote(const HarvestCounts& counts, HarvestEnding ending,
                       std::optional<std::int64_t> newHits) {
    // Failure is the default: any ending but the two tested below reads as failed.
    const char* how = "取込み失敗";
    if (ending == HarvestEnding::Completed) {
        how = "取込み終了";
    } else if (ending == HarvestEnding::Stopped) {
        how = "取込み中止";
    }
    // A listing written anew whose hours all stayed counts as unchanged.
    const std::uint64_t rewritten =
        counts.pagesWritten -
        std::min(counts.pagesWritten, counts.listingsNew + counts.listingsChanged);
    const std::uint64_t failed =
        counts.failedFetches + counts.pagesLayoutUnknown + counts.failedWrites.count;
    // With 10 pages written, 2 new and 3 changed, 5 were rewritten; 40 unchanged then make the
    // third figure 45. The min above keeps the unsigned difference from wrapping.
    QString note =
        QString::fromUtf8(how) +
        QStringLiteral(": 新しい番組表 %1 件、変わった番組表 %2 件、変わらなかった番組表 %3 件")
            .arg(counts.listingsNew)
            .arg(counts.listingsChanged)
            .arg(counts.pagesUnchanged + rewritten);
    if (failed > 0) {
        note += QStringLiteral("、取得できなかった番組表 %1 件").arg(failed);
    }
    if (newHits) {
        note += QStringLiteral("・見張り語 %1 件（F3）").arg(*newHits);
    }
    return note;
}
