#pragma once

#include "guide/programme.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <span>

struct PagePieces;

namespace guide {

// Why a listing gave no programmes.
enum class Unreadable : std::uint8_t {
    None,
    NotAListingName, // the file name names no band, region and date
    NoHourRows,      // no table whose rows are the hours
    NoChannels,      // no header row above the hours that names channels
    TooFewCellsRead, // under kLeastCellsReadPercent of the programme cells read
};

// Below this share of its programme cells read, a grid yields nothing: never a guess.
inline constexpr int kLeastCellsReadPercent = 90;

// A programme cell the reader could not read, or could read only in part.
struct UnreadCell {
    int hour = 0; // the row's hour, as the listing names it
    QString channel;
    QString text; // what the cell shows
};

struct ReadReport {
    Unreadable unreadable = Unreadable::None;
    qsizetype cells = 0; // programme cells; an empty one, which continues the one before, is none
    qsizetype cellsRead = 0;
    QList<UnreadCell> unread;
    bool Readable() const { return unreadable == Unreadable::None; }
};

struct ReadResult {
    QList<Programme> programmes; // by channel in the header's order, each by start
    ReadReport report;
};

// The programmes of a stored listing, read from its grid as a browser lays the grid out: rowspan
// and colspan followed, an empty or covered slot continuing the programme before. The stop of
// each channel's last programme depends on the next broadcast day's listing and is left invalid:
// SettleStops gives it. fileName is the listing's name (a folder before it is ignored).
ReadResult ReadProgrammes(const QByteArray& bytes, const QString& fileName);
// The same from the page's text, for a caller that decoded it already.
ReadResult ReadProgrammesFromText(QStringView text, const QString& fileName);
// The same from the page's pieces, for a caller that walked it already.
ReadResult ReadProgrammesFromPieces(const PagePieces& page, const QString& fileName);

// A programme as the reader finds it, for a caller that keeps its own form of it: its texts point
// into the page's pieces and the reader's own texts, valid while the visit runs.
struct ProgrammeView {
    BandNumber band = 0;
    RegionNumber region = 0;
    QDate date;
    const QString* channel = nullptr;
    qint64 start = 0; // seconds since 1970
    qint64 stop = 0;  // the next start in the channel; 0 for the last of it, which is open
    bool open = false;
    QStringView title;
    QStringView detail;
    QStringView text;
    std::span<const std::uint8_t> marks; // rows of kMarksTable, in the cell's order
};
// Each programme of the page as ReadProgrammesFromPieces gives them, in the same order; the
// report as its.
ReadReport VisitProgrammes(const PagePieces& page, const QString& fileName,
                           const std::function<void(const ProgrammeView&)>& visit);

// Japan time with the +09:00 offset.
QDateTime JapanInstant(QDate date, QTime time);
// The end of a broadcast day: 04:00 of the next calendar day.
QDateTime BroadcastDayEnd(QDate date);

// Gives every open stop (the last programme of a channel) the start of the same channel's first
// programme in nextDay, the programmes of the next broadcast day's listing of the same band and
// region, or the day's end where that listing is not stored (nullptr) or has no later programme
// of the channel.
void SettleStops(QList<Programme>& programmes, const QList<Programme>* nextDay);

} // namespace guide
