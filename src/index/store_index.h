#pragma once

#include "core/catalogue.h"
#include "guide/programme.h"
#include "index/listing_text.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The search index of a program folder's store: a few rows per listing file (its programmes, or
// its hours where its grid could not be read, packed), kept in index.sqlite beside the settings
// file. The listing files stay the truth: a missing, damaged or
// older index is started afresh and filled from them, and files changed behind the program's back
// are noticed by name, size and modification time.

inline constexpr char kIndexFileName[] = "index.sqlite";
// Where the index lives when a file of someone else's holds the name above.
inline constexpr char kOwnIndexFileName[] = "dravolin-index.sqlite";
// Raised whenever what a row holds changes: an index of another format is started afresh.
inline constexpr int kIndexFormat = 4;

struct IndexHit {
    QString file; // the listing file's name
    int hour = 0; // its anchor's number, as in #L
    RegionNumber region = 0;
    BandNumber band = 0;
    QDate date;      // the broadcast day the file holds
    QString excerpt; // a few words around the first match, plain text
    // Where the query's words stand in the excerpt: start and length.
    QList<std::pair<qsizetype, qsizetype>> marks;
    // A programme of a listing read into programmes; none for an hour of one that was not.
    std::optional<guide::Programme> programme;
    QList<std::pair<qsizetype, qsizetype>> titleHighlights; // the words in its title
    QList<std::pair<qsizetype, qsizetype>> textHighlights;  // and in the rest of its text
};

struct SearchScope {
    RegionNumber region = 0; // 0: every stored region
    // When set, only these listing files count (the files one harvest wrote anew).
    std::optional<QSet<QString>> files;
    // When set, what is on air at this instant or to come comes first, soonest first, then the
    // past, latest first; else every hit by its start.
    QDateTime now;
};

// A hit is a programme where the listing was read into programmes (every word in its title, marks
// or other text), else an hour of the listing as its text shows it.
struct SearchResult {
    QList<IndexHit> hits;         // by start (see SearchScope::now), region, band; the first limit
    qsizetype total = 0;          // every hit, also those past the limit
    qsizetype unreadListings = 0; // listings of the scope searched by hour: not read as a grid
    // Listings of the scope searched from the files themselves: changed since a read-only index
    // took them in.
    qsizetype readOnTheSpot = 0;
    std::chrono::microseconds took{0};
};

// What a look at the store found to do.
struct SyncPlan {
    QStringList toIndex;  // new or changed since indexed
    QStringList toRemove; // indexed, no longer in the store
    bool Empty() const { return toIndex.isEmpty() && toRemove.isEmpty(); }
};

// Stored programmes of some regions, bands and broadcast days.
struct ProgrammeScope {
    QList<RegionNumber> regions; // in this order; empty: every region, in number order
    QList<BandNumber> bands;     // empty: every band
    QDate from;                  // the first broadcast day
    int days = 1;
};

struct ProgrammeStreamOutcome {
    bool ok = false;              // false when the index could not be read
    qsizetype listingsRead = 0;   // listings of the scope read into programmes
    qsizetype listingsUnread = 0; // listings of the scope whose grid could not be read
    qsizetype programmes = 0;     // handed to take
};

// A programme on air at an instant, or the next one of its channel.
struct OnAirProgramme {
    guide::Programme programme;
    bool onAir = false; // false: the next one
};

class StoreIndex final {
public:
    explicit StoreIndex(QString programFolder);
    ~StoreIndex();
    StoreIndex(const StoreIndex&) = delete;
    StoreIndex& operator=(const StoreIndex&) = delete;

    // Opens the index, or starts it afresh (the old file removed) when it is missing, damaged or
    // of another format. Where the file or its folder cannot be written, a current index opens
    // read-only: the files changed since it was written are then read at each sync and searched
    // as they are. False only when no index can be had at all.
    bool Open();
    bool IsReadOnly() const;
    bool IsOpen() const;
    QString Path() const;
    // Why the last Open failed (the disk full, the folder read-only, the file damaged), and what
    // it met and worked around (a file not ours under the index's name, left as it is).
    QString Problem() const;
    QString Note() const;

    // Compares the store (of one region, or every region: 0) with the index.
    SyncPlan PlanSync(RegionNumber region = 0);
    // Takes in the named files (re-reading each) and drops the removed ones; one transaction, so a
    // crash leaves the rows of before or after, never a mix.
    bool Apply(const QStringList& toIndex, const QStringList& toRemove);
    // PlanSync and Apply in slices of sliceSize files, the next read while one is written.
    // step(done, total) comes once the removed files are gone and after each slice; its false
    // stops the sync after the slice in hand. False when a write failed. Read-only, the files
    // that changed are read into memory instead, and searched from there.
    bool SyncAll(const std::function<bool(qsizetype, qsizetype)>& step = {},
                 qsizetype sliceSize = 64, RegionNumber region = 0);
    // Hits of the query within the scope (only the files whose texts may hold its words are
    // read), all counted, the first limit of them (in the order
    // below) returned with their excerpt.
    SearchResult Search(const SearchQuery& query, const SearchScope& scope = {},
                        qsizetype limit = 1000);

    // Hands the programmes of the scope to take one at a time, so memory stays small whatever the
    // scope: by region (in the scope's order), broadcast day, band, then channel as its listing's
    // header orders them, each channel's programmes by start. Every stop is settled: the next
    // day's first programme of the channel, or the day's end where that listing is not stored.
    // take's false ends the stream. It reads what is indexed; SyncAll first for the store as it
    // is now.
    ProgrammeStreamOutcome
    StreamProgrammes(const ProgrammeScope& scope,
                     const std::function<bool(const guide::Programme&)>& take);

    // What is on air at the instant in the region (0: every region) and what comes next on each
    // channel: by region, band and channel as the listings' headers order them.
    QList<OnAirProgramme> OnAir(RegionNumber region, const QDateTime& at);

private:
    bool TakeInLoose(const SyncPlan& plan);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    QString m_programFolder;
};
