#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace http {

// No transfer lasts longer than these, however slowly its bytes keep coming.
inline constexpr std::chrono::milliseconds kPageDeadline = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kPictureDeadline = std::chrono::seconds(30);

struct ClientOptions {
    long connectTimeoutMs = 10'000;
    long stallTimeoutSeconds = 30; // a transfer that moves nothing this long is given up
    std::int64_t maxBodyBytes = 32LL * 1024 * 1024;
    long maxRedirects = 5;
    std::chrono::milliseconds pageDeadline = kPageDeadline;
    std::chrono::milliseconds pictureDeadline = kPictureDeadline;
};

// How the client paces the service: the least time between the starts of two requests, kept
// whatever the number in flight, and how many transfers it may have open at once.
inline constexpr int kFewestConnections = 1;
inline constexpr int kMostConnections = 4;
inline constexpr std::chrono::milliseconds kLongestInterval = std::chrono::minutes(1);
struct Pace {
    std::chrono::milliseconds interval{0};
    int connections = 2;
};

struct TransferStats {
    std::uint64_t requests = 0;      // requests sent over the wire
    std::uint64_t failures = 0;      // of those, the ones that gave no usable answer
    std::uint64_t bytesReceived = 0; // body bytes
    std::uint64_t notModified = 0;   // conditional requests answered 304
};

enum class Outcome {
    Body,        // a whole 200 body
    NotModified, // 304 to a conditional request
    Refused,     // the service answered, but with no body to keep (any other status, a redirect
                 // out of the web, an empty picture)
    Cut,         // the service answered, but the connection ended before the whole body
    NoAnswer,    // no answer at all: no connection, or a time-out
    TooLarge,    // the body is longer than allowed
    Abandoned,   // given up because the caller asked
    NotSent,     // not a web address, or no usable target: nothing reached the wire
    NotWritten,  // a download whose body came but could not be put in place
};

// What one request may do beyond the client's own bounds.
struct Transfer {
    std::function<bool()> abandon;                     // asked while waiting; true gives up
    std::optional<std::chrono::milliseconds> deadline; // only ever shortens the client's
    std::optional<std::int64_t> maxBytes;              // only ever lowers the client's
    std::optional<std::int64_t> ifModifiedSince;       // seconds since the epoch
    QByteArray ifNoneMatch;                            // an entity tag the service gave
    // For a download: a 200 body it refuses is not written (the answer is then Refused).
    std::function<bool(const QByteArray&)> accept;
    // For a download: the caller listed the folder and found no folder under the name, so the
    // target is not looked up again before the request.
    bool targetListed = false;
};

struct Answer {
    Outcome outcome = Outcome::NotSent;
    QByteArray body;                          // the body, for the two fetches
    std::optional<std::int64_t> lastModified; // the server's Last-Modified, seconds since epoch
    QByteArray entityTag;                     // the server's ETag, as sent
    QString writeError;                       // why a download was not written
    long status = 0;                          // the HTTP status, 0 when none came
    // The service asked us to come back later (429 or 503), and retryAfter when it said when in
    // a form that can be read.
    bool asksToWait = false;
    std::optional<std::chrono::seconds> retryAfter;
    // Why nothing came to keep (a status, a cut, a reset, a reply HTTP cannot read); empty for a
    // body and for 304.
    QString cause;
    // A service that answers failed in a way one more try may mend: the connection dropped
    // before the whole answer came, or a 500, 502, 503 (without a wait) or 504.
    bool transient = false;

    bool HasBody() const { return outcome == Outcome::Body; }
};

// What the harvest needs of the web: a page as text (only measured), the same page as bytes, and
// a picture downloaded into a file. Synchronous; a failure is an outcome, never an exception.
class Client {
public:
    virtual ~Client() = default;
    virtual Answer FetchText(const QString& url, const Transfer& transfer = {}) = 0;
    virtual Answer FetchBytes(const QString& url, const Transfer& transfer = {}) = 0;
    // The file folder/fileName (a name in the file system's own bytes) is replaced only by a
    // complete, non-empty 200 body; otherwise it stays as it was. The answer carries the body too.
    // The file is renamed into place whole but not flushed on its own: the caller flushes many at
    // once (SyncFileSystemOf).
    virtual Answer DownloadToFile(const QString& url, const QString& folder,
                                  const QByteArray& fileName, const Transfer& transfer = {}) = 0;
    // Called now and then while a transfer runs, so a window can repaint and take a stop click.
    virtual void SetIdleCallback(std::function<void()> idle) = 0;
    virtual const TransferStats& Stats() const = 0;
    // Takes effect from the next request on.
    virtual void SetPace(Pace pace) = 0;
    // Starts a request ahead of its turn, as many at once as the pace allows: a later
    // FetchText (or DownloadToFile) of the same address with the same transfer takes its answer.
    // The transfer's abandon, asked while any request is waited for, gives it up (asked again
    // for the same request, the latest abandon holds).
    virtual void FetchTextAhead(const QString& url, const Transfer& transfer) = 0;
    virtual void DownloadAhead(const QString& url, const Transfer& transfer) = 0;
    // Gives up every request started ahead and not yet taken.
    virtual void DropAhead() = 0;
    // Moves the transfers on and starts those asked ahead as slots free, without waiting.
    // Requests asked ahead start here or while a request is waited for, after that request.
    virtual void Advance() = 0;
    // The whole 200 body of a page asked ahead unconditionally that has come in, or nothing
    // (a page asked again may prove unchanged, and then its pictures are not asked).
    virtual std::optional<QByteArray> AheadBody(const QString& url) const = 0;
};

// The wait a Retry-After value asks for: delta seconds or an HTTP date (taken against now, in
// seconds since the epoch; a date gone by asks for no wait). Nothing for any other text.
std::optional<std::chrono::seconds> ParseRetryAfter(const QByteArray& value,
                                                    std::int64_t nowSecondsSinceEpoch);

class CurlClient final : public Client {
public:
    explicit CurlClient(ClientOptions options = {});
    ~CurlClient() override;
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    Answer FetchText(const QString& url, const Transfer& transfer = {}) override;
    Answer FetchBytes(const QString& url, const Transfer& transfer = {}) override;
    Answer DownloadToFile(const QString& url, const QString& folder, const QByteArray& fileName,
                          const Transfer& transfer = {}) override;
    void SetIdleCallback(std::function<void()> idle) override;
    const TransferStats& Stats() const override;
    void SetPace(Pace pace) override;
    void FetchTextAhead(const QString& url, const Transfer& transfer) override;
    void DownloadAhead(const QString& url, const Transfer& transfer) override;
    void DropAhead() override;
    void Advance() override;
    std::optional<QByteArray> AheadBody(const QString& url) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace http
