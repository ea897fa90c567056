#pragma once

#include "index/store_index.h"
#include "index/watch_words.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// How a hit is told outside the window: one line of text, or a JSON object.

// The calendar date of the hour or the programme's start: hours 0 to 3 belong to the morning
// after the listing's day.
QDate HitCalendarDate(const IndexHit& hit);

// A programme: "2027/01/06 00:30-01:00 ＮＨＫ総合 東京 VHF 新 字 映画劇場": calendar date,
// start-stop (the clock's), channel, region, band, marks and title, split by tabs.
QString ProgrammeLine(const guide::Programme& programme);
// A programme's line; an hour of a listing not read into programmes as
// "2026/12/21 1時 東京 VHF ニュース 第12回 …": date, hour, region, band and excerpt.
QString HitLine(const IndexHit& hit);

// "file", "hour" (the anchor's number, as in #L), "region" (its code), "regionName", "band" (its
// code), "bandName", "date" (the calendar date of the hour, ISO), "excerpt"; for a programme also
// "channel", "start" and "stop" (ISO with the +09:00 offset), "title", "marks" (a list of texts)
// and "detail" (its address or null).
QJsonObject HitJson(const IndexHit& hit);
void AddProgrammeFields(QJsonObject& object, const guide::Programme& programme);
QJsonArray HitsJson(const QList<IndexHit>& hits);

// The new hits of the watch words after a harvest: "見張り語の新しい番組: N件", then each word
// with its count and its hits, one line each.
QStringList WatchHitLines(const QList<WatchHits>& found);
// [{"query": ..., "total": N, "hits": [...]}, ...]
QJsonArray WatchHitsJson(const QList<WatchHits>& found);
