#include "platform/http_client.h"

#include "core/atomic_file.h"
#include "core/text.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>
#include <chrono>
#include <curl/curl.h>
#include <exception>

namespace http {

namespace {

constexpr auto kIdleInterval = std::chrono::milliseconds(20);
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

bool IsFileTarget(const QFileInfo& target) {
    const QString name = target.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    // A link under the name is replaced, never followed, so only a real folder refuses.
    return target.isSymLink() || !target.isDir();
}

// Where the body goes while it arrives: memory for pages, a temporary file for pictures.
struct BodySink {
    QByteArray* buffer = nullptr;
    AtomicFile* file = nullptr;
    std::int64_t limit = 0;
    std::int64_t received = 0;
};

size_t WriteBody(char* data, size_t size, size_t count, void* userdata) {
    auto* sink = static_cast<BodySink*>(userdata);
    const size_t bytes = size * count;
    // Any return other than bytes makes curl abort the transfer.
    if (static_cast<std::int64_t>(bytes) > sink->limit - sink->received) {
        return 0;
    }
    try {
        if (sink->file != nullptr) {
            if (!sink->file->Write(data, static_cast<qint64>(bytes))) {
                return 0;
            }
        } else {
            sink->buffer->append(data, static_cast<qsizetype>(bytes));
        }
    } catch (...) {
        return 0;
    }
    sink->received += static_cast<std::int64_t>(bytes);
    return bytes;
}

} // namespace

std::int64_t Cp932Length(const QByteArray& body) {
    std::int64_t length = 0;
    const qsizetype size = body.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (IsCp932LeadByte(static_cast<unsigned char>(body[i]))) {
            ++i; // the trail byte, whatever it is; a lead byte at the very end stands alone
        }
        ++length;
    }
    return length;
}

struct CurlClient::Impl {
    struct Outcome {
        bool complete = false;    // a whole 2xx body arrived
        bool notModified = false; // the conditional request found the cached copy current
        curl_off_t fileTime = -1; // the server's Last-Modified, seconds since the epoch
    };

    ClientOptions options;
    CURL* handle = nullptr;
    TransferStats stats;
    std::function<void()> idle;
    std::chrono::steady_clock::time_point lastIdle;
    bool busy = false;

    // The body of the last text fetch, handed to a byte fetch of the same address.
    QString lastTextUrl;
    QByteArray lastTextBody;
    bool hasLastText = false;

    explicit Impl(ClientOptions clientOptions) : options(clientOptions) {
        InitialiseCurlOnce();
        handle = curl_easy_init();
    }

    ~Impl() {
        if (handle != nullptr) {
            curl_easy_cleanup(handle);
        }
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void ForgetLastText() {
        hasLastText = false;
        lastTextUrl.clear();
        lastTextBody.clear();
    }

    static int OnProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Impl*>(userdata);
        if (!self->idle) {
            return 0;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - self->lastIdle < kIdleInterval) {
            return 0;
        }
        self->lastIdle = now;
        // A copy, so the callback may replace itself while it runs.
        const std::function<void()> idleNow = self->idle;
        try {
            idleNow();
        } catch (...) {
            return 1; // an exception must not cross curl; give the transfer up instead
        }
        return 0;
    }

    bool Configure(const QByteArray& address, BodySink& sink,
                   std::optional<std::int64_t> ifModifiedSince) {
        curl_easy_reset(handle); // keeps the connection cache, so connections stay alive
        bool ok = true;
        const auto set = [&ok](CURLcode result) { ok = ok && result == CURLE_OK; };
        set(curl_easy_setopt(handle, CURLOPT_URL, address.constData()));
        set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kWebSchemes));
        set(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kWebSchemes));
        set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L));
        set(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, options.maxRedirects));
        set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
        set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs));
        if (options.stallTimeoutSeconds > 0) {
            set(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L));
            set(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds));
        }
        set(curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(options.maxBodyBytes)));
        set(curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent));
        set(curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, ""));
        set(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteBody));
        set(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink));
        set(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
        set(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress));
        set(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this));
        set(curl_easy_setopt(handle, CURLOPT_FILETIME, 1L));
        if (ifModifiedSince) {
            set(curl_easy_setopt(handle, CURLOPT_TIMECONDITION,
                                 static_cast<long>(CURL_TIMECOND_IFMODSINCE)));
            set(curl_easy_setopt(handle, CURLOPT_TIMEVALUE_LARGE,
                                 static_cast<curl_off_t>(*ifModifiedSince)));
        }
        return ok;
    }

    Outcome Perform(const QByteArray& address, BodySink& sink,
                    std::optional<std::int64_t> ifModifiedSince = std::nullopt) {
        Outcome outcome;
        if (handle == nullptr || busy) {
            return outcome; // no handle, or called again from inside the idle callback
        }
        busy = true;
        sink.limit = options.maxBodyBytes;
        if (!Configure(address, sink, ifModifiedSince)) {
            busy = false;
            return outcome;
        }
        ++stats.requests;
        lastIdle = std::chrono::steady_clock::now();
        const CURLcode result = curl_easy_perform(handle);
        busy = false;
        stats.bytesReceived += static_cast<std::uint64_t>(sink.received);

        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        long conditionUnmet = 0;
        curl_easy_getinfo(handle, CURLINFO_CONDITION_UNMET, &conditionUnmet);
        curl_easy_getinfo(handle, CURLINFO_FILETIME_T, &outcome.fileTime);

        // A cut-off body (CURLE_PARTIAL_FILE), a stall or the body cap all end up here as errors.
        if (result == CURLE_OK) {
            outcome.complete = status >= 200 && status <= 299;
            outcome.notModified = ifModifiedSince && (status == 304 || conditionUnmet != 0);
        }
        if (!outcome.complete && !outcome.notModified) {
            ++stats.failures;
        }
        return outcome;
    }

    std::optional<QByteArray> Fetch(const QString& url) {
        const std::optional<QByteArray> address = WebAddress(url);
        if (!address) {
            return std::nullopt;
        }
        QByteArray body;
        BodySink sink;
        sink.buffer = &body;
        if (!Perform(*address, sink).complete) {
            return std::nullopt;
        }
        return body;
    }

    bool Download(const QString& url, const QString& path) {
        const std::optional<QByteArray> address = WebAddress(url);
        const QFileInfo target(path);
        if (!address || !IsFileTarget(target)) {
            return false;
        }
        std::optional<std::int64_t> ifModifiedSince;
        // A link under the picture's name is not a cached copy; it is replaced.
        if (target.isFile() && !target.isSymLink()) {
            ifModifiedSince = target.lastModified().toSecsSinceEpoch();
        }

        // The body goes to a temporary file beside the target, which replaces the target only
        // when the whole body arrived; dropping the AtomicFile removes the temporary file.
        AtomicFile file(path);
        if (!file.Open()) {
            return false;
        }
        BodySink sink;
        sink.file = &file;
        const Outcome outcome = Perform(*address, sink, ifModifiedSince);
        if (outcome.notModified) {
            file.Cancel();
            ++stats.notModified;
            return QFileInfo(path).isFile();
        }
        if (!outcome.complete) {
            file.Cancel();
            return false;
        }
        // The next conditional request asks with this time, so it must be the server's.
        std::optional<QDateTime> modified;
        if (outcome.fileTime >= 0) {
            modified = QDateTime::fromSecsSinceEpoch(outcome.fileTime, Qt::UTC);
        }
        return file.Commit(modified);
    }
};

CurlClient::CurlClient(ClientOptions options) : m_impl(std::make_unique<Impl>(options)) {}

CurlClient::~CurlClient() = default;

std::optional<QByteArray> CurlClient::FetchText(const QString& url) {
    m_impl->ForgetLastText();
    std::optional<QByteArray> body = m_impl->Fetch(url);
    if (body) {
        m_impl->lastTextUrl = url;
        m_impl->lastTextBody = *body;
        m_impl->hasLastText = true;
    }
    return body;
}

std::optional<QByteArray> CurlClient::FetchBytes(const QString& url) {
    // The byte fetch of a page follows its text fetch; the body just received serves both.
    if (m_impl->hasLastText && m_impl->lastTextUrl == url) {
        QByteArray body = std::move(m_impl->lastTextBody);
        m_impl->ForgetLastText();
        return body;
    }
    m_impl->ForgetLastText();
    return m_impl->Fetch(url);
}

bool CurlClient::DownloadToFile(const QString& url, const QString& path) {
    m_impl->ForgetLastText();
    return m_impl->Download(url, path);
}

void CurlClient::SetIdleCallback(std::function<void()> idle) {
    m_impl->idle = std::move(idle);
}

const TransferStats& CurlClient::Stats() const {
    return m_impl->stats;
}

} // namespace http
