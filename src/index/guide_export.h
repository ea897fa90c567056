#pragma once

#include "core/catalogue.h"
#include "core/failure_record.h"
#include "core/settings_table.h"
#include "guide/programme.h"
#include "index/listing_text.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

class QIODevice;
class modIniFile;

// The guide files made of the stored listings: a scope of regions and broadcast days read into
// programmes, kept or not by queries, streamed into XMLTV or iCalendar.

enum class GuideFormat : std::uint8_t { Xmltv, Icalendar };

// Days a guide covers when nothing else is asked.
inline constexpr int kGuideDays = 8;

struct GuideRequest {
    QString programFolder;
    QList<RegionNumber> regions; // in this order
    QDate from;                  // the first broadcast day
    int days = kGuideDays;
    GuideFormat format = GuideFormat::Xmltv;
    // When given, only programmes that hit one of these (none when it is empty); with nameHits a
    // calendar lists the words a programme hit among its categories (the saved watch words).
    std::optional<QStringList> queries;
    bool nameHits = false;
    std::optional<int> alarmMinutesBefore; // calendars only
    QDateTime now;                         // the calendar's stamp
    // How often a programme's hours changed; none: never.
    std::function<int(const guide::Programme&)> sequence;
};

struct GuideOutcome {
    qsizetype listingsRead = 0;   // listings of the scope read into programmes
    qsizetype listingsUnread = 0; // stored in the scope but not readable as a grid
    qsizetype programmes = 0;     // written
    bool written = false;         // false when nothing was read, or a write failed
    QString error;                // why a write failed, in Japanese
};

// The broadcast day an instant belongs to in Japan: before 04:00 it is the day before.
QDate BroadcastDay(const QDateTime& instant);

// The regions a guide covers by default: the one in view and those chosen for the harvest, in
// region order. The region in view is the stored one unless given.
QList<RegionNumber> DefaultGuideRegions(const modIniFile& ini,
                                        std::optional<RegionNumber> inView = std::nullopt);
// Every region with a stored listing, in region order.
QList<RegionNumber> StoredRegions(const QString& programFolder);

// Writes the guide to device. When no listing of the scope could be read nothing is written, so
// a caller can tell an empty store from an empty guide.
GuideOutcome WriteGuide(const GuideRequest& request, QIODevice& device);
// The same into path, atomically: the file of before stays until the new one is whole, and stays
// when nothing was read.
GuideOutcome WriteGuideFile(const GuideRequest& request, const QString& path);

// After a harvest: the guide files the settings name (Export/xmltv, Export/ics and
// Export/watch-ics), each rewritten whole over the default scope from today's broadcast day. A
// name that is not absolute is in the program folder. A file that could not be written is noted
// in failures; one whose scope holds no readable listing stays as it was. only: just these of
// the three settings.
void WriteSettingsGuides(const QString& programFolder, RegionNumber inView, const QDateTime& now,
                         const std::function<int(const guide::Programme&)>& sequence,
                         FailureRecord& failures, const QList<Setting>& only = {});
