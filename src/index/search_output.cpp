/*
 * Writes hits and programmes as tab-separated lines for a terminal and as JSON objects. The watch
 * word functions go through each word's hits and hand them to HitLine or HitJson, so a column or
 * key changed there changes in both kinds of output. Lines pass outside text through ForTerminal;
 * JSON takes it raw and leaves the escaping to Qt.
 */
#include "index/search_output.h"

#include "core/clock.h"
#include "core/text.h"

namespace {

QString ClockTime(const QDateTime& instant) {
    return instant.toTimeZone(JapanTimeZone()).toString(QStringLiteral("HH:mm"));
}

// The fixed offset puts +09:00 into the ISO text, so a reader needs no knowledge of the time zone.
QString IsoInstant(const QDateTime& instant) {
    return instant.toOffsetFromUtc(9 * 3600).toString(Qt::ISODate);
}

} // namespace

// A programme goes by its real start. An hour goes by the listing's day: hour 1 in the listing of
// 6 January is on 7 January, hour 4 is still on the 6th.
QDate HitCalendarDate(const IndexHit& hit) {
    if (hit.programme) {
        return hit.programme->start.toTimeZone(JapanTimeZone()).date();
    }
    return hit.hour < 4 ? hit.date.addDays(1) : hit.date;
}

// The number of columns stays at seven: a programme without marks still has their column.
QString ProgrammeLine(const guide::Programme& programme) {
    return QStringList{
        programme.start.toTimeZone(JapanTimeZone()).date().toString(QStringLiteral("yyyy/MM/dd")),
        ClockTime(programme.start) + QLatin1Char('-') + ClockTime(programme.stop),
        ForTerminal(programme.channel),
        RegionNames(programme.region),
        BandLabels(programme.band),
        ForTerminal(programme.marks.join(QLatin1Char(' '))),
        ForTerminal(programme.title)}
        .join(QLatin1Char('\t'));
}

// An hour's line has five columns and a programme's seven, so whoever splits the lines must allow
// for both.
QString HitLine(const IndexHit& hit) {
    if (hit.programme) {
        return ProgrammeLine(*hit.programme);
    }
    return QStringList{ShortDate(HitCalendarDate(hit)),
                       QString::number(hit.hour) + QStringLiteral("時"), RegionNames(hit.region),
                       BandLabels(hit.band), ForTerminal(hit.excerpt)}
        .join(QLatin1Char('\t'));
}

// Adds to the object it is given; a key already there with the same name is replaced.
void AddProgrammeFields(QJsonObject& object, const guide::Programme& programme) {
    object.insert(QStringLiteral("channel"), programme.channel);
    object.insert(QStringLiteral("start"), IsoInstant(programme.start));
    object.insert(QStringLiteral("stop"), IsoInstant(programme.stop));
    object.insert(QStringLiteral("title"), programme.title);
    object.insert(QStringLiteral("marks"), QJsonArray::fromStringList(programme.marks));
    object.insert(QStringLiteral("detail"), programme.detail.isEmpty()
                                                ? QJsonValue(QJsonValue::Null)
                                                : QJsonValue(programme.detail));
}

QJsonObject HitJson(const IndexHit& hit) {
    QJsonObject object{
        {QStringLiteral("file"), hit.file},
        {QStringLiteral("hour"), hit.hour},
        {QStringLiteral("region"), RegionCodes(hit.region)},
        {QStringLiteral("regionName"), RegionNames(hit.region)},
        {QStringLiteral("band"), BandCodes(hit.band)},
        {QStringLiteral("bandName"), BandLabels(hit.band)},
        {QStringLiteral("date"), HitCalendarDate(hit).toString(Qt::ISODate)},
        {QStringLiteral("excerpt"), hit.excerpt},
    };
    // For an hour's hit the programme keys are absent, not null.
    if (hit.programme) {
        AddProgrammeFields(object, *hit.programme);
    }
    return object;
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
        // The count is the total found; the lines below are the hits held, which may be fewer.
        lines.append(QStringLiteral("「") + ForTerminal(watch.query) + QStringLiteral("」: ") +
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
        array.append(QJsonObject{{QStringLiteral("query"), watch.query},
                                 {QStringLiteral("total"), qint64(watch.result.total)},
                                 {QStringLiteral("hits"), HitsJson(watch.result.hits)}});
    }
    return array;
}
