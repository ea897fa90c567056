#pragma once

#include "index/store_index.h"
#include "index/watch_words.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

// The results page: a local HTML page of our own in the program folder, beside the settings
// file. Every outside text on it (the query, excerpts) is escaped as plain text; it has no script,
// and its links are plain relative addresses that the window takes over: a hit opens its listing
// at its hour, the others search again or change the watch words.

// Each search gets a page of its own, "search-N.html" with N rising, so the pane's history goes
// back to every one of them as to any page. The newest kResultsPagesKept stay; older ones are
// removed when a new one is written.
inline constexpr qsizetype kResultsPagesKept = 30;
// Where the page's own links point: no file, only an address the window takes over.
inline constexpr char kResultsLinkName[] = "search.html";
// Hits shown on one page; the count says how many there are in all.
inline constexpr qsizetype kResultsPageHits = 500;

// True for a name WriteNewResultsPage gives: "search-" + digits + ".html".
bool IsResultsPageName(const QString& name);
// Writes the page atomically under the next number in the program folder and removes the oldest
// pages beyond the bound (and the single page of earlier versions). The path written, or nothing
// with the reason.
std::optional<QString> WriteNewResultsPage(const QString& programFolder, const QByteArray& page,
                                           QString* reason = nullptr);

struct ResultsPageInput {
    QString query;                 // as typed
    RegionNumber region = 0;       // the scope searched; 0 = every region
    RegionNumber regionInView = 0; // for the link back to it
    SearchResult result;
    bool saved = false;           // the query is a watch word
    bool followed = false;        // and the watch words' calendar is written
    bool haveWatchWords = false;  // a link to the new hits is offered
    bool indexIncomplete = false; // the index is still taking files in
};
QByteArray ResultsPage(const ResultsPageInput& input);

// The hits of the watch words in what the last harvest wrote.
QByteArray NewHitsPage(const QList<WatchHits>& found, bool harvested);

// What a link of the page asks for.
struct OpenHit {
    QString file;
    int hour = 0;
};
struct SearchAgain {
    QString query;
    RegionNumber region = 0; // 0 = every region
};
// Saving or removing a watch word shows the same page again: a search of the region, or the new
// hits.
struct WatchLink {
    QString query;
    RegionNumber region = 0;
};
struct UnwatchLink {
    QString query;
    RegionNumber region = 0;
    bool fromNewHits = false;
};
struct ShowNewHits {};
// The page's programmes saved as a calendar file.
struct SaveCalendar {
    QString query;
    RegionNumber region = 0;
};
// A watch word followed in the watch words' calendar, rewritten after every harvest.
struct FollowInCalendar {
    QString query;
    RegionNumber region = 0;
};
using ResultsLink = std::variant<OpenHit, SearchAgain, WatchLink, UnwatchLink, ShowNewHits,
                                 SaveCalendar, FollowInCalendar>;

// The link's meaning, or nothing for a link that is no link of the page.
std::optional<ResultsLink> ParseResultsLink(const QUrl& url);
