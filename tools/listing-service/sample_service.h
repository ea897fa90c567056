#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A listing service on loopback that serves day pages and their pictures in the format the
// harvest expects, and the pages of a weather service, with switchable faults, for tests,
// benchmarks and the demo.
namespace sample {

enum class Fault {
    None,
    CutBody,          // full Content-Length declared, half the body sent, connection closed
    Status500,        // 500 with a short body
    Stall,            // headers and a little body, then nothing until the client gives up or Stop()
    EndlessBody,      // chunked body that never ends
    RedirectToNonWeb, // 302 to a file: address
    Trickle,          // the whole body, one byte every 100 ms: never stalls, never ends in time
    Silent,           // the request is read and never answered, until Stop()
    Partial206,       // 206 with a Content-Range and the body
    NoContent204,     // 204 and no body
    // Page contents rather than broken answers: band 0 pages show /ntv/a/x.gif (an hour old),
    // band 1 pages /ntv/b/x.gif (30 days old), other bytes under the same name.
    SharedPictureName,
    // Every page shows two pictures whose addresses are no ASCII: UTF-8 and Shift_JIS bytes.
    NonAsciiPictures,
    EmptyBody,   // 200 with Content-Length 0
    Redesigned,  // the day pages in another layout: other comment markers, other hour cells
    Maintenance, // 200 with a long maintenance notice in place of every listing page
};

// What the day pages' programmes say. Sample: titles and cast from a few dozen words, which the
// tests of the harvest, the viewer and the index name. Realistic: thousands of titles and names
// with a long tail of seldom words, drawn as broadcasters schedule (series week after week,
// news every day, one-off films), for the benches and the demo.
enum class Vocabulary { Sample, Realistic };

struct ServiceOptions {
    int port = 0;              // 0 = pick a free one
    QDate today;               // invalid = the real current date, asked at every request
    int horizonDays = 7;       // dates after today + horizon get a short page (< 2000 bytes)
    int latencyMs = 0;         // waited before every answer
    Fault fault = Fault::None; // applies to listing pages (and pictures if faultPictures)
    bool faultPictures = false;
    Fault pictureFault = Fault::None; // pictures alone, as SetPictureFault
    QByteArray listingInsert = {};    // put into every listing section, just after its start marker
    // > 0: the first request and then one in every waitEvery answers 429 with this Retry-After.
    int retryAfterSeconds = 0;
    int waitEvery = 100;
    // 0..100: that share of addresses fails its first request in a way a second try mends.
    int flakyPercent = 0;
    bool printLog = false; // each request's start, connection and path on standard output
    Vocabulary vocabulary = Vocabulary::Sample;
};

// The transient failures of the flaky mode, in the order they take turns.
enum class FlakyFailure { CutShort, Status500, Status502, Status504 };

struct LoggedRequest {
    std::chrono::steady_clock::time_point start; // when the request was read
    int port = 0;                                // the client's end of the connection
    std::string path;
};

// Runs the server on its own threads, bound to 127.0.0.1. Start() returns once it listens.
class ListingService final {
public:
    explicit ListingService(const ServiceOptions& options = {});
    ~ListingService(); // stops
    ListingService(const ListingService&) = delete;
    ListingService& operator=(const ListingService&) = delete;

    bool Start(); // false when the port cannot be bound
    void Stop();  // returns promptly, also while a stalled or endless answer is in progress

    int Port() const;        // 0 while not started
    QString BaseUrl() const; // "http://127.0.0.1:PORT/"

    std::uint64_t Requests() const;        // every request, 404s included
    std::uint64_t PageRequests() const;    // requests for a listing page that exists
    std::uint64_t PictureRequests() const; // requests for a picture that exists, 304s included
    std::uint64_t WeatherRequests() const; // requests for a weather page that exists
    std::uint64_t NotModifiedAnswers() const;
    std::uint64_t TrickledBytes() const;   // body bytes sent under Fault::Trickle
    std::uint64_t Connections() const;     // connections that sent a request
    std::uint64_t MostAtOnce() const;      // most requests being answered at the same time
    std::uint64_t MostPagesAtOnce() const; // the same for requests of a listing page's path
    std::vector<LoggedRequest> RequestLog() const;

    void ResetCounters();

    // May be changed while the service runs; the next request sees the new value.
    void SetFault(Fault fault);
    void SetFaultPictures(bool on);
    // A fault for pictures alone, whatever the pages get; Fault::None goes back to the above.
    void SetPictureFault(Fault fault);
    void SetLatencyMs(int milliseconds);
    // From now on the pages of date (every band and region) show the first programme of each
    // of hours (4..23, 0..3) under a new title; a later call changes them again. Their ETag and
    // Last-Modified change with them.
    void ChangeProgrammes(QDate date, const QList<int>& hours);
    // The next `answers` requests get `status` with this Retry-After text (seconds or a date).
    void AskToWait(int answers, const QByteArray& retryAfter, int status = 429);
    void SetFlakyPercent(int percent);
    // Which failure the flaky mode gives an address's first request, or none.
    std::optional<FlakyFailure> FlakyFailureOf(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The day page of a band and region code ("vhf", "tokyo"): deterministic bytes, 30-80 KB in
// Shift_JIS, or a short "no listing" page (< 2000 bytes) for dates after today + horizonDays.
// Empty for an unknown band or region code or an invalid date. Both vocabularies give the same
// grid (cells, long programmes, links, marks); only the programmes' words differ.
QByteArray ListingPage(const QString& band, const QString& region, QDate date, QDate today,
                       int horizonDays, Vocabulary vocabulary = Vocabulary::Sample);

// A weather page by its path: "/cww/docs/yoho/s13.html" (forecast by prefecture code, without
// leading zeros) or "/cww/docs/week/kanto.html" (weekly, by area code). Empty for any other path.
QByteArray WeatherPage(const QString& path);

// A small GIF for a picture file name the pages use ("new.gif"); empty for any other name.
QByteArray PictureBytes(const QString& name);

// What a changed programme's title gets, in Shift_JIS: "（変更" + the change's number + "）".
QByteArray ChangedTitleMark(int change);
// page with the first programme of each of hours marked as changed.
QByteArray WithChangedProgrammes(QByteArray page, const QList<int>& hours, int change);
// page in another site layout: the editor's markers and hour cells are gone.
QByteArray RedesignedPage(QByteArray page);
// The long notice a service in maintenance answers with, with status 200.
QByteArray MaintenancePage();

// How the corpus's words are counted, by the tests of its long tail and the benches that choose
// their words from it: runs of one script (kanji, hiragana, katakana, letters and digits in ASCII
// or full width); anything else parts them.
enum class Script { None, Kanji, Hiragana, Katakana, Latin };
Script ScriptOf(QChar c);
QStringList WordsOf(const QString& text);

// The fixed Last-Modified date of every picture, as an HTTP date.
inline constexpr const char* kPictureLastModified = "Wed, 01 Jan 2003 00:00:00 GMT";

// The pictures of the page-content faults: their addresses after /ntv/ and their bytes.
inline constexpr const char* kSharedPictureA = "a/x.gif";
inline constexpr const char* kSharedPictureB = "b/x.gif";
inline constexpr const char* kUtf8Picture = "img/\xe6\x97\xa5.gif";
inline constexpr const char* kShiftJisPicture = "img/\x82\xa0.gif";
QByteArray FaultPictureBytes(const QByteArray& address);

} // namespace sample
