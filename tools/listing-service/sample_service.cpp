#include "sample_service.h"

#include "core/clock.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/tcp.h>
#include <optional>
#include <set>
#include <sys/socket.h>
#include <thread>

namespace sample {
namespace {

using std::chrono::milliseconds;

// The longest single sleep inside Wait, so a stop is noticed within about this time however long
// the whole wait is.
constexpr milliseconds kPollInterval{50};
// Upper limit of one write in the plain, cut and endless answers: a 40,000-byte body goes out as
// 16384, 16384 and 7232 bytes.
constexpr std::size_t kChunkBytes = 16 * 1024;
constexpr std::size_t kStallPrefixBytes = 512;
// An idle kept-alive connection holds its worker this long, and Stop() waits for the workers.
constexpr time_t kKeepAliveSeconds = 1;
// The library closes a connection after 5 requests by default; a harvest sends hundreds.
constexpr std::size_t kKeepAliveRequests = 100'000;
// One byte is sent per interval, so a trickled body of 1000 bytes takes at least 100 seconds.
constexpr milliseconds kTrickleInterval{100};
constexpr std::size_t kWorkers = 64;
constexpr milliseconds kStartWait{5000};
constexpr const char* kHost = "127.0.0.1";
constexpr const char* kPageType = "text/html; charset=Shift_JIS";
constexpr const char* kPictureType = "image/gif";
constexpr const char* kWebPageType = "text/html; charset=UTF-8";
constexpr const char* kNonWebTarget = "file:///etc/passwd";

// "Wed, 01 Jan 2003 00:00:00 GMT"; nothing for any other form.
std::optional<QDateTime> ParseHttpDate(const std::string& text) {
    // Latin-1 maps each byte to one character, so odd header bytes cannot break the decoding. A
    // doubled space yields an empty extra part, and the count of six then refuses the text.
    const QStringList parts =
        QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).split(u' ');
    if (parts.size() != 6 || parts[5] != u"GMT") {
        return std::nullopt;
    }
    // The C locale keeps the month names English whatever the system locale is. The weekday in
    // parts[0] is not compared with the date.
    const QLocale c = QLocale::c();
    const QDate date =
        c.toDate(parts[1] + u' ' + parts[2] + u' ' + parts[3], QStringLiteral("d MMM yyyy"));
    const QTime time = c.toTime(parts[4], QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, QTimeZone::utc());
}

// The tag depends on the bytes alone: an unchanged page keeps its tag across restarts, and a
// changed one gets a new tag. The quotes belong to the value; IsFresh relies on them to match
// whole tags.
std::string EntityTag(const QByteArray& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : bytes) {
        // Without the cast, a byte above 0x7F could be sign-extended and flip the upper bits of
        // the hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    return '"' + QByteArray::number(static_cast<qulonglong>(hash), 16).toStdString() + '"';
}

// The conversion to UTC must come first, since GMT is only literal text in the format.
// Milliseconds are dropped, so two times within one second give the same header.
std::string HttpDate(const QDateTime& time) {
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toStdString();
}

// If-None-Match decides alone when it is present: a tag that differs means a full answer even if
// the date header would match.
bool IsFresh(const httplib::Request& request, const std::string& entityTag,
             const std::string& lastModified) {
    if (request.has_header("If-None-Match")) {
        const std::string tags = request.get_header_value("If-None-Match");
        // A substring search, so a list of tags or a weak tag with a W/ prefix matches as well.
        return tags == "*" || tags.find(entityTag) != std::string::npos;
    }
    if (request.has_header("If-Modified-Since")) {
        const auto since = ParseHttpDate(request.get_header_value("If-Modified-Since"));
        const auto modified = ParseHttpDate(lastModified);
        // Equal times count as fresh. A client that sends 10:00:00 for a page modified at 10:00:01
        // gets the full page, and so does one whose date cannot be parsed.
        return since && modified && *since >= *modified;
    }
    return false;
}

// The extra picture references of the page-content faults, placed before the link section.
QByteArray WithFaultPictures(QByteArray page, Fault fault, const QString& band) {
    QByteArray extra;
    // The address goes into the page byte for byte, with no conversion of its encoding.
    const auto reference = [&extra](const char* address) {
        extra += QByteArray("<img src='/ntv/") + address + "' alt=\"\">";
    };
    if (fault == Fault::SharedPictureName && band == u"vhf") {
        reference(kSharedPictureA);
    } else if (fault == Fault::SharedPictureName && band == u"uhf_bs") {
        reference(kSharedPictureB);
    } else if (fault == Fault::NonAsciiPictures) {
        reference(kUtf8Picture);
        reference(kShiftJisPicture);
    }
    // A page without this marker is returned unchanged, as is any page when the fault and band
    // call for no extra picture.
    const qsizetype at = page.indexOf("<!--- link-->");
    if (!extra.isEmpty() && at >= 0) {
        page.insert(at, extra);
    }
    return page;
}

// Takes names such as "2003010124.html": eight digits for the date, then the fixed suffix, 15
// characters in all. "2003023024.html" has the right form but no such day exists, so it gives
// nothing.
std::optional<QDate> PageDate(const QString& pageName) {
    static const QString suffix = QStringLiteral("24.html");
    if (pageName.size() != 8 + suffix.size() || !pageName.endsWith(suffix)) {
        return std::nullopt;
    }
    const QString digits = pageName.left(8);
    if (!std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c.isDigit(); })) {
        return std::nullopt;
    }
    const QDate date = QDate::fromString(digits, QStringLiteral("yyyyMMdd"));
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// An answer the flaky mode cuts short: set while one request is handled, on its worker's thread.
thread_local bool t_cutShort = false;

// Rests on the path alone, so the same addresses turn out flaky in each run with the same
// percentage.
std::uint64_t PathHash(const std::string& path) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

// FlakyFailureOf picks by position, so a new order or length changes which failure a given path
// gets.
constexpr std::array kFlakyFailures = {FlakyFailure::CutShort, FlakyFailure::Status500,
                                       FlakyFailure::Status502, FlakyFailure::Status504};

} // namespace

// State shared by the pool workers and the callers of ListingService. The request handler and
// several body providers keep a reference or pointer to it, so it must outlive the server; Stop
// joins the listener before either is destroyed.
struct ListingService::Impl {
    explicit Impl(const ServiceOptions& serviceOptions)
        : options(serviceOptions), fault(serviceOptions.fault),
          faultPictures(serviceOptions.faultPictures), latencyMs(serviceOptions.latencyMs),
          pictureFault(serviceOptions.pictureFault), flakyPercent(serviceOptions.flakyPercent) {}

    ServiceOptions options;
    std::atomic<Fault> fault;
    std::atomic<bool> faultPictures;
    std::atomic<int> latencyMs;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> requests{0};
    std::atomic<std::uint64_t> pageRequests{0};
    std::atomic<std::uint64_t> pictureRequests{0};
    std::atomic<std::uint64_t> weatherRequests{0};
    std::atomic<std::uint64_t> notModified{0};
    std::atomic<std::uint64_t> trickled{0};
    std::atomic<Fault> pictureFault;
    // The changed programmes by date, and the number of the last change with its time.
    std::mutex changesMutex;
    std::map<QDate, QList<int>> changedHours;
    int changes = 0;
    // One time serves all changed dates: changing a second date also moves Last-Modified on the
    // pages of the first.
    QDateTime lastChange;
    // Guards the connections and the log together, and keeps printed lines in the same order as
    // the log entries.
    std::mutex connectionsMutex;
    // Remote address and port, so a kept-alive connection counts once however many requests it
    // carries.
    std::set<std::pair<std::string, int>> connections;
    std::vector<LoggedRequest> log;
    std::atomic<std::uint64_t> atOnce{0};
    std::atomic<std::uint64_t> mostAtOnce{0};
    std::atomic<std::uint64_t> pagesAtOnce{0};
    std::atomic<std::uint64_t> mostPagesAtOnce{0};
    // Guards the three values below, which AskToWait replaces as a set.
    std::mutex waitMutex;
    int waitAnswers = 0;
    int waitStatus = 429;
    std::string waitText;
    std::atomic<int> flakyPercent{0};
    std::mutex flakyMutex;
    std::map<std::string, int> attempts; // by path, while the flaky mode is on
    // The shared-name pictures' dates, fixed when the service starts.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    // Taken when Impl is built, before Start. Printed log times count from here, on a steady clock
    // that does not jump when the system time is set.
    const std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
    // Non-null only while the service runs: Start returns early on it, and Stop does nothing
    // without it.
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    std::atomic<int> port{0};

    // False when Stop() came first.
    bool Wait(milliseconds duration) const {
        // Sleeps in slices so that stopping is checked between them: 120 ms becomes roughly 50, 50
        // and 20. A zero duration returns true at once unless the service is stopping.
        const auto until = std::chrono::steady_clock::now() + duration;
        while (!stopping.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until) {
                return true;
            }
            std::this_thread::sleep_for(
                std::min(kPollInterval, std::chrono::duration_cast<milliseconds>(until - now)));
        }
        return false;
    }

    // Counts the requests being answered at once, from reading one to handing back its answer.
    struct AtOnce {
        AtOnce(std::atomic<std::uint64_t>& counted, std::atomic<std::uint64_t>& highest)
            : atOnce(counted) {
            const std::uint64_t now = ++atOnce;
            std::uint64_t most = highest.load();
            // A failed exchange reloads most with the current highest. With now at 3 and most at
            // 2, another thread storing 4 makes most 4 and ends the loop, so a higher mark is
            // never overwritten by a lower one.
            while (now > most && !highest.compare_exchange_weak(most, now)) {
            }
        }
        ~AtOnce() { --atOnce; }
        // A copy would run the destructor's decrement a second time for one request.
        AtOnce(const AtOnce&) = delete;
        AtOnce& operator=(const AtOnce&) = delete;
        std::atomic<std::uint64_t>& atOnce;
    };

    // A band, a region and a page name: what ServePage answers.
    static bool IsPagePath(const std::string& path) {
        // "/vhf/tokyo/2003010124.html" splits into four parts, the first one empty. The page name
        // is not checked, so a path of this shape that ends in a 404 still counts as a page being
        // answered.
        const QStringList parts = QString::fromUtf8(path).split(u'/');
        return parts.size() == 4 && parts[0].isEmpty() && parts[1] != u"ntv" && parts[1] != u"cww";
    }

    void Log(const httplib::Request& request) {
        // The time is taken before the lock, so waiting for other workers does not shift it;
        // neighbouring entries may therefore be slightly out of time order.
        LoggedRequest entry{std::chrono::steady_clock::now(), request.remote_port, request.path};
        std::lock_guard lock(connectionsMutex);
        connections.emplace(request.remote_addr, request.remote_port);
        if (options.printLog) {
            const auto since = std::chrono::duration_cast<milliseconds>(entry.start - startedAt);
            std::printf("%lld %d %s\n", static_cast<long long>(since.count()), entry.port,
                        entry.path.c_str());
            std::fflush(stdout);
        }
        // Must stay last, since the printing above still reads the entry that is moved away here.
        log.push_back(std::move(entry));
    }

    // A 429 or 503 with a Retry-After, when one is due.
    bool AnsweredWait(std::uint64_t number, httplib::Response& response) {
        std::string text;
        int status = 429;
        {
            // Answers asked for through AskToWait come before the regular ones below, and each
            // uses up one of the remaining count whatever path was requested.
            std::lock_guard lock(waitMutex);
            if (waitAnswers > 0) {
                --waitAnswers;
                text = waitText;
                status = waitStatus;
            }
        }
        // Numbers start at 1, so with waitEvery at 3 the requests 1, 4 and 7 are told to wait. The
        // max keeps the divisor from being zero. ResetCounters restarts the numbering, which makes
        // the next request due again.
        if (text.empty() && options.retryAfterSeconds > 0 &&
            (number - 1) % static_cast<std::uint64_t>(std::max(options.waitEvery, 1)) == 0) {
            text = std::to_string(options.retryAfterSeconds);
        }
        if (text.empty()) {
            return false;
        }
        response.status = status;
        response.set_header("Retry-After", text);
        response.set_content("Come back later\n", "text/plain");
        return true;
    }

    // The last two decimal digits of the hash decide whether a path is flaky, the rest decides how
    // it fails. A hash of 12345 gives 45, flaky from 46 percent upwards, and 123 % 4 = 3 picks
    // Status504. Raising the percentage only adds paths; those already flaky keep their failure.
    std::optional<FlakyFailure> FlakyFailureOf(const std::string& path) const {
        const std::uint64_t hash = PathHash(path);
        if (static_cast<int>(hash % 100) >= flakyPercent.load()) {
            return std::nullopt;
        }
        return kFlakyFailures[(hash / 100) % kFlakyFailures.size()];
    }

    // The first request of a flaky address fails; the next one is answered.
    bool AnsweredFlaky(const std::string& path, httplib::Response& response) {
        const std::optional<FlakyFailure> failure = FlakyFailureOf(path);
        if (!failure) {
            return false;
        }
        {
            std::lock_guard lock(flakyMutex);
            // Looks up and counts in one step under the lock, so of several simultaneous requests
            // for one path exactly one sees zero and fails.
            if (attempts[path]++ != 0) {
                return false;
            }
        }
        switch (*failure) {
        case FlakyFailure::CutShort:
            // Returning false lets the normal route build the answer; Answer then sees the mark
            // and cuts the body.
            t_cutShort = true;
            return false;
        case FlakyFailure::Status500:
        case FlakyFailure::Status502:
        case FlakyFailure::Status504:
            response.status = *failure == FlakyFailure::Status500   ? 500
                              : *failure == FlakyFailure::Status502 ? 502
                                                                    : 504;
            response.set_content("Try again\n", "text/plain");
            return true;
        }
        return false;
    }

    void Handle(const httplib::Request& request, httplib::Response& response) {
        const std::uint64_t number = ++requests;
        // Covers the latency wait too. Bodies sent through providers go out after Handle returns,
        // so their sending time is not counted.
        const AtOnce atOnceGuard(atOnce, mostAtOnce);
        std::optional<AtOnce> pageGuard;
        if (IsPagePath(request.path)) {
            pageGuard.emplace(pagesAtOnce, mostPagesAtOnce);
        }
        // Workers are reused, so a mark left by an earlier request would otherwise cut this one
        // short.
        t_cutShort = false;
        Log(request);
        if (!Wait(milliseconds(std::max(0, latencyMs.load())))) {
            response.status = 503;
            return;
        }
        // The order matters: a wait answer returns before the flaky check, so it does not use up
        // the path's one failure.
        if (AnsweredWait(number, response) || AnsweredFlaky(request.path, response)) {
            return;
        }
        // The path comes percent-decoded: the page's own bytes.
        const QByteArray rawPath = QByteArray::fromStdString(request.path);
        // Compared as raw bytes before any decoding, because bytes that are not valid UTF-8 would
        // be replaced in the QString below and no longer match. The 5 is the length of "/ntv/".
        if (rawPath.startsWith("/ntv/") && !FaultPictureBytes(rawPath.mid(5)).isEmpty()) {
            ServeFaultPicture(request, response, rawPath.mid(5));
            return;
        }
        const QString path = QString::fromUtf8(request.path);
        const QStringList parts = path.split(u'/');
        if (parts.size() > 1 && parts[1] == u"cww") {
            ServeWeather(response, path);
        } else if (parts.size() == 4 && parts[1] == u"ntv" && parts[2] == u"img") {
            ServePicture(request, response, parts[3]);
        } else if (parts.size() == 4 && parts[0].isEmpty()) {
            ServePage(request, response, parts[1], parts[2], parts[3]);
        } else {
            NotFound(response);
        }
    }

    // Builds the page in stages: listing, insert, changed programmes, fault, extra pictures. The
    // tag is computed last, so it covers exactly the bytes the client would get.
    void ServePage(const httplib::Request& request, httplib::Response& response,
                   const QString& band, const QString& region, const QString& pageName) {
        const std::optional<QDate> date = PageDate(pageName);
        // A date set in the options keeps the pages the same from day to day; without one the
        // system date counts.
        const QDate today = options.today.isValid() ? options.today : SystemClock().Today();
        QByteArray page =
            date ? ListingPage(band, region, *date, today, options.horizonDays, options.vocabulary)
                 : QByteArray();
        // Without a date the page is empty and section is -1, so the condition below stops before
        // it reads *date.
        const qsizetype section = page.indexOf("<!--- navi-->");
        if (section >= 0 && !options.listingInsert.isEmpty() &&
            *date <= today.addDays(options.horizonDays)) {
            // 13 is the length of the marker, so the insert lands directly behind it.
            page.insert(section + 13, options.listingInsert);
        }
        // Past this check the date is known to be set, which the lookup by *date below needs.
        if (page.isEmpty()) {
            NotFound(response);
            return;
        }
        ++pageRequests;
        QDateTime modified = started;
        {
            // Held while the page is rewritten, so the hours, the change number and the
            // modification time all belong to the same change.
            std::lock_guard lock(changesMutex);
            const auto changed = changedHours.find(*date);
            if (changed != changedHours.end()) {
                page = WithChangedProgrammes(page, changed->second, changes);
                modified = lastChange;
            }
        }
        const Fault pageFault = fault.load();
        if (pageFault == Fault::Redesigned) {
            page = RedesignedPage(page);
        } else if (pageFault == Fault::Maintenance) {
            page = MaintenancePage();
        }
        page = WithFaultPictures(page, pageFault, band);
        // Other faults get no validators and no 304, so a client that already has the page still
        // meets the fault. The headers are set before the freshness check and so accompany a 304
        // as well.
        if (IsContentFault(pageFault)) {
            const std::string entityTag = EntityTag(page);
            const std::string lastModified = HttpDate(modified);
            response.set_header("ETag", entityTag);
            response.set_header("Last-Modified", lastModified);
            if (IsFresh(request, entityTag, lastModified)) {
                ++notModified;
                response.status = 304;
                return;
            }
        }
        Answer(response, page, kPageType, pageFault);
    }

    // Faults that change what a page says, not how it is answered.
    static bool IsContentFault(Fault fault) {
        return fault == Fault::None || fault == Fault::SharedPictureName ||
               fault == Fault::NonAsciiPictures || fault == Fault::Redesigned ||
               fault == Fault::Maintenance;
    }

    // Only while the page-content fault that shows them is on.
    void ServeFaultPicture(const httplib::Request& request, httplib::Response& response,
                           const QByteArray& address) {
        const Fault pageFault = fault.load();
        const bool shared = address == kSharedPictureA || address == kSharedPictureB;
        // Each address exists under one fault only: the two shared ones under SharedPictureName,
        // the other two under NonAsciiPictures. Under any other setting the answer is a 404.
        if (pageFault != (shared ? Fault::SharedPictureName : Fault::NonAsciiPictures)) {
            NotFound(response);
            return;
        }
        ++pictureRequests;
        // The two shared pictures get clearly different dates, an hour and 30 days before the
        // start, that stay the same for repeated requests.
        const QDateTime modified = address == kSharedPictureA   ? started.addSecs(-3600)
                                   : address == kSharedPictureB ? started.addDays(-30)
                                                                : started.addDays(-1);
        ServePictureBytes(request, response, FaultPictureBytes(address), HttpDate(modified));
    }

    void ServeWeather(httplib::Response& response, const QString& path) {
        const QByteArray page = WeatherPage(path);
        if (page.isEmpty()) {
            NotFound(response);
            return;
        }
        ++weatherRequests;
        // Page and picture faults do not reach weather pages. Latency, wait answers and flaky
        // failures still do, since Handle applies them before routing and Answer honours the
        // cut-short mark.
        Answer(response, page, kWebPageType, Fault::None);
    }

    void ServePicture(const httplib::Request& request, httplib::Response& response,
                      const QString& name) {
        const QByteArray picture = PictureBytes(name);
        if (picture.isEmpty()) {
            NotFound(response);
            return;
        }
        ++pictureRequests;
        ServePictureBytes(request, response, picture, kPictureLastModified);
    }

    void ServePictureBytes(const httplib::Request& request, httplib::Response& response,
                           const QByteArray& picture, const std::string& lastModified) {
        // A picture fault of its own wins. The page fault applies to pictures only when that is
        // None and faultPictures is on.
        Fault answerFault = pictureFault.load();
        if (answerFault == Fault::None && faultPictures.load()) {
            answerFault = fault.load();
        }
        // Faults that only alter page content mean nothing for a picture, so they fall through to
        // the normal answer with validators.
        if (!IsContentFault(answerFault)) {
            Answer(response, picture, kPictureType, answerFault);
            return;
        }
        const std::string entityTag = EntityTag(picture);
        response.set_header("Last-Modified", lastModified);
        response.set_header("ETag", entityTag);
        if (IsFresh(request, entityTag, lastModified)) {
            ++notModified;
            response.status = 304;
            return;
        }
        Answer(response, picture, kPictureType, Fault::None);
    }

    static void NotFound(httplib::Response& response) {
        response.status = 404;
        response.set_content("Not Found\n", "text/plain");
    }

    // Bodies go out through providers: the library then never compresses them, so the bytes and
    // the Content-Length the client sees are exactly the page's.
    void Answer(httplib::Response& response, const QByteArray& body, const char* type,
                Fault answerFault) {
        // The flaky cut applies only to an otherwise normal answer; a chosen fault takes
        // precedence.
        if (t_cutShort && answerFault == Fault::None) {
            answerFault = Fault::CutBody;
        }
        const auto size = static_cast<std::size_t>(body.size());
        switch (answerFault) {
        case Fault::None:
            // The provider runs after this function has returned, so it captures the body by value
            // to keep the bytes alive. The library calls it again with a growing offset until the
            // announced size is sent.
            response.set_content_provider(
                size, type,
                [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    return sink.write(body.constData() + offset, std::min(length, kChunkBytes));
                });
            return;
        case Fault::CutBody:
            // Content-Length announces the full size, but only half arrives: of 1001 bytes, 500
            // are sent before the provider gives up.
            response.set_content_provider(
                size, type,
                [body, half = size / 2](std::size_t offset, std::size_t length,
                                        httplib::DataSink& sink) {
                    if (offset >= half) {
                        return false; // closes the connection short of Content-Length
                    }
                    return sink.write(body.constData() + offset,
                                      std::min({length, half - offset, kChunkBytes}));
                });
            return;
        case Fault::Status500:
            response.status = 500;
            response.set_content("Internal Server Error\n", "text/plain");
            return;
        case Fault::Stall:
            // Sends the start of the body, then goes quiet with the connection open: 512 bytes of
            // a 10,000-byte page, 300 of a 600-byte one.
            response.set_content_provider(
                size, type,
                [this, body, prefix = std::min(size / 2, kStallPrefixBytes)](
                    std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset < prefix) {
                        return sink.write(body.constData() + offset, prefix - offset);
                    }
                    // Wait returns true after each slice while the service runs, so this holds the
                    // worker until Stop.
                    while (Wait(kPollInterval)) {
                    }
                    return false;
                });
            return;
        case Fault::EndlessBody:
            // Chunked, so no length is announced, and the body repeats until Stop or until the
            // client goes away. With 20,000 bytes the writes are 16384, 3616, then 16384 from the
            // beginning again. The size is a divisor here and must not be zero; the callers answer
            // 404 when there is no page or picture.
            response.set_chunked_content_provider(
                type, [this, body, size](std::size_t offset, httplib::DataSink& sink) {
                    if (stopping.load()) {
                        return false;
                    }
                    const std::size_t at = offset % size;
                    return sink.write(body.constData() + at, std::min(size - at, kChunkBytes));
                });
            return;
        case Fault::RedirectToNonWeb:
            response.set_redirect(kNonWebTarget, 302);
            return;
        case Fault::Trickle:
            response.set_content_provider(
                size, type, [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // Waits before each byte, the first one included. A byte counts as trickled
                    // only once its write has succeeded.
                    if (!Wait(kTrickleInterval) || !sink.write(body.constData() + offset, 1)) {
                        return false;
                    }
                    ++trickled;
                    return true;
                });
            return;
        case Fault::Silent:
            // Blocks inside Handle, so not even a status line goes out before Stop, unlike Stall.
            // The request also stays in the at-once counts all that time.
            while (Wait(kPollInterval)) {
            }
            response.status = 503;
            return;
        case Fault::Partial206:
            response.status = 206;
            // The end of a range is inclusive, hence the extra byte below: for 1000 bytes the
            // header says 0-500 and 501 bytes are sent.
            response.set_header("Content-Range",
                                "bytes 0-" + std::to_string(size / 2) + "/" + std::to_string(size));
            response.set_content(body.left(static_cast<qsizetype>(size / 2) + 1).toStdString(),
                                 type);
            return;
        case Fault::NoContent204:
            response.status = 204;
            return;
        case Fault::EmptyBody:
            response.set_content(std::string(), type);
            return;
        case Fault::SharedPictureName:
        case Fault::NonAsciiPictures:
        case Fault::Redesigned:
        case Fault::Maintenance:
            // The page already carries its altered content and now goes out like any other. The
            // second call, with None, also lets a cut-short mark take effect.
            Answer(response, body, type, Fault::None);
            return;
        }
    }
};

ListingService::ListingService(const ServiceOptions& options)
    : m_impl(std::make_unique<Impl>(options)) {}

ListingService::~ListingService() {
    // Needed before the members go: destroying a joinable thread ends the program, and workers may
    // still be using Impl.
    Stop();
}

// Returns true at once if already running, and false if the port cannot be bound, with nothing
// changed, so it can be called again. Start and Stop take no lock on the server pointer and are to
// be called from one thread at a time.
bool ListingService::Start() {
    Impl& impl = *m_impl;
    if (impl.server) {
        return true;
    }
    auto server = std::make_unique<httplib::Server>();
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    server->set_keep_alive_max_count(kKeepAliveRequests);
    // Silent answers hold their worker until Stop(); enough workers that they never starve the
    // answers a test waits for.
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // The library's default adds SO_REUSEPORT, which lets a second service share a busy port.
    server->set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Accepted sockets inherit this: without it, small answers wait on delayed ACKs.
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    // Matches any path, so unknown addresses reach Handle too and are counted and logged before
    // their 404.
    server->Get(R"(/.*)", [&impl](const httplib::Request& request, httplib::Response& response) {
        impl.Handle(request, response);
    });
    int port = impl.options.port;
    // Binding happens here rather than on the listener thread, so a busy port shows up in the
    // return value. Port 0 lets the system choose a free one.
    if (port == 0) {
        port = server->bind_to_any_port(kHost);
    } else if (!server->bind_to_port(kHost, port)) {
        port = -1;
    }
    if (port <= 0) {
        return false;
    }
    // Must be cleared before the listener runs: after an earlier Stop it is still true, and
    // requests would get a 503.
    impl.stopping = false;
    impl.port = port;
    // The raw pointer stays valid when the unique_ptr is moved below, since the server object
    // itself does not move.
    impl.listener = std::thread([raw = server.get()] { raw->listen_after_bind(); });
    // The socket already accepts; wait for the accept loop too, since stop() before it runs is
    // lost.
    const auto until = std::chrono::steady_clock::now() + kStartWait;
    while (!server->is_running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    impl.server = std::move(server);
    return true;
}

// Does nothing when not running, so the destructor may call it again. Counters, log and settings
// survive, and Start can follow.
void ListingService::Stop() {
    Impl& impl = *m_impl;
    if (!impl.server) {
        return;
    }
    impl.stopping = true; // ends stalled and endless answers and pending latency waits
    impl.server->stop();
    // The listening call returns only when its workers are done, so the server must not be
    // destroyed before this join.
    impl.listener.join();
    impl.server.reset();
    impl.port = 0;
}

int ListingService::Port() const {
    // Zero while the service is not running; BaseUrl then contains port 0 as well.
    return m_impl->port.load();
}

QString ListingService::BaseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_impl->port.load());
}

std::uint64_t ListingService::Requests() const {
    return m_impl->requests.load();
}
// Counts pages that exist, including those answered with a 304 or a fault, but not a 404 or a
// request that got a wait or flaky error.
std::uint64_t ListingService::PageRequests() const {
    return m_impl->pageRequests.load();
}
std::uint64_t ListingService::PictureRequests() const {
    return m_impl->pictureRequests.load();
}
std::uint64_t ListingService::WeatherRequests() const {
    return m_impl->weatherRequests.load();
}
std::uint64_t ListingService::NotModifiedAnswers() const {
    return m_impl->notModified.load();
}
std::uint64_t ListingService::TrickledBytes() const {
    return m_impl->trickled.load();
}

std::uint64_t ListingService::Connections() const {
    std::lock_guard lock(m_impl->connectionsMutex);
    return m_impl->connections.size();
}

// Clears what was measured, not what was set: faults, latency, programme changes and pending wait
// answers stay. The steps are not one atomic whole, so requests running meanwhile may be partly
// counted.
void ListingService::ResetCounters() {
    {
        std::lock_guard lock(m_impl->connectionsMutex);
        m_impl->connections.clear();
        m_impl->log.clear();
    }
    {
        std::lock_guard lock(m_impl->flakyMutex);
        // Each flaky address fails once more after this.
        m_impl->attempts.clear();
    }
    // The current counts are left alone: running requests will still decrement them, and from zero
    // the unsigned values would wrap around.
    m_impl->mostAtOnce = 0;
    m_impl->mostPagesAtOnce = 0;
    m_impl->requests = 0;
    m_impl->pageRequests = 0;
    m_impl->pictureRequests = 0;
    m_impl->weatherRequests = 0;
    m_impl->notModified = 0;
    m_impl->trickled = 0;
}

// Affects requests that read the fault afterwards. An answer already under way keeps the one it
// began with, so a stalled one goes on stalling.
void ListingService::SetFault(Fault fault) {
    m_impl->fault = fault;
}
void ListingService::SetFaultPictures(bool on) {
    m_impl->faultPictures = on;
}
void ListingService::SetPictureFault(Fault fault) {
    m_impl->pictureFault = fault;
}

// An empty result means an unknown address, which Handle uses as its test. The address is part of
// the bytes, so the pictures differ in content and tag.
QByteArray FaultPictureBytes(const QByteArray& address) {
    for (const char* known : {kSharedPictureA, kSharedPictureB, kUtf8Picture, kShiftJisPicture}) {
        if (address == known) {
            return QByteArray("GIF89a fault picture ") + address;
        }
    }
    return {};
}
// Applies to requests that have not begun their wait; Handle treats a negative value as zero.
void ListingService::SetLatencyMs(int milliseconds) {
    m_impl->latencyMs = milliseconds;
}

void ListingService::ChangeProgrammes(QDate date, const QList<int>& hours) {
    std::lock_guard lock(m_impl->changesMutex);
    // Replaces the earlier hours of that date. Entries are not removed, so the date counts as
    // changed from now on.
    m_impl->changedHours[date] = hours;
    ++m_impl->changes;
    // A second later than anything served before: Last-Modified has whole seconds.
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(1);
    m_impl->lastChange = m_impl->lastChange.isValid() && m_impl->lastChange >= now
                             ? m_impl->lastChange.addSecs(1)
                             : now;
}

std::uint64_t ListingService::MostAtOnce() const {
    return m_impl->mostAtOnce.load();
}

std::uint64_t ListingService::MostPagesAtOnce() const {
    return m_impl->mostPagesAtOnce.load();
}

std::vector<LoggedRequest> ListingService::RequestLog() const {
    // Returns a copy made under the lock, so the caller can walk through it while workers keep
    // appending.
    std::lock_guard lock(m_impl->connectionsMutex);
    return m_impl->log;
}

// Replaces whatever was still pending. With 2, "5" and 503, the next two requests get a 503 with
// "Retry-After: 5". The text is sent as given, and a count of 0 cancels the rest.
void ListingService::AskToWait(int answers, const QByteArray& retryAfter, int status) {
    std::lock_guard lock(m_impl->waitMutex);
    m_impl->waitAnswers = answers;
    m_impl->waitText = retryAfter.toStdString();
    m_impl->waitStatus = status;
}

// Past attempts are kept, so an address that has already failed does not fail again until
// ResetCounters.
void ListingService::SetFlakyPercent(int percent) {
    m_impl->flakyPercent = std::clamp(percent, 0, 100);
}

// Tells how a path would fail at the current percentage without using up its failure.
std::optional<FlakyFailure> ListingService::FlakyFailureOf(const std::string& path) const {
    return m_impl->FlakyFailureOf(path);
}

} // namespace sample
