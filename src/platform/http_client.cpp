#include "platform/http_client.h"

#include "core/atomic_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <deque>
#include <exception>
#include <limits>
#include <thread>

namespace http {

namespace {

constexpr auto kIdleInterval = std::chrono::milliseconds(20);
// How long one wait for the socket may last: the idle callback and the abandon check run at
// least this often, so a stop click is seen promptly even while the service says nothing.
constexpr int kPollMs = 20;
constexpr const char* kWebSchemes = "http,https";
constexpr const char* kUserAgent = "Dravolin/" DRAVOLIN_VERSION;

void InitialiseCurlOnce() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    static_cast<void>(initialised);
}

// The encoded address, or nothing when it is not an http or https address; such an address never
// reaches the wire.
std::optional<QByteArray> WebAddress(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = parsed.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return std::nullopt;
    }
    return parsed.toEncoded();
}

bool IsFileName(const QByteArray& name) {
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\0');
}

QByteArray HttpDate(std::int64_t secondsSinceEpoch) {
    return QLocale::c()
        .toString(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, QTimeZone::utc()),
                  QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// The body as it arrives, up to a limit.
struct BodySink {
    QByteArray body;
    std::int64_t limit = 0;
    std::int64_t received = 0;
    bool overLimit = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* userdata) {
    auto* sink = static_cast<BodySink*>(userdata);
    const size_t bytes = size * count;
    // Any return other than bytes makes curl abort the transfer.
    if (static_cast<std::int64_t>(bytes) > sink->limit - sink->received) {
        sink->overLimit = true;
        return 0;
    }
    try {
        sink->body.append(data, static_cast<qsizetype>(bytes));
    } catch (...) {
        return 0;
    }
    sink->received += static_cast<std::int64_t>(bytes);
    return bytes;
}

// What a finished transfer comes to. Only a 200 carries a body we keep; a 304 counts only as
// the answer to a conditional request.
Outcome Classify(CURLcode result, long status, bool conditional, bool overLimit) {
    switch (result) {
    // Content-Length promised more than came: the service is there, this transfer failed.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        // Torn down after the connection was taken: something is there, and breaks each
        // transfer, which is no silence.
        return Outcome::Cut;
    case CURLE_OK:
        if (status == 200) {
            return Outcome::Body;
        }
        return conditional && status == 304 ? Outcome::NotModified : Outcome::Refused;
    case CURLE_FILESIZE_EXCEEDED:
        return Outcome::TooLarge;
    case CURLE_WRITE_ERROR:
        return overLimit ? Outcome::TooLarge : Outcome::Refused;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
    // An answer came, but not one HTTP can read: a broken header, a bare HTTP/0.9 body, TLS
    // spoken to a plain port after a redirect.
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_RANGE_ERROR:
        return Outcome::Refused;
    default:
        // No connection, a time-out, nothing at all.
        return Outcome::NoAnswer;
    }
}

// Why a transfer gave nothing to keep, in the words the summary and the messages use.
QString FailureCause(CURLcode result, long status) {
    switch (result) {
    case CURLE_OK:
        return status > 0 ? QStringLiteral("HTTP %1").arg(status) : QString();
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("本文が途中で切れました");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return QStringLiteral("接続が切断されました");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("何も答えずに接続が閉じられました");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("時間切れ");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("接続できません");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("ホスト名を引けません");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("HTTP として読めない応答です");
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("HTTP/1.x でない応答か、web でないアドレスへの転送です");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("https で話せない相手です（転送先のポートの誤りなど）");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("転送が多すぎます");
    case CURLE_BAD_CONTENT_ENCODING:
        return QStringLiteral("本文の圧縮を解けません");
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_WRITE_ERROR:
        return QStringLiteral("本文が大きすぎます");
    default:
        return QStringLiteral("通信の失敗（%1）").arg(static_cast<int>(result));
    }
}

bool AsksToWait(long status) {
    return status == 429 || status == 503;
}

// Failures of a service that answers, which one more try may mend. No connection and a
// time-out are not among them: there nothing answers, and asking again only waits longer.
bool IsTransient(CURLcode result, long status, bool waitAsked) {
    switch (result) {
    case CURLE_OK:
        return status == 500 || status == 502 || status == 504 || (status == 503 && !waitAsked);
    case CURLE_PARTIAL_FILE: // cut short
    case CURLE_GOT_NOTHING:  // closed before any answer
    case CURLE_RECV_ERROR:   // reset
    case CURLE_SEND_ERROR:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<std::chrono::seconds> ParseRetryAfter(const QByteArray& value,
                                                    std::int64_t nowSecondsSinceEpoch) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
        bool ok = false;
        const qlonglong seconds = text.toLongLong(&ok);
        // Too many digits to be a number: as long a wait as can be asked.
        return std::chrono::seconds(ok ? seconds : std::numeric_limits<std::int32_t>::max());
    }
    const time_t date = curl_getdate(text.constData(), nullptr);
    if (date == -1) {
        return std::nullopt;
    }
    return std::chrono::seconds(std::max<std::int64_t>(0, date - nowSecondsSinceEpoch));
}

struct CurlClient::Impl {
    enum class Kind { Page, Picture };

    // One request: its own easy handle on the shared multi handle, which keeps the connections.
    struct Job {
        CURL* easy = nullptr;
        QString url;
        Kind kind = Kind::Page;
        std::optional<std::int64_t> ifModifiedSince;
        QByteArray ifNoneMatch;
        std::int64_t limit = 0;
        bool conditional = false;
        BodySink sink;
        curl_slist* headers = nullptr;
        bool started = false;
        bool inMulti = false;
        bool done = false;
        CURLcode result = CURLE_FAILED_INIT;
        std::function<bool()> abandon; // for a request asked ahead: true gives it up
        bool abandoned = false;

        Job() = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
        ~Job() {
            curl_slist_free_all(headers);
            if (easy != nullptr) {
                curl_easy_cleanup(easy);
            }
        }
    };

    ClientOptions options;
    CURLM* multi = nullptr; // holds the connection cache, so connections stay alive
    TransferStats stats;
    std::function<void()> idle;
    std::chrono::steady_clock::time_point lastIdle;
    bool busy = false;
    Pace pace;
    std::optional<std::chrono::steady_clock::time_point> lastStart;
    // Requests started (or queued) ahead of their turn, in the order they were asked for.
    std::deque<std::unique_ptr<Job>> ahead;
    Job* current = nullptr; // the request a caller waits for

    // The body of the last text fetch, handed to a byte fetch of the same address.
    QString lastTextUrl;
    QByteArray lastTextBody;
    bool hasLastText = false;

    explicit Impl(ClientOptions clientOptions) : options(clientOptions) {
        InitialiseCurlOnce();
        multi = curl_multi_init();
        if (multi != nullptr) {
            curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                              static_cast<long>(pace.connections));
        }
    }

    ~Impl() {
        DropAhead();
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void ForgetLastText() {
        hasLastText = false;
        lastTextUrl.clear();
        lastTextBody.clear();
    }

    // False when the callback threw: the transfer is then given up, the exception goes no further.
    bool RunIdle() {
        if (!idle) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastIdle < kIdleInterval) {
            return true;
        }
        lastIdle = now;
        // A copy, so the callback may replace itself while it runs.
        const std::function<void()> idleNow = idle;
        try {
            idleNow();
        } catch (...) {
            return false;
        }
        return true;
    }

    bool Configure(Job& job, const QByteArray& address, long timeoutMs) {
        CURL* handle = job.easy;
        bool ok = true;
        const auto set = [&ok](CURLcode result) { ok = ok && result == CURLE_OK; };
        set(curl_easy_setopt(handle, CURLOPT_URL, address.constData()));
        set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kWebSchemes));
        set(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kWebSchemes));
        set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L));
        set(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, options.maxRedirects));
        set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
        set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs));
        set(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs));
        if (options.stallTimeoutSeconds > 0) {
            set(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L));
            set(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds));
        }
        set(curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(job.sink.limit)));
        set(curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent));
        set(curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, ""));
        set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteBody));
        set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &job.sink));
        set(curl_easy_setopt(handle, CURLOPT_FILETIME, 1L));
        if (job.headers != nullptr) {
            set(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, job.headers));
        }
        return ok;
    }

    // A request ready to start, or the outcome that keeps it off the wire.
    std::unique_ptr<Job> MakeJob(const QString& url, Kind kind, const Transfer& transfer,
                                 Outcome& refused) {
        refused = Outcome::NotSent;
        const std::optional<QByteArray> address = WebAddress(url);
        if (!address || multi == nullptr) {
            return nullptr;
        }
        auto deadline = kind == Kind::Page ? options.pageDeadline : options.pictureDeadline;
        if (transfer.deadline) {
            deadline = std::min(deadline, *transfer.deadline);
        }
        if (deadline.count() <= 0) {
            refused = Outcome::Abandoned;
            return nullptr;
        }
        auto job = std::make_unique<Job>();
        job->easy = curl_easy_init();
        job->url = url;
        job->kind = kind;
        job->ifModifiedSince = transfer.ifModifiedSince;
        job->ifNoneMatch = transfer.ifNoneMatch;
        job->limit =
            std::min(options.maxBodyBytes, transfer.maxBytes.value_or(options.maxBodyBytes));
        job->sink.limit = job->limit;
        if (transfer.ifModifiedSince) {
            const QByteArray condition =
                QByteArray("If-Modified-Since: ") + HttpDate(*transfer.ifModifiedSince);
            job->headers = curl_slist_append(job->headers, condition.constData());
        }
        // A tag with a line break would smuggle a header of its own.
        const bool tagged =
            !transfer.ifNoneMatch.isEmpty() && !transfer.ifNoneMatch.contains('\r') &&
            !transfer.ifNoneMatch.contains('\n') && !transfer.ifNoneMatch.contains('\0');
        if (tagged) {
            const QByteArray condition = QByteArray("If-None-Match: ") + transfer.ifNoneMatch;
            job->headers = curl_slist_append(job->headers, condition.constData());
        }
        job->conditional = transfer.ifModifiedSince.has_value() || tagged;
        if (job->easy == nullptr ||
            !Configure(*job, *address, static_cast<long>(deadline.count()))) {
            return nullptr;
        }
        return job;
    }

    int InFlight() const {
        int count = current != nullptr && current->inMulti ? 1 : 0;
        for (const auto& job : ahead) {
            count += job->inMulti ? 1 : 0;
        }
        return count;
    }

    // How long until the interval lets the next request start; zero when it may now.
    std::chrono::milliseconds IntervalLeft() const {
        if (!lastStart || pace.interval.count() <= 0) {
            return std::chrono::milliseconds(0);
        }
        // Rounded up: a request never starts a fraction of a millisecond early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *lastStart + pace.interval - std::chrono::steady_clock::now());
        return std::max(left, std::chrono::milliseconds(0));
    }

    bool MayStart() const { return InFlight() < pace.connections && IntervalLeft().count() == 0; }

    bool Start(Job& job) {
        job.started = true;
        if (curl_multi_add_handle(multi, job.easy) != CURLM_OK) {
            job.done = true;
            job.result = CURLE_FAILED_INIT;
            return false;
        }
        job.inMulti = true;
        ++stats.requests;
        lastStart = std::chrono::steady_clock::now();
        return true;
    }

    void Release(Job& job) {
        if (job.inMulti) {
            curl_multi_remove_handle(multi, job.easy);
            job.inMulti = false;
        }
    }

    // Requests asked for ahead start in their order, while slots and the interval allow; the
    // one a caller waits for goes first.
    void StartAhead() {
        if (current != nullptr && !current->started) {
            return;
        }
        for (const auto& job : ahead) {
            if (!MayStart()) {
                return;
            }
            if (!job->started && !GiveUp(*job)) {
                Start(*job);
            }
        }
    }

    // A request asked ahead whose asker no longer wants it is let go: it never starts, or its
    // connection closes now.
    bool GiveUp(Job& job) {
        if (job.abandoned || (!job.done && job.abandon && job.abandon())) {
            Release(job);
            job.started = true;
            job.done = true;
            job.abandoned = true;
        }
        return job.abandoned;
    }

    void GiveUpAhead() {
        for (const auto& job : ahead) {
            GiveUp(*job);
        }
    }

    Job* Owner(CURL* easy) {
        if (current != nullptr && current->easy == easy) {
            return current;
        }
        for (const auto& job : ahead) {
            if (job->easy == easy) {
                return job.get();
            }
        }
        return nullptr;
    }

    // Moves every transfer on and notes the ones that ended; false when the multi handle failed.
    bool Drive() {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            return false;
        }
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            if (Job* job = Owner(message->easy_handle)) {
                job->result = message->data.result;
                job->done = true;
                Release(*job);
            }
        }
        StartAhead();
        return true;
    }

    // Waits for the job, starting it when its turn comes, waking at least every kPollMs for the
    // idle callback and the abandon check. False when given up.
    bool Wait(Job& job, const Transfer& transfer) {
        current = &job;
        bool givenUp = false;
        while (!job.done) {
            if (!job.started && MayStart()) {
                Start(job);
            }
            if (!Drive()) {
                job.result = CURLE_FAILED_INIT;
                job.done = true;
                break;
            }
            if (job.done) {
                break;
            }
            givenUp = !RunIdle() || (transfer.abandon && transfer.abandon());
            GiveUpAhead();
            if (givenUp) {
                break;
            }
            int timeout = kPollMs;
            if (!job.started) {
                timeout = std::clamp(static_cast<int>(IntervalLeft().count()), 1, kPollMs);
            }
            curl_multi_poll(multi, nullptr, 0, timeout, nullptr);
        }
        Release(job);
        current = nullptr;
        if (!givenUp) {
            StartAhead();
        }
        return !givenUp;
    }

    // The request asked ahead for exactly this one.
    std::deque<std::unique_ptr<Job>>::iterator FindAhead(const QString& url, Kind kind,
                                                         const Transfer& transfer) {
        const std::int64_t limit =
            std::min(options.maxBodyBytes, transfer.maxBytes.value_or(options.maxBodyBytes));
        return std::find_if(ahead.begin(), ahead.end(), [&](const std::unique_ptr<Job>& job) {
            return job->url == url && job->kind == kind &&
                   job->ifModifiedSince == transfer.ifModifiedSince &&
                   job->ifNoneMatch == transfer.ifNoneMatch && job->limit == limit;
        });
    }

    std::unique_ptr<Job> TakeAhead(const QString& url, Kind kind, const Transfer& transfer) {
        const auto found = FindAhead(url, kind, transfer);
        if (found == ahead.end()) {
            return nullptr;
        }
        std::unique_ptr<Job> taken = std::move(*found);
        ahead.erase(found);
        if (taken->abandoned) {
            stats.bytesReceived += static_cast<std::uint64_t>(taken->sink.received);
            return nullptr; // asked afresh
        }
        return taken;
    }

    // Queued only: the request the walk asks for next goes out before these.
    void Ahead(const QString& url, Kind kind, const Transfer& transfer) {
        if (const auto found = FindAhead(url, kind, transfer); found != ahead.end()) {
            // One answer serves the one request the walk will make, on its latest asker's terms.
            (*found)->abandon = transfer.abandon;
            return;
        }
        Outcome refused = Outcome::NotSent;
        std::unique_ptr<Job> job = MakeJob(url, kind, transfer, refused);
        if (!job) {
            return;
        }
        job->abandon = transfer.abandon;
        // Pictures come before the pages the walk has not reached, so they start before the
        // probes still waiting for a slot.
        auto place = ahead.end();
        if (kind == Kind::Picture) {
            place =
                std::find_if(ahead.begin(), ahead.end(), [](const std::unique_ptr<Job>& queued) {
                    return queued->kind == Kind::Page && !queued->started;
                });
        }
        ahead.insert(place, std::move(job));
    }

    std::optional<QByteArray> AheadBody(const QString& url) const {
        for (const auto& job : ahead) {
            if (job->kind != Kind::Page || job->url != url || !job->done ||
                job->result != CURLE_OK || job->conditional) {
                continue;
            }
            long status = 0;
            curl_easy_getinfo(job->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status == 200) {
                return job->sink.body;
            }
        }
        return std::nullopt;
    }

    void DropAhead() {
        for (const auto& job : ahead) {
            Release(*job);
            stats.bytesReceived += static_cast<std::uint64_t>(job->sink.received);
        }
        ahead.clear();
    }

    std::optional<std::chrono::seconds> RetryAfter(CURL* handle) {
        curl_header* header = nullptr;
        if (curl_easy_header(handle, "Retry-After", 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
            header == nullptr || header->value == nullptr) {
            return std::nullopt;
        }
        return ParseRetryAfter(QByteArray(header->value), QDateTime::currentSecsSinceEpoch());
    }

    Answer Perform(const QString& url, Kind kind, const Transfer& transfer) {
        Answer answer;
        if (busy) {
            return answer; // called again from inside the idle callback
        }
        std::unique_ptr<Job> job = TakeAhead(url, kind, transfer);
        if (!job) {
            job = MakeJob(url, kind, transfer, answer.outcome);
            if (!job) {
                return answer;
            }
        }
        busy = true;
        lastIdle = std::chrono::steady_clock::now();
        const bool givenUp = !Wait(*job, transfer);
        busy = false;
        stats.bytesReceived += static_cast<std::uint64_t>(job->sink.received);
        if (!job->started) {
            answer.outcome = Outcome::Abandoned;
            return answer;
        }

        CURL* handle = job->easy;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t fileTime = -1;
        curl_easy_getinfo(handle, CURLINFO_FILETIME_T, &fileTime);
        curl_header* entityTag = nullptr;
        if (curl_easy_header(handle, "ETag", 0, CURLH_HEADER, -1, &entityTag) == CURLHE_OK &&
            entityTag != nullptr && entityTag->value != nullptr) {
            answer.entityTag = QByteArray(entityTag->value).trimmed();
        }
        const CURLcode code = job->result;
        answer.outcome = givenUp ? Outcome::Abandoned
                                 : Classify(code, status, job->conditional, job->sink.overLimit);
        if (fileTime >= 0) {
            answer.lastModified = static_cast<std::int64_t>(fileTime);
        }
        if (!givenUp) {
            answer.status = status;
            if (code == CURLE_OK && AsksToWait(status)) {
                answer.asksToWait = true;
                answer.retryAfter = RetryAfter(handle);
            }
            answer.transient = IsTransient(code, status, answer.retryAfter.has_value());
            if (answer.outcome != Outcome::Body && answer.outcome != Outcome::NotModified) {
                answer.cause = job->sink.overLimit ? FailureCause(CURLE_WRITE_ERROR, status)
                                                   : FailureCause(code, status);
            }
        }
        if (answer.outcome == Outcome::Body) {
            answer.body = std::move(job->sink.body);
        } else if (answer.outcome == Outcome::NotModified) {
            ++stats.notModified;
        } else {
            ++stats.failures;
        }
        return answer;
    }

    Answer Download(const QString& url, const QString& folder, const QByteArray& fileName,
                    const Transfer& transfer) {
        // A link under the name is replaced, never followed, so only a real folder refuses. The
        // address itself is checked by Perform.
        if (folder.isEmpty() || !IsFileName(fileName)) {
            return {};
        }
        if (!transfer.targetListed) {
            const QFileInfo target(folder + QLatin1Char('/') + QFile::decodeName(fileName));
            if (!QFileInfo(folder).isDir() || (target.isDir() && !target.isSymLink())) {
                return {};
            }
        }
        Answer answer = Perform(url, Kind::Picture, transfer);
        if (answer.outcome == Outcome::Body && answer.body.isEmpty()) {
            // No picture is empty: keeping such an answer would wipe a good copy.
            answer.outcome = Outcome::Refused;
            answer.cause = QStringLiteral("本文が空です");
            ++stats.failures;
        } else if (answer.outcome == Outcome::Body && transfer.accept &&
                   !transfer.accept(answer.body)) {
            answer.outcome = Outcome::Refused;
            answer.cause = QStringLiteral("求めたものでない本文です");
            ++stats.failures;
        }
        if (answer.outcome == Outcome::Body &&
            !WriteFileAtomically(folder, fileName, answer.body, &answer.writeError,
                                 Durability::Deferred)) {
            answer.outcome = Outcome::NotWritten;
        }
        // The transfers that ended while the file was synced to disk free their slots now.
        if (!busy && answer.outcome != Outcome::NotSent) {
            Drive();
        }
        return answer;
    }
};

CurlClient::CurlClient(ClientOptions options) : m_impl(std::make_unique<Impl>(options)) {}

CurlClient::~CurlClient() = default;

Answer CurlClient::FetchText(const QString& url, const Transfer& transfer) {
    m_impl->ForgetLastText();
    Answer answer = m_impl->Perform(url, Impl::Kind::Page, transfer);
    if (answer.HasBody()) {
        m_impl->lastTextUrl = url;
        m_impl->lastTextBody = answer.body;
        m_impl->hasLastText = true;
    }
    return answer;
}

Answer CurlClient::FetchBytes(const QString& url, const Transfer& transfer) {
    // The byte fetch of a page follows its text fetch; the body just received serves both.
    if (m_impl->hasLastText && m_impl->lastTextUrl == url) {
        Answer answer;
        answer.outcome = Outcome::Body;
        answer.body = std::move(m_impl->lastTextBody);
        m_impl->ForgetLastText();
        return answer;
    }
    m_impl->ForgetLastText();
    return m_impl->Perform(url, Impl::Kind::Page, transfer);
}

Answer CurlClient::DownloadToFile(const QString& url, const QString& folder,
                                  const QByteArray& fileName, const Transfer& transfer) {
    m_impl->ForgetLastText();
    return m_impl->Download(url, folder, fileName, transfer);
}

void CurlClient::SetIdleCallback(std::function<void()> idle) {
    m_impl->idle = std::move(idle);
}

const TransferStats& CurlClient::Stats() const {
    return m_impl->stats;
}

void CurlClient::FetchTextAhead(const QString& url, const Transfer& transfer) {
    m_impl->Ahead(url, Impl::Kind::Page, transfer);
}

void CurlClient::DownloadAhead(const QString& url, const Transfer& transfer) {
    m_impl->Ahead(url, Impl::Kind::Picture, transfer);
}

void CurlClient::DropAhead() {
    m_impl->DropAhead();
}

void CurlClient::Advance() {
    if (!m_impl->busy && m_impl->multi != nullptr) {
        m_impl->Drive();
    }
}

std::optional<QByteArray> CurlClient::AheadBody(const QString& url) const {
    return m_impl->AheadBody(url);
}

void CurlClient::SetPace(Pace pace) {
    pace.connections = std::clamp(pace.connections, kFewestConnections, kMostConnections);
    pace.interval = std::clamp(pace.interval, std::chrono::milliseconds(0), kLongestInterval);
    m_impl->pace = pace;
    curl_multi_setopt(m_impl->multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                      static_cast<long>(pace.connections));
}

} // namespace http
