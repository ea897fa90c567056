/*
 * Drives http::CurlClient against a real HTTP server on the loopback interface and checks what the
 * caller gets, what reached the wire and what is left on disk. The server runs on its own thread
 * and logs requests before routing them, so tests compare the client's counters and outcomes with
 * the log. Its routes misbehave on purpose: they cut, stall, trickle, redirect or outgrow the size
 * limit. The fixture gives each of its tests a new server and a new temporary folder, while the
 * clients are made inside the tests with limits that suit the case. The Retry-After parser is
 * tested on its own against a fixed clock value.
 */
#include "platform/http_client.h"
#include "support/test_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <limits>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kPictureTime = 1068699600; // 2003-11-13 05:00 UTC

// A listing page as the service sends it: Shift-JIS bytes, NULs included, over 2000 bytes.
QByteArray SamplePage() {
    // The NUL sits inside the literal, so the length has to survive; a QByteArray made from a bare
    // char pointer would end there.
    QByteArray page = Raw("<HTML><BODY>\x82\xa0\x82\xa2\xb1\x00\r\n");
    // A row adds 40 bytes, so the page ends between 2500 and 2539 bytes. That is above the
    // 1000-byte cap of kTestOptions, so tests that fetch it use kPageOptions.
    while (page.size() < 2500) {
        page.append("<TR><TD>21\x8e\x9e</TD><TD>\x83\x6a\x83\x85\x81\x5b\x83\x58</TD></TR>\n");
    }
    return page;
}

const QByteArray kPage = SamplePage();
const QByteArray kOther("other page");
const QByteArray kPicture = Raw("GIF89a\x01\x00\x01\x00\x00\xff\x00");

// The body of an answer that carries one.
std::optional<QByteArray> Body(const http::Answer& answer) {
    // An empty page gives an optional that holds an empty array, which differs from nullopt, the
    // result for an answer without a body.
    return answer.HasBody() ? std::optional<QByteArray>(answer.body) : std::nullopt;
}

// A download into the file at path, as the picture cache makes it; true when the file holds the
// picture afterwards.
bool Stored(http::Client& client, const QString& url, const QString& path,
            std::optional<std::int64_t> ifModifiedSince = std::nullopt) {
    // QFileInfo splits the path into folder and last component. A path ending in a slash gives an
    // empty name, which the test of unusable targets relies on.
    const QFileInfo target(path);
    http::Transfer transfer;
    transfer.ifModifiedSince = ifModifiedSince;
    const http::Outcome outcome =
        client.DownloadToFile(url, target.path(), QFile::encodeName(target.fileName()), transfer)
            .outcome;
    // NotModified counts as success because the copy already on disk is the current one.
    return outcome == http::Outcome::Body || outcome == http::Outcome::NotModified;
}

// Converts by length, not up to the first NUL, so the binary bodies arrive whole.
std::string Bytes(const QByteArray& bytes) {
    return bytes.toStdString();
}

std::string HttpDate(std::int64_t seconds) {
    // The C locale keeps day and month names English on any system, and the quotes keep GMT from
    // being read as format letters. kPictureTime becomes "Thu, 13 Nov 2003 05:00:00 GMT".
    return QLocale::c()
        .toString(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC),
                  QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toStdString();
}

// The bitwise, table-free form of the CRC that a gzip trailer carries. Empty input gives 0.
std::uint32_t Crc32(const QByteArray& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
            // polynomial is mixed in only when the bit shifted out was 1.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Lowest byte first: 0x09C4 in two bytes is written as C4 09. The count must not exceed 4, since a
// shift by 32 or more is undefined for this type.
void AppendLittleEndian(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

// A gzip member holding one stored deflate block: valid gzip without needing zlib here.
QByteArray Gzip(const QByteArray& data) {
    QByteArray out = Raw("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff");
    out.append('\x01'); // final block, stored
    const auto length = static_cast<std::uint32_t>(data.size());
    // A stored block has a 16-bit length, so this helper works only for data below 65536 bytes.
    AppendLittleEndian(out, length, 2);
    // The format repeats the length as its one's complement so that a decoder can check it: 2500
    // is 0x09C4, and its complement is 0xF63B.
    AppendLittleEndian(out, ~length & 0xFFFFu, 2);
    out.append(data);
    // The trailer covers the unpacked data: first its CRC, then its length. A decoder that checks
    // them rejects the body if either is wrong or they are swapped.
    AppendLittleEndian(out, Crc32(data), 4);
    AppendLittleEndian(out, length, 4);
    return out;
}

// The inner quotes belong to an entity tag, and the /tagged route compares the whole string with
// them.
constexpr const char* kPageTag = "\"v1-page\"";

// One request as it arrived. A header the client did not send is an empty string here, and tests
// use that to show that it was left out.
struct SeenRequest {
    std::string path;
    // The client's end of the connection: requests with the same port came over the same
    // connection.
    int remotePort = -1;
    std::string userAgent;
    std::string acceptEncoding;
    std::string ifModifiedSince;
    std::string ifNoneMatch;
};

// A loopback server with one route per way an answer can go wrong.
class TestServer {
public:
    TestServer() {
        // Runs before routing, so requests for unknown paths and the later hops of a redirect are
        // logged too, and a request is in the log before its handler starts to stall.
        m_server.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response&) {
                // Handlers run on the server's threads while the test thread reads the log. The
                // lock ends with this function, before a route handler such as /picture takes the
                // same mutex.
                std::lock_guard lock(m_mutex);
                m_seen.push_back({request.path, request.remote_port,
                                  request.get_header_value("User-Agent"),
                                  request.get_header_value("Accept-Encoding"),
                                  request.get_header_value("If-Modified-Since"),
                                  request.get_header_value("If-None-Match")});
                // Unhandled passes the request on to the normal routes; any other value would end
                // it here.
                return httplib::Server::HandlerResponse::Unhandled;
            });
        AddRoutes();
        // Binding comes before the thread starts, so the port is known and fixed by the time a
        // handler or a test builds an address from it.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Returning only when the accept loop runs means that a test's first request, or an early
        // destructor, meets a running server.
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(1ms);
        }
    }

    // The order matters: the flag releases handlers that are still waiting, stop() ends the accept
    // loop, and join() waits for the thread. Without the flag, join() could wait up to 60 seconds
    // for a stalled handler.
    ~TestServer() {
        m_stopping = true; // lets the stalling handler return
        m_server.stop();
        m_thread.join();
    }

    // The thread and the route handlers hold this pointer, so a copy would leave them tied to the
    // original object.
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return m_port; }
    QString Url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromUtf8(path));
    }

    // Returns a copy made under the lock, so the caller can walk through it while further requests
    // are logged.
    std::vector<SeenRequest> Seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::size_t Count() const { return Seen().size(); }

    // Body and time change under one lock, so /picture cannot send the new body with the old date.
    void SetPicture(const QByteArray& body, std::int64_t lastModified) {
        std::lock_guard lock(m_mutex);
        m_pictureBody = body;
        m_pictureTime = lastModified;
    }

private:
    void AddRoutes() {
        // The handler keeps its own copy of the body, because it runs long after this function has
        // returned.
        const auto fixed = [this](const char* path, QByteArray body, const char* type) {
            m_server.Get(path, [body, type](const httplib::Request&, httplib::Response& res) {
                res.set_content(Bytes(body), type);
            });
        };
        fixed("/page", kPage, "text/html"); // text: the server may compress it
        fixed("/other", kOther, "application/octet-stream");
        // This body and the next lie on either side of the 1000-byte cap in kTestOptions: 1000
        // bytes must pass and 1001 must not.
        fixed("/exact", QByteArray(1000, 'x'), "application/octet-stream");
        fixed("/big", QByteArray(1001, 'x'), "application/octet-stream");
        for (const int status : {404, 500, 502, 503, 504}) {
            m_server.Get("/" + std::to_string(status),
                         [status](const httplib::Request&, httplib::Response& res) {
                             res.status = status;
                             // These seven bytes are the 7 that CountsRequestsAndBodyBytes adds to
                             // the page size.
                             res.set_content("no page", "text/plain");
                         });
        }
        const auto askToWait = [this](const char* path, int status, std::string retryAfter) {
            m_server.Get(path,
                         [status, retryAfter](const httplib::Request&, httplib::Response& res) {
                             res.status = status;
                             // "date" is a marker, not a header value: the date is worked out when
                             // the request comes in, so it lies 120 seconds ahead of the answer
                             // rather than of the server's start.
                             res.set_header("Retry-After",
                                            retryAfter == "date"
                                                ? HttpDate(QDateTime::currentSecsSinceEpoch() + 120)
                                                : retryAfter);
                             res.set_content("later", "text/plain");
                         });
        };
        askToWait("/429", 429, "7");
        askToWait("/503-date", 503, "date");
        askToWait("/429-junk", 429, "soon");
        askToWait("/404-wait", 404, "7"); // a wait only counts on 429 and 503
        m_server.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            // The server leaves this content type uncompressed, so the body is encoded once, by
            // Gzip(), and matches the header set by hand.
            res.set_content(Bytes(Gzip(kPage)), "application/octet-stream");
        });
        m_server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            // Announces 900 bytes and delivers 500. Both are below the 1000-byte cap, so the
            // client fails on the missing bytes and not on the size.
            res.set_content_provider(900, "application/octet-stream",
                                     [](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(std::string(500, 'x').data(), 500);
                                         return false; // closes the connection mid-body
                                     });
        });
        m_server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                100, "application/octet-stream", [this](size_t, size_t, httplib::DataSink& sink) {
                    // The time limit keeps the server thread from hanging for good when a client
                    // never gives up. Looking at m_stopping every 10 ms lets the destructor finish
                    // quickly.
                    const auto giveUp = std::chrono::steady_clock::now() + 60s;
                    while (!m_stopping && std::chrono::steady_clock::now() < giveUp) {
                        std::this_thread::sleep_for(10ms);
                    }
                    // A client that waited this long gets a whole body, which fails the test.
                    sink.write(std::string(100, 'x').data(), 100);
                    return true;
                });
        });
        m_server.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 // The offset is the number of bytes sent so far, so
                                                 // blocks go out at 0, 500 and 1000. The third takes
                                                 // the total to 1500, past the 1000-byte cap, with no
                                                 // length announced beforehand.
                                                 if (offset >= 1500) {
                                                     sink.done();
                                                 } else {
                                                     sink.write(std::string(500, 'x').data(), 500);
                                                 }
                                                 return true;
                                             });
        });
        m_server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 // Five bytes with a 60 ms pause before each make a
                                                 // transfer of about 300 ms: long enough for the idle
                                                 // callback to run, with pauses well below the
                                                 // one-second stall limit.
                                                 if (offset >= 5) {
                                                     sink.done();
                                                 } else {
                                                     std::this_thread::sleep_for(60ms);
                                                     sink.write("s", 1);
                                                 }
                                                 return true;
                                             });
        });
        // Bytes keep coming, too slowly to ever finish: only a deadline ends it.
        m_server.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            // At one byte per 50 ms the 1000 bytes would take about 50 seconds, far beyond the
            // deadlines the tests set.
            res.set_content_provider(1000, "application/octet-stream",
                                     [this](size_t, size_t, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(50ms);
                                         // Returning false ends the transfer, both when the server
                                         // shuts down and when the client has gone and the write
                                         // fails.
                                         return !m_stopping && sink.write("t", 1);
                                     });
        });
        // Accepts the request and never answers.
        m_server.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
            // Nothing is sent until the handler returns, so the client does not even get a status
            // line, whereas /stall sends its headers first.
            const auto giveUp = std::chrono::steady_clock::now() + 60s;
            while (!m_stopping && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(10ms);
            }
            res.set_content("late", "text/plain");
        });
        for (const int status : {201, 204, 206}) {
            m_server.Get("/" + std::to_string(status),
                         [status](const httplib::Request&, httplib::Response& res) {
                             res.status = status;
                             // A 204 answer must not carry a body.
                             if (status != 204) {
                                 res.set_content("part of a page", "text/html");
                             }
                         });
        }
        const auto redirect = [this](const char* path, std::string target) {
            m_server.Get(path, [target](const httplib::Request&, httplib::Response& res) {
                res.set_redirect(target);
            });
        };
        redirect("/redirect-file", "file:///etc/passwd");
        redirect("/redirect-ftp", "ftp://127.0.0.1/page");
        // Redirects to itself, so the client's limit of three redirects is what ends it.
        redirect("/loop", "/loop");
        m_server.Get("/redirect-other", [this](const httplib::Request&, httplib::Response& res) {
            // The address is built when the request comes in: while the routes are being added
            // m_port is still -1.
            res.set_redirect(Url("/other").toStdString());
        });
        m_server.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
            // A 200 with no bytes: a text fetch takes it as an empty page, while a download must
            // not put it over a picture.
            res.set_content("", "image/gif");
        });
        m_server.Get("/tagged", [](const httplib::Request& request, httplib::Response& res) {
            res.set_header("ETag", kPageTag);
            // Only the exact tag gives a 304; a missing or altered one gets the full page.
            if (request.get_header_value("If-None-Match") == kPageTag) {
                res.status = 304;
                return;
            }
            res.set_content(Bytes(kPage), "text/html");
        });
        m_server.Get("/picture", [this](const httplib::Request& request, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            const std::string lastModified = HttpDate(m_pictureTime);
            res.set_header("Last-Modified", lastModified);
            // Compares the text of the dates, not their order: only the very date this route sent
            // earlier gives a 304, and any other gets the body.
            if (request.get_header_value("If-Modified-Since") == lastModified) {
                res.status = 304;
                return;
            }
            res.set_content(Bytes(m_pictureBody), "image/gif");
        });
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
    // Atomic because the waiting handlers read it without taking the mutex.
    std::atomic<bool> m_stopping = false;
    // Guards the request log and the picture's body and time. It is mutable so that Seen() can
    // lock it in a const object, and not recursive, so a method that holds it must not call Seen()
    // or Count().
    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
    QByteArray m_pictureBody = kPicture;
    std::int64_t m_pictureTime = kPictureTime;
};

// Small limits so the failure cases end quickly.
constexpr http::ClientOptions kTestOptions{
    .connectTimeoutMs = 2000, .stallTimeoutSeconds = 1, .maxBodyBytes = 1000, .maxRedirects = 3};
// Leaves the body cap and the redirect limit at their defaults, since kPage is larger than the cap
// in kTestOptions.
constexpr http::ClientOptions kPageOptions{.connectTimeoutMs = 2000, .stallTimeoutSeconds = 1};

// Hidden names are listed too, so a temporary file left behind by a download makes the comparison
// fail.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed or short write gives a count other than the size, so a test does not go on with
    // half a file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class HttpClient : public ::testing::Test {
protected:
    TestServer m_server;
    QTemporaryDir m_folder;
};

// The text fetch and the byte fetch of one page share one request; anything in between, or a
// second byte fetch, goes to the wire again.
TEST_F(HttpClient, ByteFetchReusesTheTextFetchOfTheSameAddressOnly) {
    enum class Op { Text, Bytes, Download };
    struct Step {
        Op op;
        const char* path;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // How many requests must reach the server. In "second byte fetch" the text fetch makes
        // one, the first byte fetch uses it up, and the second has to ask again, which gives 2.
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"text then bytes", {{Op::Text, "/page"}, {Op::Bytes, "/page"}}, 1},
        {"bytes alone", {{Op::Bytes, "/page"}}, 1},
        {"second byte fetch", {{Op::Text, "/page"}, {Op::Bytes, "/page"}, {Op::Bytes, "/page"}}, 2},
        {"text of another address between",
         {{Op::Text, "/page"}, {Op::Text, "/other"}, {Op::Bytes, "/page"}},
         3},
        {"bytes of another address between",
         {{Op::Text, "/page"}, {Op::Bytes, "/other"}, {Op::Bytes, "/page"}},
         3},
        {"download between",
         {{Op::Text, "/page"}, {Op::Download, "/picture"}, {Op::Bytes, "/page"}},
         3},
        {"failed text of another address between",
         {{Op::Text, "/page"}, {Op::Text, "/404"}, {Op::Bytes, "/page"}},
         3},
        {"text of another address", {{Op::Text, "/other"}, {Op::Bytes, "/page"}}, 2},
        {"failed text fetch", {{Op::Text, "/404"}, {Op::Bytes, "/404"}}, 2},
    };
    // The expected body for each path. Downloads skip this lookup, so /picture needs no entry; a
    // new text or byte step for another path needs one, or at() throws.
    const std::map<std::string, std::optional<QByteArray>> served = {
        {"/page", kPage}, {"/other", kOther}, {"/404", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server and its log last through all cases while the client is new in each, so only
        // the difference belongs to this case.
        const std::size_t before = m_server.Count();
        http::CurlClient client(kPageOptions);
        for (const Step& step : c.steps) {
            const QString url = m_server.Url(step.path);
            if (step.op == Op::Download) {
                EXPECT_TRUE(Stored(client, url, m_folder.filePath(QStringLiteral("p.gif"))));
                continue;
            }
            const std::optional<QByteArray> body =
                step.op == Op::Text ? Body(client.FetchText(url)) : Body(client.FetchBytes(url));
            EXPECT_EQ(body, served.at(step.path)) << step.path;
        }
        EXPECT_EQ(m_server.Count() - before, c.requests);
        // The client's own counter must agree with the wire: a byte fetch answered from the kept
        // text is not counted as a request.
        EXPECT_EQ(client.Stats().requests, c.requests);
    }
}

TEST_F(HttpClient, CountsRequestsAndBodyBytes) {
    http::CurlClient client(kPageOptions);
    ASSERT_TRUE(Body(client.FetchText(m_server.Url("/page"))));
    ASSERT_TRUE(Body(client.FetchBytes(m_server.Url("/page"))));
    EXPECT_FALSE(Body(client.FetchText(m_server.Url("/500"))));
    EXPECT_EQ(client.Stats().requests, 2u);
    EXPECT_EQ(client.Stats().failures, 1u);
    // The page counts once although it was handed out twice, and the body of the 500 answer counts
    // as well.
    EXPECT_EQ(client.Stats().bytesReceived, static_cast<std::uint64_t>(kPage.size() + 7));
    EXPECT_EQ(client.Stats().notModified, 0u);
}

TEST_F(HttpClient, AnswersThatAreNoPage) {
    const char* const paths[] = {
        "/404",           // not found
        "/500",           // server error
        "/cut",           // connection closed before Content-Length bytes came
        "/stall",         // headers, then nothing
        "/big",           // Content-Length over the cap
        "/big-chunked",   // no length given, body grows over the cap
        "/redirect-file", // redirect out of the web
        "/redirect-ftp",  // redirect to another protocol
        "/loop",          // more redirects than allowed
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        http::CurlClient client(kTestOptions);
        EXPECT_EQ(Body(client.FetchText(m_server.Url(path))), std::nullopt);
        EXPECT_EQ(Body(client.FetchBytes(m_server.Url(path))), std::nullopt);
        // Two requests show that a failed text fetch is not kept for the byte fetch after it. A
        // whole redirect chain counts as one request.
        EXPECT_EQ(client.Stats().requests, 2u);
        EXPECT_EQ(client.Stats().failures, 2u);
    }
    http::CurlClient client(kTestOptions);
    // The cap is inclusive: exactly 1000 bytes still make a page.
    EXPECT_EQ(Body(client.FetchBytes(m_server.Url("/exact"))), QByteArray(1000, 'x'));
}

// Only a 200 is a page; how the others fail says whether the service answered at all, whether
// one more try may mend it, and how long the service asked us to wait.
TEST_F(HttpClient, OutcomesOfAnswersThatAreNoPage) {
    struct Case {
        const char* path;
        http::Outcome outcome;
        // Whether one more try straight away may help.
        bool transient;
        std::optional<std::chrono::seconds> retryAfter;
    };
    // A plain 500, 502, 503 or 504 and a cut body are transient. A 503 that names a wait is not,
    // nor is a 429 even when its Retry-After cannot be read, and nor are the answers that ran out
    // of time.
    const Case cases[] = {
        {"/exact", http::Outcome::Body, false, {}},
        {"/201", http::Outcome::Refused, false, {}},
        {"/204", http::Outcome::Refused, false, {}},
        {"/206", http::Outcome::Refused, false, {}},
        {"/404", http::Outcome::Refused, false, {}},
        {"/404-wait", http::Outcome::Refused, false, {}},
        {"/500", http::Outcome::Refused, true, {}},
        {"/502", http::Outcome::Refused, true, {}},
        {"/503", http::Outcome::Refused, true, {}},
        {"/504", http::Outcome::Refused, true, {}},
        {"/429", http::Outcome::Refused, false, 7s},
        {"/503-date", http::Outcome::Refused, false, 120s},
        {"/429-junk", http::Outcome::Refused, false, {}},
        {"/redirect-file", http::Outcome::Refused, false, {}},
        {"/loop", http::Outcome::Refused, false, {}},
        {"/big", http::Outcome::TooLarge, false, {}},
        {"/big-chunked", http::Outcome::TooLarge, false, {}},
        {"/cut", http::Outcome::Cut, true, {}},
        {"/empty", http::Outcome::Body, false, {}},
        {"/stall", http::Outcome::NoAnswer, false, {}},
        {"/trickle", http::Outcome::NoAnswer, false, {}},
        {"/silent", http::Outcome::NoAnswer, false, {}},
    };
    http::ClientOptions options = kTestOptions;
    // Ends /trickle, whose bytes keep arriving, and comes before the one-second stall limit for
    // /stall and /silent.
    options.pageDeadline = 600ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        http::CurlClient client(options);
        const http::Answer answer = client.FetchText(m_server.Url(c.path));
        EXPECT_EQ(answer.outcome, c.outcome);
        // An empty 200 still has a body; with any other outcome HasBody() must agree with whether
        // bytes were kept.
        EXPECT_EQ(answer.HasBody(), !answer.body.isEmpty() || c.outcome == http::Outcome::Body);
        EXPECT_EQ(answer.transient, c.transient);
        // An assertion that stops the test, because the lines below dereference both optionals.
        ASSERT_EQ(answer.retryAfter.has_value(), c.retryAfter.has_value());
        if (c.retryAfter) {
            // A date is taken against the clock, which may have moved a second on.
            EXPECT_LE(*answer.retryAfter, *c.retryAfter);
            // For /503-date this accepts 118 to 120 seconds, since the server's clock reading and
            // the client's are taken at different moments.
            EXPECT_GE(*answer.retryAfter, *c.retryAfter - 2s);
        }
    }
    http::CurlClient client(kTestOptions);
    EXPECT_EQ(client.FetchText(QStringLiteral("ftp://127.0.0.1/")).outcome, http::Outcome::NotSent);
}

TEST(ParseRetryAfter, SecondsOrAnHttpDate) {
    // Passed in as the current time, so the expected waits do not depend on the real clock.
    constexpr std::int64_t kNow = 1445412480; // Wed, 21 Oct 2015 07:28:00 GMT
    struct Case {
        const char* value;
        // No value means that the header could not be used; that differs from 0s, which allows a
        // request at once.
        std::optional<std::chrono::seconds> wait;
    };
    // Dates become the distance from kNow: 07:30:00 less 07:28:00 is 120 seconds. A number too
    // large for 32 bits is held at the largest value instead of wrapping round, and signs and
    // fractions are turned down.
    const Case cases[] = {
        {"120", 120s},
        {" 5 ", 5s},
        {"0", 0s},
        {"99999999999999999999999", std::chrono::seconds(std::numeric_limits<std::int32_t>::max())},
        {"Wed, 21 Oct 2015 07:30:00 GMT", 120s},
        {"Wednesday, 21-Oct-15 07:28:30 GMT", 30s}, // the obsolete forms still name a date
        {"Wed Oct 21 07:29:00 2015", 60s},
        {"Tue, 20 Oct 2015 07:28:00 GMT", 0s}, // gone by: no wait
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(http::ParseRetryAfter(QByteArray(c.value), kNow), c.wait);
    }
}

// The interval runs from the start of one request to the start of the next, whatever kind
// each is; a stop while the client holds a request back sends nothing.
TEST_F(HttpClient, KeepsTheIntervalBetweenRequestStarts) {
    http::CurlClient client(kPageOptions);
    client.SetPace({.interval = 150ms, .connections = 1});
    std::vector<std::chrono::steady_clock::time_point> starts;
    for (int i = 0; i < 4; ++i) {
        const auto before = std::chrono::steady_clock::now();
        // Text and byte fetches take turns on different addresses, so none can be answered from a
        // kept page and all four go to the wire.
        ASSERT_TRUE(Body(i % 2 == 0 ? client.FetchText(m_server.Url("/other"))
                                    : client.FetchBytes(m_server.Url("/exact"))));
        starts.push_back(before);
    }
    // The first request is not held back; each later one waits out the interval.
    const auto span = std::chrono::steady_clock::now() - starts.front();
    // Four requests have three gaps, so at least 450 ms must pass from the start of the first.
    EXPECT_GE(span, 3 * 150ms);
    const std::size_t before = m_server.Count();
    http::Transfer stop;
    // Says yes at the first question, so the request is given up while the interval still holds it
    // back, and the server's count stays the same.
    stop.abandon = [] { return true; };
    EXPECT_EQ(client.FetchText(m_server.Url("/other"), stop).outcome, http::Outcome::Abandoned);
    EXPECT_EQ(m_server.Count(), before);
    // A pace of none asks for nothing.
    client.SetPace({.interval = 0ms, .connections = 1});
    const auto quick = std::chrono::steady_clock::now();
    ASSERT_TRUE(Body(client.FetchText(m_server.Url("/other"))));
    // The request before this one has only just ended, so an interval still in force would show
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - quick, 150ms);
}

// A picture is bounded by its own deadline and by the caller's, and a 204 or 206 to a
// conditional request is no picture: the stored file stays.
TEST_F(HttpClient, PictureDeadlinesAndStatusesLeaveTheFileAlone) {
    const QString folder = m_folder.path();
    // The file is there beforehand, so the checks below can tell an untouched copy from a replaced
    // one.
    ASSERT_TRUE(WriteAll(m_folder.filePath(QStringLiteral("p.gif")), kPicture));
    http::ClientOptions options = kPageOptions;
    // Ends /trickle after 400 ms; the other two routes answer at once and fail on their status.
    options.pictureDeadline = 400ms;
    http::CurlClient client(options);
    http::Transfer conditional;
    conditional.ifModifiedSince = kPictureTime;
    for (const char* path : {"/trickle", "/204", "/206"}) {
        SCOPED_TRACE(path);
        const http::Answer answer =
            client.DownloadToFile(m_server.Url(path), folder, "p.gif", conditional);
        EXPECT_NE(answer.outcome, http::Outcome::Body);
        // NotModified would be just as wrong as Body, since the caller would then take the stored
        // copy as confirmed.
        EXPECT_NE(answer.outcome, http::Outcome::NotModified);
        EXPECT_EQ(ReadAll(m_folder.filePath(QStringLiteral("p.gif"))), kPicture);
    }
    // The caller's deadline is the tighter one here; with none left nothing is sent.
    http::Transfer late;
    late.deadline = 0ms;
    const std::size_t before = m_server.Count();
    EXPECT_EQ(client.DownloadToFile(m_server.Url("/picture"), folder, "p.gif", late).outcome,
              http::Outcome::Abandoned);
    EXPECT_EQ(m_server.Count(), before);
    http::Transfer small;
    // The picture is longer than four bytes, so the caller's own limit is what turns it down;
    // these options set no cap themselves.
    small.maxBytes = 4;
    EXPECT_EQ(client.DownloadToFile(m_server.Url("/picture"), folder, "p.gif", small).outcome,
              http::Outcome::TooLarge);
    // One name left means that none of the failed downloads kept a temporary file.
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("p.gif")});
}

TEST_F(HttpClient, AbandonGivesUpATransferThatWaits) {
    http::CurlClient client(kPageOptions);
    int asked = 0;
    http::Transfer transfer;
    // Says no four times and yes the fifth. The exact count checked below shows that the client
    // stops asking once it has been told to give up.
    transfer.abandon = [&asked] { return ++asked >= 5; };
    const http::Answer answer = client.FetchText(m_server.Url("/silent"), transfer);
    EXPECT_EQ(answer.outcome, http::Outcome::Abandoned);
    EXPECT_EQ(asked, 5);
    // The client is still good for the next request.
    EXPECT_EQ(Body(client.FetchText(m_server.Url("/other"))), kOther);
}

TEST_F(HttpClient, FollowsRedirectsWithinTheWeb) {
    http::CurlClient client(kTestOptions);
    EXPECT_EQ(Body(client.FetchText(m_server.Url("/redirect-other"))), kOther);
    const std::vector<SeenRequest> seen = m_server.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/redirect-other");
    EXPECT_EQ(seen[1].path, "/other");
    // The server saw two requests, but the client counts the fetch the caller asked for, not the
    // hops.
    EXPECT_EQ(client.Stats().requests, 1u);
}

TEST_F(HttpClient, OtherSchemesNeverReachTheWire) {
    const QString port = QString::number(m_server.Port());
    const QString urls[] = {
        QStringLiteral("ftp://127.0.0.1:") + port + QStringLiteral("/page"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("gopher://127.0.0.1:") + port + QStringLiteral("/page"),
        QStringLiteral("127.0.0.1:") + port + QStringLiteral("/page"), // curl would guess http
        QStringLiteral("http:///page"),
        QString(),
    };
    const QString target = m_folder.filePath(QStringLiteral("picture.gif"));
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        http::CurlClient client(kTestOptions);
        EXPECT_EQ(Body(client.FetchText(url)), std::nullopt);
        EXPECT_EQ(Body(client.FetchBytes(url)), std::nullopt);
        EXPECT_FALSE(Stored(client, url, target));
        // These addresses are turned down before anything is counted, so they show up as neither
        // requests nor traffic.
        EXPECT_EQ(client.Stats().requests, 0u);
    }
    EXPECT_EQ(m_server.Count(), 0u);
    EXPECT_TRUE(Entries(m_folder.path()).isEmpty());
}

TEST(HttpClientUnreachable, RefusedConnectionIsNoPage) {
    // A port that is bound but not listening refuses connections.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), size), 0);
    // The port was left at zero for bind(), so the system chose one, and it has to be read back.
    // The socket stays open to the end so that nothing else can take the port meanwhile.
    ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/page").arg(ntohs(address.sin_port));

    QTemporaryDir folder;
    http::CurlClient client(kTestOptions);
    EXPECT_EQ(Body(client.FetchText(url)), std::nullopt);
    EXPECT_EQ(Body(client.FetchBytes(url)), std::nullopt);
    EXPECT_FALSE(Stored(client, url, folder.filePath(QStringLiteral("picture.gif"))));
    // Unlike a refused scheme, a refused connection was really tried, so all three calls count as
    // failures.
    EXPECT_EQ(client.Stats().failures, 3u);
    // Nothing answers here: one more try would only wait again.
    EXPECT_FALSE(client.FetchText(url).transient);
    EXPECT_TRUE(Entries(folder.path()).isEmpty());
    ::close(socket);
}

TEST_F(HttpClient, KeepsOneConnectionAcrossFetches) {
    http::CurlClient client(kPageOptions);
    EXPECT_TRUE(Body(client.FetchText(m_server.Url("/page"))));
    EXPECT_FALSE(Body(client.FetchText(m_server.Url("/404")))); // an error answer keeps it open too
    EXPECT_TRUE(Body(client.FetchBytes(m_server.Url("/other"))));
    EXPECT_TRUE(
        Stored(client, m_server.Url("/picture"), m_folder.filePath(QStringLiteral("picture.gif"))));
    const std::vector<SeenRequest> seen = m_server.Seen();
    ASSERT_EQ(seen.size(), 4u);
    std::set<int> ports;
    for (const SeenRequest& request : seen) {
        ports.insert(request.remotePort);
    }
    // One client port over four requests means one connection, kept through text, error, byte and
    // download calls alike.
    EXPECT_EQ(ports.size(), 1u);
}

TEST_F(HttpClient, NamesItselfAndAcceptsCompression) {
    http::CurlClient client(kPageOptions);
    // The body comes back unpacked, so callers do not see the encoding.
    EXPECT_EQ(Body(client.FetchBytes(m_server.Url("/gzip"))), kPage);
    const std::vector<SeenRequest> seen = m_server.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].userAgent, "Dravolin/" DRAVOLIN_VERSION);
    EXPECT_NE(seen[0].acceptEncoding.find("gzip"), std::string::npos) << seen[0].acceptEncoding;
}

TEST_F(HttpClient, IdleCallbackRunsDuringTransferAndCannotNestAFetch) {
    http::CurlClient client(kPageOptions);
    int idleCalls = 0;
    // Starts with a value, so nullopt afterwards proves that the callback ran and its fetch was
    // turned down.
    std::optional<QByteArray> nested = QByteArray("not run");
    client.SetIdleCallback([&] {
        // Tries the inner fetch on the first call only; later calls just count.
        if (idleCalls++ == 0) {
            nested = Body(client.FetchText(m_server.Url("/other")));
        }
    });
    EXPECT_EQ(Body(client.FetchBytes(m_server.Url("/slow"))), QByteArray("sssss"));
    EXPECT_GE(idleCalls, 1);
    EXPECT_EQ(nested, std::nullopt);
    // Only the outer request arrived, so the inner one was refused before it was sent.
    EXPECT_EQ(m_server.Count(), 1u);

    // An exception from the callback ends the transfer, not the program.
    client.SetIdleCallback([] { throw std::runtime_error("repaint failed"); });
    EXPECT_EQ(Body(client.FetchBytes(m_server.Url("/slow"))), std::nullopt);
}

// Adds one fixed target in the test's own folder; while no download has succeeded and the test has
// not written it, the file does not exist.
class Download : public HttpClient {
protected:
    QString Target() const { return m_folder.filePath(QStringLiteral("picture.gif")); }
    std::int64_t TargetTime() const {
        return QFileInfo(Target()).lastModified().toSecsSinceEpoch();
    }
};

TEST_F(Download, FreshThenNotModifiedThenReplaced) {
    http::CurlClient client(kPageOptions);
    const QString url = m_server.Url("/picture");
    const QFileInfo target(Target());
    // Returns the whole answer where Stored() gives only a bool, since the time it carries feeds
    // the next conditional request.
    const auto download = [&](std::optional<std::int64_t> since) {
        http::Transfer transfer;
        transfer.ifModifiedSince = since;
        return client.DownloadToFile(url, target.path(), QFile::encodeName(target.fileName()),
                                     transfer);
    };

    const http::Answer fresh = download(std::nullopt);
    ASSERT_EQ(fresh.outcome, http::Outcome::Body);
    EXPECT_EQ(ReadAll(Target()), kPicture);
    EXPECT_EQ(fresh.body, kPicture);
    // Taken from the Last-Modified header; the caller keeps it and sends it back to ask whether
    // the picture has changed.
    EXPECT_EQ(fresh.lastModified, kPictureTime);

    const http::Answer unchanged = download(fresh.lastModified);
    ASSERT_EQ(unchanged.outcome, http::Outcome::NotModified);
    EXPECT_EQ(ReadAll(Target()), kPicture);
    EXPECT_EQ(client.Stats().notModified, 1u);

    const QByteArray newer("GIF89a newer");
    m_server.SetPicture(newer, kPictureTime + 3600);
    // Sends the old time again, which no longer matches the server's date, so the new body comes
    // with a 200 and replaces the file.
    const http::Answer replaced = download(fresh.lastModified);
    ASSERT_EQ(replaced.outcome, http::Outcome::Body);
    EXPECT_EQ(ReadAll(Target()), newer);
    EXPECT_EQ(replaced.lastModified, kPictureTime + 3600);

    const std::vector<SeenRequest> seen = m_server.Seen();
    ASSERT_EQ(seen.size(), 3u);
    // The first download had no time to offer, so the header must be missing.
    EXPECT_EQ(seen[0].ifModifiedSince, "");
    EXPECT_EQ(seen[1].ifModifiedSince, HttpDate(kPictureTime));
    EXPECT_EQ(seen[2].ifModifiedSince, HttpDate(kPictureTime));
    EXPECT_EQ(client.Stats().notModified, 1u);
    EXPECT_EQ(client.Stats().failures, 0u);
    EXPECT_EQ(Entries(m_folder.path()), QStringList{QStringLiteral("picture.gif")});
}

// A page asked again with the tag it came with: 304 says unchanged; a tag that could carry a
// header of its own is never sent.
TEST_F(HttpClient, EntityTagsMakePageRequestsConditional) {
    http::CurlClient client(kPageOptions);
    const QString url = m_server.Url("/tagged");
    const http::Answer first = client.FetchText(url);
    ASSERT_EQ(first.outcome, http::Outcome::Body);
    EXPECT_EQ(first.entityTag, QByteArray(kPageTag));

    http::Transfer again;
    again.ifNoneMatch = first.entityTag;
    const http::Answer second = client.FetchText(url, again);
    EXPECT_EQ(second.outcome, http::Outcome::NotModified);
    EXPECT_TRUE(second.body.isEmpty());
    EXPECT_EQ(client.Stats().notModified, 1u);

    http::Transfer smuggling;
    smuggling.ifNoneMatch = QByteArray(kPageTag) + "\r\nX-Injected: 1";
    // The tag is dropped as a whole and the request goes out without a condition, so the full page
    // comes back. Had only the part before the line break been sent, the server would have
    // answered 304.
    EXPECT_EQ(client.FetchText(url, smuggling).outcome, http::Outcome::Body);
    const std::vector<SeenRequest> seen = m_server.Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].ifNoneMatch, "");
    EXPECT_EQ(seen[1].ifNoneMatch, kPageTag);
    EXPECT_EQ(seen[2].ifNoneMatch, "");
}

TEST_F(Download, FailureLeavesTheTargetAsItWas) {
    const char* const paths[] = {"/404", "/500",           "/cut",  "/stall",
                                 "/big", "/redirect-file", "/empty"};
    const QByteArray earlier("earlier copy");
    for (const bool existed : {false, true}) {
        for (const char* path : paths) {
            SCOPED_TRACE(std::string(path) + (existed ? " over an earlier copy" : " fresh"));
            // All rounds share one folder, so what an earlier one left must go before this one
            // starts.
            QFile::remove(Target());
            if (existed) {
                ASSERT_TRUE(WriteAll(Target(), earlier));
            }
            // A new client for each round lets the failure count below be exactly 1.
            http::CurlClient client(kTestOptions);
            EXPECT_FALSE(Stored(client, m_server.Url(path), Target()));
            EXPECT_EQ(client.Stats().failures, 1u);
            if (existed) {
                EXPECT_EQ(ReadAll(Target()), earlier);
                // The old copy must be intact and alone, so a download may not write into the
                // target before it has succeeded.
                EXPECT_EQ(Entries(m_folder.path()), QStringList{QStringLiteral("picture.gif")});
            } else {
                EXPECT_TRUE(Entries(m_folder.path()).isEmpty());
            }
        }
    }
}

TEST_F(Download, TargetsThatAreNoFileAreRefusedUntouched) {
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("sub")));
    const QString folder = m_folder.path();
    const QString targets[] = {
        folder,                                          // the folder itself
        folder + QStringLiteral("/"),                    // empty local name
        folder + QStringLiteral("/."),                   // "." as local name
        folder + QStringLiteral("/sub/.."),              // ".." as local name
        folder + QStringLiteral("/sub"),                 // a folder of that name
        folder + QStringLiteral("/missing/picture.gif"), // no such folder
        QString(),                                       // no path at all
    };
    http::CurlClient client(kTestOptions);
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_FALSE(Stored(client, m_server.Url("/picture"), target));
    }
    // The target is checked before anything is sent, so a name that cannot be written costs no
    // request.
    EXPECT_EQ(m_server.Count(), 0u);
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("sub")});
    EXPECT_TRUE(Entries(folder + QStringLiteral("/sub")).isEmpty());
}

} // namespace
