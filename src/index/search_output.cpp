/*
 * Turns hits into tab-separated lines and JSON for use outside the window. WatchHitLines and
 * WatchHitsJson go through the watch words in the order given and pass their hits to HitLine and
 * HitsJson. Both forms take the date from HitCalendarDate, as the results page does, so a change
 * to the day rule there reaches every form.
 */
#include "index/search_output.h"

QDate HitCalendarDate(const IndexHit& hit) {
    // Hour 1 in the listing of December 20 gives December 21, while hour 4 stays on the 20th.
    return hit.hour < 4 ? hit.date.addDays(1) : hit.date;
}

QString HitLine(const IndexHit& hit) {
    return QStringList{ShortDate(HitCalendarDate(hit)),
                       QString::number(hit.hour) + QStringLiteral("時"), RegionNames(hit.region),
                       BandLabels(hit.band), hit.excerpt}
        .join(QLatin1Char('\t'));
}

QJsonObject HitJson(const IndexHit& hit) {
    return QJsonObject{
        {QStringLiteral("file"), hit.file},
        {QStringLiteral("hour"), hit.hour},
        {QStringLiteral("region"), RegionCodes(hit.region)},
        {QStringLiteral("regionName"), RegionNames(hit.region)},
        {QStringLiteral("band"), BandCodes(hit.band)},
        {QStringLiteral("bandName"), BandLabels(hit.band)},
        {QStringLiteral("date"), HitCalendarDate(hit).toString(Qt::ISODate)},
        {QStringLiteral("excerpt"), hit.excerpt},
    };
}

QJsonArray HitsJson(const QList<IndexHit>& hits) {
    QJsonArray array;
    for (const IndexHit& hit : hits) {
        array.append(HitJson(hit));
    }
    return array;
}

QStringList WatchHitLines(const QList<WatchHits>& found) {
    QStringList lines{QStringLiteral("見張り語の新しい番組: %1件").arg(CountHits(found))};
    for (const WatchHits& watch : found) {
        // This is the total of the search, which can be larger than the number of hit lines that
        // follow when the search was limited.
        lines.append(QStringLiteral("「") + watch.query + QStringLiteral("」: ") +
                     QString::number(watch.result.total) + QStringLiteral("件"));
        for (const IndexHit& hit : watch.result.hits) {
            lines.append(QStringLiteral("  ") + HitLine(hit));
        }
    }
    return lines;
}

QJsonArray WatchHitsJson(const QList<WatchHits>& found) {
    QJsonArray array;
    for (const WatchHits& watch : found) {
        // "total" is given beside "hits" because the array may hold only the first part of them.
        array.append(QJsonObject{{QStringLiteral("query"), watch.query},
                                 {QStringLiteral("total"), qint64(watch.result.total)},
                                 {QStringLiteral("hits"), HitsJson(watch.result.hits)}});
    }
    return array;
}
