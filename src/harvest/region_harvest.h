#pragma once

#include "core/catalogue.h"
#include "core/failure_record.h"
#include "core/modaddlistboxno.h"
#include "harvest/image_cache.h"
#include "harvest/listing_freshness.h"
#include "harvest/page_editor.h"
#include "platform/http_client.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>

class Clock;
class modIniFile;

// Before the one more try a transient failure gets: this pause and up to as much again.
inline constexpr std::chrono::milliseconds kRetryPause = std::chrono::milliseconds(250);

struct HarvestCounts {
    std::uint64_t pagesWritten = 0;
    std::uint64_t pagesSkippedExisting = 0;
    std::uint64_t pagesWithoutListing = 0;
    std::uint64_t pagesLayoutUnknown = 0; // fetched, but not in a layout the editor knows
    std::uint64_t pagesUnchanged = 0;     // asked again near today: the stored file still holds
    std::uint64_t listingsChanged = 0;    // replaced with some hour's programmes changed
    std::uint64_t listingsNew = 0;        // written where no listing of that name was
    std::uint64_t failedFetches = 0;
    std::uint64_t picturesStored = 0;
    std::uint64_t picturesFailed = 0;
    std::uint64_t picturesSkipped = 0;  // over the bounds of a page, or given up at a stop
    std::uint64_t pagesVisited = 0;     // band-and-date slots considered
    std::uint64_t pagesPastHorizon = 0; // slots after the dates the service publishes: not asked
    std::uint64_t retries = 0;          // second tries made
    std::uint64_t retriesGivenUp = 0;   // 1 once retries stopped for this harvest
    std::uint64_t pauses = 0;           // waits taken before asking again
    FailureRecord failedWrites;         // listing files and pictures
};

// Everything a harvest touches outside itself. The window owns StopRequested and BandNo; the
// harvest reads the one and counts bands in the other.
struct HarvestEnvironment {
    QString programFolder;
    const modIniFile* ini = nullptr;
    http::Client* http = nullptr;
    const Clock* clock = nullptr;
    std::function<void(const QString&)> status; // the status line
    std::function<void()> yield;                // the page editor's pass-1 yield
    const std::uint8_t* StopRequested = nullptr;
    BandNumber* BandNo = nullptr;
    // Called after each band-and-date slot, for a progress display, with the slots done so far
    // (those past the service's horizon included).
    std::function<void(RegionNumber region, std::uint64_t visited)> progress;
    // Told the name of each listing file once it is in place (the search index keeps up by it).
    std::function<void(const QString& fileName)> listingWritten;
    // Once a stop is asked, what the pictures of the page in hand may still take, in all.
    std::chrono::milliseconds pictureTimeAfterStop = http::kPictureDeadline;
    // What one region's pages and pictures may bring in, in all, before the harvest ends.
    std::uint64_t regionByteBudget = 0; // 0 = kRegionByteBudget
    // Before the one more try of a transient failure: this and up to as much again.
    std::chrono::milliseconds retryPause = kRetryPause;
    // What the harvest may wait in all at the service's asking; 0 = kWaitBudget.
    std::chrono::milliseconds waitBudget{0};
};

// The wiring every harvest has; the caller adds the status line, the yield and the progress.
HarvestEnvironment MakeHarvestEnvironment(const QString& programFolder, const modIniFile& ini,
                                          http::Client& http, const Clock& clock,
                                          const std::uint8_t& stopRequested, BandNumber& bandNo);

// The walk's dates, both ends included: from yesterday while older days are skipped (the switch
// "Past"/"check1"), so that the broadcast day shown from 00:00 to 03:59 is fetched too, else from
// 15 days back; always to today + 25. Dates before today without a page never end the walk.
inline constexpr int kDaysBackSkippingOlder = 1;
inline constexpr int kDaysBackTakingOlder = 15;
inline constexpr int kDaysAhead = 25;
QDate FirstHarvestDate(QDate today, bool skipOlderDays);
int HarvestDayCount(bool skipOlderDays);
// The stored "Past"/"refresh", kept within the walk's days from today on.
int RefreshDayCount(const modIniFile& ini);             // 27 or 41
inline constexpr std::int64_t kListingThreshold = 2000; // shorter pages carry no listing
// A service that lets this many transfers in a row go unanswered (or sends pages over the
// bound) is given up.
inline constexpr int kSilentTransfersToGiveUp = 3;
// A service whose pages this many times in a row are in no layout the editor knows is given up.
inline constexpr int kUnknownPagesToGiveUp = 3;
// A listing page is 30-80 KB; one past this is no listing.
inline constexpr std::int64_t kMaxPageBytes = 8LL * 1024 * 1024;
// About ten times what a region's pages and new pictures come to.
inline constexpr std::uint64_t kRegionByteBudget = 64ULL * 1024 * 1024;
// A region's walk ends after this many dates in a row without a page in any band: the service
// publishes no further.
inline constexpr int kEmptyDatesToEndWalk = 2;
// A service that asks to wait longer than this, or asks this many times in a row, is left.
inline constexpr std::chrono::seconds kLongestWaitAsked = std::chrono::seconds(120);
inline constexpr int kWaitAnswersToGiveUp = 3;
// A 429 or 503 that says no usable wait gets this pause before the next request, doubled for
// each such answer in a row up to kLongestWaitAsked.
inline constexpr std::chrono::milliseconds kDefaultWaitPause = std::chrono::seconds(1);
// What one harvest waits in all at a service's asking; past it the harvest ends.
inline constexpr std::chrono::milliseconds kWaitBudget = std::chrono::minutes(3);
// Retries are for a service that mostly works: after this many in a row failed again, none
// is made for the rest of the harvest.
inline constexpr int kFailedRetriesToGiveUp = 3;
// Pages that fail this many times in a row, each after its retry (cut, reset, 5xx, a reply HTTP
// cannot read), end the harvest.
inline constexpr int kFailedPagesToGiveUp = 3;
// Bounds per page: pictures past them are skipped.
inline constexpr qsizetype kMaxPicturesPerPage = 500;
inline constexpr std::int64_t kMaxPictureBytes = 4LL * 1024 * 1024;

// The pace the settings ask of the client: "Url"/"interval" (below 0 counts as 0) and
// "Url"/"connections" (outside 1 to 4, the default).
http::Pace HarvestPace(const modIniFile& ini);

// Why a harvest ended. Each ending but Completed and Stopped has a message naming the service.
enum class HarvestEnding {
    Completed,
    Stopped,
    ServiceSilent,
    LayoutUnknown,
    ByteBudget,
    WaitTooLong,
    ServiceFailing, // pages failed in a row, each after its retry
    WaitBudget,     // the waits the service asked for came to more than the harvest's budget
};

// The line every failure message about the service ends with: where its address is changed.
QString ServiceAddressNote();
// What the window and the headless harvest say when the service stopped answering (or, with
// oversize, sent pages too large to be listings among the unanswered ones).
QString ServiceSilentMessage(const QString& listingBase, bool oversize = false);
// ... when pages came in a layout the editor does not know; missing says what was not found.
QString LayoutUnknownMessage(const QString& listingBase, const QString& missing);
// ... when a region brought in more than its budget of bytes.
QString ByteBudgetMessage(const QString& listingBase, std::uint64_t budget);
// What the window says after a harvest some of whose writes failed: how many, and the first with
// its reason, as the tool's summary does. Empty when none failed.
QString FailedWritesMessage(const FailureRecord& failedWrites);
// The dravolin-harvest exit code of an ending; a completed harvest gives 0 or 1 by its counts.
int HarvestExitCode(HarvestEnding ending, const HarvestCounts& counts);
// What they say when the service asked for too long a wait, or too often.
QString WaitTooLongMessage(const QString& listingBase, std::chrono::seconds waitAsked);
// ... when pages failed in a row after their retries; cause names the last failure.
QString ServiceFailingMessage(const QString& listingBase, const QString& cause);
// ... when the waits the service asked for came to more than the harvest may wait.
QString WaitBudgetMessage(const QString& listingBase, std::chrono::milliseconds budget);

class RegionHarvester final {
public:
    explicit RegionHarvester(HarvestEnvironment environment);
    // Waits for a flush still running.
    ~RegionHarvester();
    RegionHarvester(RegionHarvester&&) = default;

    // next: the region harvested after this one, whose first pages may be asked ahead while
    // this one's last are in flight; 0 when none follows.
    void HarvestRegion(RegionNumber region, RegionNumber next = 0);
    // The regions a harvest visits: "Ken" value exactly "True", or the region being viewed.
    void HarvestRegions(RegionNumber viewedRegion);
    static QList<RegionNumber> RegionsToHarvest(const modIniFile& ini, RegionNumber viewedRegion);
    // The dates each region's walk visits under the stored "check1".
    static int HarvestDays(const modIniFile& ini);

    const HarvestCounts& Counts() const { return m_counts; }
    // Why the harvest ended (or, while it runs, why it is about to).
    HarvestEnding Ending() const;
    // What the window shows in a box and the tool prints: empty for Completed and Stopped.
    QString EndingMessage() const;

private:
    QString EndingReason() const;
    enum class SlotResult { Written, Stored, NoListing, Failed, Ended };

    // Whether html/ holds an entry of this name: learnt from one listing of the folder when the
    // harvest first asks, and kept as the harvest writes, so no slot's name is looked up again.
    bool IsStored(const QString& fileName);

    SlotResult HarvestPage(const QString& listingBase, RegionNumber region, BandNumber band,
                           QDate date);
    // One request, asked again after the wait the service names and once more after a
    // transient failure.
    http::Answer Ask(const std::function<http::Answer(const http::Transfer&)>& request,
                     const http::Transfer& transfer);
    // Waits while the window stays live; false when a stop came first.
    bool Pause(std::chrono::milliseconds duration);
    // A wait at the service's asking, within the harvest's budget; false (and the answer
    // abandoned) when the budget or a stop ends the harvest instead.
    bool WaitBefore(std::chrono::milliseconds wait, http::Answer& answer);
    std::chrono::milliseconds WaitBudget() const;
    bool RetriesGivenUp() const { return m_counts.retriesGivenUp != 0; }
    // Keeps count of pages in a row that failed after their retry, and why the last did.
    void PageFailed(const http::Answer& answer);
    void PageHad() { m_failedPagesInARow = 0; }
    // Where the walk stands, for the requests started ahead of it.
    struct WalkPlace {
        const QString* listingBase = nullptr;
        RegionNumber region = 0;
        QDate first;
        int days = 0;
        int today = 0; // the day that is today: empty dates count toward the walk's end from it
        int day = 0;
        BandNumber band = 0;
        int emptyDates = 0;    // dates in a row without a page before this one
        bool datePage = false; // this date had a page in an earlier band
        RegionNumber next = 0; // the region walked after this one
    };
    // Starts the probes of the next slots the walk is sure to visit, into the next region's
    // first dates once this region's sure slots are asked.
    void ProbeAhead(const WalkPlace& place);
    // Asks ahead for up to `wanted` slots after the place; returns how many more it could take.
    int ProbeSlotsAhead(const WalkPlace& place, int wanted);
    static bool WalkReaches(const WalkPlace& place, int ahead);
    static constexpr int kAheadPerConnection = 3;
    static constexpr int kAheadLook = 3 * kBandCount;
    void DropAhead();
    // Edits the pages asked ahead whose bytes came, in the walk's order, and asks their
    // pictures ahead; each is taken in its turn as if edited then.
    void EditAhead(const QString& listingBase);
    // The stored validators of a near day's listing, for its conditional request.
    void AddConditions(const QString& fileName, http::Transfer& transfer);
    void CachePictures(const QString& listingBase);
    // Asks ahead for the pictures of a page: the one in hand, or one further on.
    void PicturesAhead(const QString& listingBase, const QStringList& pictures, bool inHand);
    http::Transfer PictureTransfer();
    // The stored bytes of a listing stay when the page edits to them; otherwise it is written.
    void StoreListing(const QString& listingBase, const QString& name, const QByteArray& listing,
                      const http::Answer& page, bool refreshed);
    // Writes the region's records and starts the flush of its files.
    void SaveRecords();
    // Waits for the flush started last, and counts its failure.
    void FinishFlush();
    void Status(const QString& text) const;
    bool StopRequested() const;
    bool ServiceSilent() const { return m_silentInARow >= kSilentTransfersToGiveUp; }
    bool ServiceFailing() const { return m_failedPagesInARow >= kFailedPagesToGiveUp; }
    bool LayoutUnknown() const { return m_unknownInARow >= kUnknownPagesToGiveUp; }
    std::uint64_t RegionByteBudget() const;
    // True, once the region in hand brought in more than its budget.
    bool OverBudget();
    bool MustEnd() const { return Ending() != HarvestEnding::Completed; }
    bool WaitTooLong() const { return m_waitTooLong; }
    void SetBand(BandNumber band) const;
    // Keeps count of transfers in a row the service left unanswered.
    void Heard(http::Outcome outcome);
    void HeardPage(http::Outcome outcome);
    // Keeps count of pages in a row the editor did not recognise.
    void Recognised(bool recognised, const EditReport& report);
    void WriteFailed(const QString& path, const QString& reason);
    // Once a stop is asked: how long the pictures of the page in hand may still take.
    std::optional<std::chrono::milliseconds> PictureTimeLeft();

    HarvestEnvironment m_env;
    HarvestCounts m_counts;
    TextList m_list3{true, {}};
    ImageCache m_images;
    FreshnessRecord m_freshness;
    int m_refreshDays = 0;
    bool m_skipStored = false; // "check3", read with the region's other settings
    int m_silentInARow = 0;
    bool m_oversizeInRun = false; // an oversize page among the unanswered in a row
    int m_unknownInARow = 0;
    QString m_lastMissing; // what the last unrecognised page lacked
    std::uint64_t m_regionBytesStart = 0;
    bool m_overBudget = false;
    int m_waitsInARow = 0;
    bool m_waitTooLong = false;
    std::chrono::milliseconds m_defaultPause = kDefaultWaitPause;
    std::chrono::milliseconds m_owedPause{0}; // before the next request
    std::chrono::milliseconds m_waited{0};    // at the service's asking, this harvest
    bool m_waitBudgetSpent = false;
    int m_retriesFailedInARow = 0;
    int m_failedPagesInARow = 0;
    QString m_lastCause; // of the last failed page
    std::chrono::seconds m_waitAsked{0};
    std::optional<std::chrono::steady_clock::time_point> m_stopSeen;
    int m_connections = 1;
    std::optional<QSet<QString>> m_storedNames; // html/'s entries, once listed
    std::future<int> m_flush;                   // the last region's flush: errno, 0 when done
    QStringList m_probedAhead; // addresses whose probe is asked ahead and not yet taken, in order
    // A page edited before its turn: the bytes it came as, what the editor made of them.
    struct EditedPage {
        QByteArray page;
        QByteArray listing;
        QStringList pictures;
        EditReport report;
    };
    QHash<QString, EditedPage> m_editedAhead; // by address
};
