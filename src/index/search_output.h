#pragma once

#include "index/store_index.h"
#include "index/watch_words.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// How a hit is told outside the window: one line of text, or a JSON object.

// The calendar date of the hour: hours 0 to 3 belong to the morning after the listing's day.
QDate HitCalendarDate(const IndexHit& hit);

// "2026/12/21 1時 東京 VHF ニュース 第12回 …": date, hour, region, band and excerpt, split by tabs.
QString HitLine(const IndexHit& hit);

// "file", "hour" (the anchor's number, as in #L), "region" (its code), "regionName", "band" (its
// code), "bandName", "date" (the calendar date of the hour, ISO), "excerpt".
QJsonObject HitJson(const IndexHit& hit);
QJsonArray HitsJson(const QList<IndexHit>& hits);

// The new hits of the watch words after a harvest: "見張り語の新しい番組: N件", then each word
// with its count and its hits, one line each.
QStringList WatchHitLines(const QList<WatchHits>& found);
// [{"query": ..., "total": N, "hits": [...]}, ...]
QJsonArray WatchHitsJson(const QList<WatchHits>& found);
