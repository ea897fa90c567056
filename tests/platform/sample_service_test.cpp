/*
 * Runs the sample listing service on a local port and sends it real HTTP requests, comparing
 * status, headers and bytes with what the sample functions produce directly. The fixture starts a
 * fresh service for each of its tests; Get fetches an answer that should be complete, while
 * Observe keeps whatever arrived before an answer broke off. Faults and counters live in the
 * running service, so a fault stays until it is switched, and a test that checks counts must know
 * of each request sent since the start or the last ResetCounters. The stop test builds its own
 * services, because it has to end them in the middle of an answer.
 */
#include "core/catalogue.h"
#include "sample_service.h"

#include <QDateTime>
#include <QLocale>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using sample::Fault;

// Pages depend on the service's idea of today, so a fixed day keeps the expected pages the same
// whenever the tests run.
const QDate kToday(2003, 11, 13);
constexpr int kHorizon = 7;
// The digits of the hour follow this text directly, so its length leads to the number, and the
// next occurrence ends the row.
constexpr const char* kHourMark = "<font color=''><small>";

// For vhf, tokyo and 13 November 2003 this gives /vhf/tokyo/2003111324.html?g=1. The 24 belongs to
// the fixed ending and is not taken from the date.
std::string PagePath(const char* band, const char* region, QDate date) {
    return std::string("/") + band + '/' + region + '/' +
           date.toString(QStringLiteral("yyyyMMdd")).toStdString() + "24.html?g=1";
}

// The length is passed along because picture bodies may hold zero bytes, at which a plain C string
// would end.
QByteArray Bytes(const std::string& body) {
    return QByteArray(body.data(), static_cast<qsizetype>(body.size()));
}

// httplib compares header names without regard to case. A missing header and an empty one both
// give an empty string.
std::string HeaderValue(const httplib::Headers& headers, const std::string& key) {
    const auto found = headers.find(key);
    return found == headers.end() ? std::string() : found->second;
}

// What arrived of an answer that may break off half-way.
struct Partial {
    // Stays 0 when no status line arrived, which no real answer can have.
    int status = 0;
    httplib::Headers headers;
    std::string body;
    // Starts as a failure, so that a Partial nobody filled in is not taken for a success.
    httplib::Error error = httplib::Error::Unknown;
};

// GoogleTest builds a new fixture object for each test, so each one starts with its own service,
// with counters at zero and no fault set.
class SampleServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        sample::ServiceOptions options;
        options.today = kToday;
        options.horizonDays = kHorizon;
        m_service = std::make_unique<sample::ListingService>(options);
        ASSERT_TRUE(m_service->Start());
        ASSERT_GT(m_service->Port(), 0);
    }

    // Each call makes a new client and with it a new connection. The one-second limit on reads is
    // what ends the Stall and Silent faults; an answer that trickles has to send its next byte
    // sooner than that.
    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", m_service->Port());
        client.set_read_timeout(std::chrono::seconds(1));
        return client;
    }

    httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) const {
        return Client().Get(path, headers);
    }

    // Stops reading after stopAfter body bytes, so an endless body ends too.
    Partial Observe(const std::string& path, std::size_t stopAfter = 64U * 1024 * 1024) const {
        Partial partial;
        const httplib::Result result = Client().Get(
            path,
            [&partial](const httplib::Response& response) {
                // Saved as soon as the header is in: if the body breaks off later, the Result
                // holds no response to take the status and headers from.
                partial.status = response.status;
                partial.headers = response.headers;
                return true;
            },
            [&partial, stopAfter](const char* data, std::size_t length) {
                partial.body.append(data, length);
                // Returning false makes httplib give up with Error::Canceled. The piece is
                // appended before the size is checked, so the body can end up longer than
                // stopAfter by part of a piece.
                return partial.body.size() < stopAfter;
            });
        partial.error = result.error();
        // The Result is true only for an answer that came to its end. After a failure, the status
        // saved by the header callback stays as it is.
        if (result) {
            partial.status = result->status;
        }
        return partial;
    }

    std::unique_ptr<sample::ListingService> m_service;
};

// Every marker once, in the order the page editor walks them.
TEST_F(SampleServiceTest, ListingPagesCarryTheEditorsMarkersAndHourMarks) {
    struct Case {
        const char* band;
        const char* region;
        int dayOffset;
    };
    // The offsets touch the edges: kHorizon is the last day with a full page, and -1 shows that
    // yesterday still has one.
    const std::vector<Case> cases = {
        {"vhf", "tokyo", 0},    {"uhf_bs", "hokk", 3},    {"bs_digital", "nawa", kHorizon},
        {"radio", "osaka", -1}, {"radio", "kagosima", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.band) + "/" + c.region + " +" + std::to_string(c.dayOffset));
        const QDate date = kToday.addDays(c.dayOffset);
        const httplib::Result result = Get(PagePath(c.band, c.region, date));
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=Shift_JIS");
        const QByteArray page = Bytes(result->body);
        EXPECT_EQ(page, sample::ListingPage(QString::fromLatin1(c.band),
                                            QString::fromLatin1(c.region), date, kToday, kHorizon));
        EXPECT_GE(page.size(), 30 * 1024);
        EXPECT_LE(page.size(), 80 * 1024);

        const qsizetype header = page.indexOf("<!--- HEADER -->");
        const qsizetype navi = page.indexOf("<!--- navi-->");
        const qsizetype link = page.indexOf("<!--- link-->");
        // The search starts at the link marker, because a closing tag further up the page would
        // not count.
        const qsizetype center = page.indexOf("</center>", link);
        // indexOf gives -1 for a missing text. The header has to lie beyond a value of at least
        // -1, so it must have been found, and each later position must be greater still; one
        // missing marker therefore breaks the chain.
        ASSERT_GT(header, page.indexOf("charset=Shift_JIS"));
        ASSERT_LT(header, navi);
        ASSERT_LT(navi, link);
        ASSERT_LT(link, center);
        EXPECT_EQ(page.count("<!--- HEADER -->"), 1);
        EXPECT_EQ(page.count("<!--- navi-->"), 1);
        EXPECT_EQ(page.count("<!--- link-->"), 1);
        EXPECT_EQ(page.left(header).indexOf("src="), -1) << "the kept head must hold no picture";

        // 24 hour marks inside the kept section, 4 .. 23 then 0 .. 3, each digit run ended by <br>.
        std::vector<int> hours;
        // Going on from at + 1 steps past the match just handled; starting at the same place again
        // would loop for ever.
        for (qsizetype at = page.indexOf(kHourMark); at >= 0;
             at = page.indexOf(kHourMark, at + 1)) {
            EXPECT_GT(at, navi);
            EXPECT_LT(at, link);
            const qsizetype digits = at + qsizetype(std::strlen(kHourMark));
            const qsizetype end = page.indexOf("<br>", digits);
            ASSERT_GT(end, digits);
            // An hour has one or two digits, so a <br> further away belongs to something else, and
            // the text up to it would be no number.
            ASSERT_LE(end - digits, 2);
            hours.push_back(page.mid(digits, end - digits).toInt());
        }
        std::vector<int> expected;
        // Broadcast days begin at four: i = 0 gives 4, i = 19 gives 23, i = 20 wraps to 0 and i =
        // 23 gives 3.
        for (int i = 0; i < 24; ++i) {
            expected.push_back((i + 4) % 24);
        }
        EXPECT_EQ(hours, expected);

        // Kept picture references read src='/ntv/img/NAME' and close with an apostrophe.
        const QByteArray section = page.mid(navi, link - navi);
        int pictures = 0;
        for (qsizetype at = section.indexOf("src="); at >= 0;
             at = section.indexOf("src=", at + 1)) {
            // The prefix is 14 characters long, so at + 14 is where the name begins. The closing
            // apostrophe must lie beyond that place, which rules out an empty name.
            EXPECT_EQ(section.mid(at, 14), "src='/ntv/img/");
            EXPECT_GT(section.indexOf('\'', at + 14), at + 14);
            ++pictures;
        }
        // Without this, a page with no pictures would pass the loop unchecked.
        EXPECT_GT(pictures, 0);
        EXPECT_TRUE(page.contains("\x94\xd4\x91\x67\x95\x5c")) << "Shift_JIS text";
    }
}

TEST_F(SampleServiceTest, DatesPastTheHorizonGetAShortPage) {
    // With a horizon of 7, day 8 is the first one past it; 25 is well beyond.
    for (const int dayOffset : {kHorizon + 1, 25}) {
        SCOPED_TRACE(dayOffset);
        const httplib::Result result = Get(PagePath("vhf", "tokyo", kToday.addDays(dayOffset)));
        ASSERT_TRUE(result);
        // The status is the same as for a full page, so a client can tell the two apart only by
        // the size and the absent markers.
        EXPECT_EQ(result->status, 200);
        EXPECT_LT(result->body.size(), 2000U);
        EXPECT_EQ(result->body.find("<!--- HEADER -->"), std::string::npos);
    }
}

TEST_F(SampleServiceTest, PagesAreTheSameEveryTimeAndDifferPerBandRegionAndDate) {
    const std::vector<std::string> paths = {
        PagePath("vhf", "tokyo", kToday),
        PagePath("uhf_bs", "tokyo", kToday),
        PagePath("vhf", "chiba", kToday),
        PagePath("vhf", "tokyo", kToday.addDays(1)),
    };
    std::set<std::string> bodies;
    for (const std::string& path : paths) {
        const httplib::Result first = Get(path);
        const httplib::Result second = Get(path);
        ASSERT_TRUE(first && second) << path;
        // Two separate requests must agree to the byte, so nothing in a page may depend on the
        // clock or on how often it was asked for.
        EXPECT_EQ(first->body, second->body) << path;
        bodies.insert(first->body);
    }
    // The set keeps equal bodies once. Its size matches the number of paths only if the four pages
    // all differ.
    EXPECT_EQ(bodies.size(), paths.size());
}

// The program's own catalogue and addressing reach a page for every band and region.
TEST_F(SampleServiceTest, EveryCatalogueAddressIsServed) {
    const QString base = m_service->BaseUrl();
    ASSERT_TRUE(IsValidListingBase(base));
    // Bands are numbered from 0 and regions from 1, hence the different loop ends.
    for (BandNumber band = 0; band < kBandCount; ++band) {
        for (RegionNumber region = 1; region <= kRegionCount; ++region) {
            const QString url = ListingUrl(base, band, region, kToday) + u"24.html?g=1";
            const std::string path = url.mid(base.size() - 1).toStdString();
            const httplib::Result result = Get(path);
            ASSERT_TRUE(result) << path;
            EXPECT_EQ(result->status, 200) << path;
        }
    }
    EXPECT_EQ(m_service->PageRequests(), std::uint64_t(kBandCount * kRegionCount));
}

TEST_F(SampleServiceTest, UnknownAddressesAreNotFound) {
    // Most of these are one step away from a good address: a misspelt region, an unknown band, the
    // 32nd of November, the ending without its 24, .htm for .html, or something added after the
    // ending. The service must match the whole path, not just its beginning.
    const std::vector<std::string> paths = {
        "/vhf/tokio/2003111324.html?g=1",
        "/uhf/tokyo/2003111324.html?g=1",
        "/vhf/tokyo/2003113224.html?g=1",
        "/vhf/tokyo/20031113.html",
        "/vhf/tokyo/2003111324.htm",
        "/vhf/tokyo/2003111324.html/x",
        "/vhf/tokyo",
        "/",
        "/ntv/img/missing.gif",
        "/ntv/img/new.png",
    };
    for (const std::string& path : paths) {
        const httplib::Result result = Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
    }
    // A refused address counts as a request, but neither as a page nor as a picture.
    EXPECT_EQ(m_service->Requests(), paths.size());
    EXPECT_EQ(m_service->PageRequests(), 0U);
    EXPECT_EQ(m_service->PictureRequests(), 0U);
}

TEST_F(SampleServiceTest, EveryPictureOfAPageIsAGif) {
    const httplib::Result page = Get(PagePath("bs_digital", "kyoto", kToday));
    ASSERT_TRUE(page);
    // A page shows the same picture many times; the set leaves one request for each name, which
    // the count at the end relies on.
    std::set<std::string> names;
    for (std::size_t at = page->body.find("src='/ntv/img/"); at != std::string::npos;
         at = page->body.find("src='/ntv/img/", at + 1)) {
        const std::size_t start = at + 14;
        names.insert(page->body.substr(start, page->body.find('\'', start) - start));
    }
    ASSERT_GE(names.size(), 3U);
    std::set<std::string> pictures;
    for (const std::string& name : names) {
        const httplib::Result result = Get("/ntv/img/" + name);
        ASSERT_TRUE(result) << name;
        ASSERT_EQ(result->status, 200) << name;
        EXPECT_EQ(result->get_header_value("Content-Type"), "image/gif");
        EXPECT_EQ(result->get_header_value("Last-Modified"), sample::kPictureLastModified);
        EXPECT_EQ(result->body.substr(0, 6), "GIF89a") << name;
        // A GIF file ends with the byte 0x3B, the semicolon, so this shows that the picture came
        // to its end.
        EXPECT_EQ(result->body.back(), ';') << name;
        EXPECT_EQ(Bytes(result->body), sample::PictureBytes(QString::fromStdString(name)));
        pictures.insert(result->body);
    }
    // Two names with the same bytes would fall together in the set and make it smaller.
    EXPECT_EQ(pictures.size(), names.size()) << "each name has its own picture";
    EXPECT_EQ(m_service->PictureRequests(), names.size());
}

TEST_F(SampleServiceTest, ConditionalPictureRequestsAnswerNotModified) {
    // An unconditional request comes first, to learn the entity tag that the conditional ones send
    // back.
    const httplib::Result plain = Get("/ntv/img/new.gif");
    ASSERT_TRUE(plain);
    const std::string entityTag = plain->get_header_value("ETag");
    ASSERT_FALSE(entityTag.empty());
    struct Case {
        const char* header;
        std::string value;
        int status;
    };
    // 304 is due when the client's date equals the picture's or is later, and when the tag
    // matches. An earlier date, a date that cannot be read and a foreign tag each get the whole
    // picture.
    const std::vector<Case> cases = {
        {"If-Modified-Since", sample::kPictureLastModified, 304},
        {"If-Modified-Since", "Fri, 14 Nov 2003 09:00:00 GMT", 304},
        {"If-Modified-Since", "Tue, 31 Dec 2002 23:59:59 GMT", 200},
        {"If-Modified-Since", "yesterday", 200},
        {"If-None-Match", entityTag, 304},
        {"If-None-Match", "\"0\"", 200},
    };
    // Takes the plain request above out of the counts.
    m_service->ResetCounters();
    std::uint64_t notModified = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + ": " + c.value);
        const httplib::Result result = Get("/ntv/img/new.gif", {{c.header, c.value}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body.empty(), c.status == 304);
        notModified += c.status == 304 ? 1U : 0U;
    }
    EXPECT_EQ(m_service->NotModifiedAnswers(), notModified);
    // Of the six requests three end in 304, and those three count as picture requests as well.
    EXPECT_EQ(m_service->PictureRequests(), cases.size());
    EXPECT_EQ(m_service->Requests(), cases.size());
}

// Each fault is visible to a client, pictures only when asked, and switching back heals.
TEST_F(SampleServiceTest, FaultsShowAsTheirBrokenAnswers) {
    const std::string page = PagePath("vhf", "tokyo", kToday);
    const std::string picture = "/ntv/img/new.gif";
    // The size of the undamaged page, taken from the generator and not from the service, is the
    // measure for the cut, partial and endless answers.
    const auto pageSize =
        static_cast<std::size_t>(sample::ListingPage(QStringLiteral("vhf"), QStringLiteral("tokyo"),
                                                     kToday, kToday, kHorizon)
                                     .size());
    struct Case {
        Fault fault;
        bool faultPictures;
        bool askPicture;
    };
    std::vector<Case> cases;
    for (const Fault fault : {Fault::CutBody, Fault::Status500, Fault::Stall, Fault::EndlessBody,
                              Fault::RedirectToNonWeb, Fault::Trickle, Fault::Silent,
                              Fault::Partial206, Fault::NoContent204, Fault::EmptyBody}) {
        // Three rounds for each fault: a page, which is always affected; a picture while pictures
        // are spared; and a picture while they are not.
        cases.push_back({fault, false, false});
        cases.push_back({fault, false, true});
        cases.push_back({fault, true, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(c.fault) << " pictures "
                                        << c.faultPictures << " ask picture " << c.askPicture);
        m_service->SetFault(c.fault);
        m_service->SetFaultPictures(c.faultPictures);
        const std::string path = c.askPicture ? picture : page;
        // A trickled answer is left after three bytes, since reading a page one byte at a time
        // would take far too long. The others may run to four pages, enough for a whole answer and
        // still an end to an endless one. A spared picture gets the large limit under Trickle too,
        // because it has to arrive complete.
        const Partial answer = Observe(
            path,
            c.fault == Fault::Trickle && (!c.askPicture || c.faultPictures) ? 3 : 4 * pageSize);
        // std::stoul throws on an empty string. The leading zero turns a missing header into 0 and
        // leaves a real length such as 51200 unchanged.
        const std::size_t declared =
            std::stoul("0" + HeaderValue(answer.headers, "Content-Length"));
        // A spared picture must arrive whole whatever the fault is, so the checks for broken
        // answers do not apply to it.
        if (c.askPicture && !c.faultPictures) {
            EXPECT_EQ(answer.error, httplib::Error::Success);
            EXPECT_EQ(answer.status, 200);
            continue;
        }
        switch (c.fault) {
        case Fault::CutBody:
        case Fault::Stall:
            EXPECT_EQ(answer.status, 200);
            // The header promised more than came. A cut body ends early, and a stalled one runs
            // into the client's read timeout; both leave the client with a part and an error.
            EXPECT_NE(answer.error, httplib::Error::Success);
            EXPECT_GT(answer.body.size(), 0U);
            EXPECT_LT(answer.body.size(), declared);
            break;
        case Fault::Status500:
            EXPECT_EQ(answer.status, 500);
            break;
        case Fault::EndlessBody:
            // The cancelling is done by Observe itself once its limit is reached, so it shows that
            // the body went on far beyond a real page.
            EXPECT_EQ(answer.error, httplib::Error::Canceled);
            EXPECT_GE(answer.body.size(), 4 * pageSize);
            break;
        case Fault::RedirectToNonWeb: {
            // httplib follows redirects only when told to, so the 302 itself is what the test gets
            // to see.
            EXPECT_EQ(answer.status, 302);
            const std::string location = HeaderValue(answer.headers, "Location");
            EXPECT_FALSE(location.empty());
            // rfind with position 0 looks only at the beginning, so the target must not start with
            // http, though the word may occur later in it.
            EXPECT_NE(location.rfind("http", 0), 0U) << location;
            break;
        }
        case Fault::Trickle:
            // Three bytes came, one by one, and the read gave up on none of them.
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.error, httplib::Error::Canceled);
            EXPECT_EQ(answer.body.size(), 3U);
            break;
        case Fault::Silent:
            // No header arrived before the read timeout, so the status keeps its starting value.
            EXPECT_NE(answer.status, 200);
            EXPECT_EQ(answer.error, httplib::Error::Read);
            break;
        case Fault::Partial206:
            // The request asked for no range, and still gets only a piece of the page.
            EXPECT_EQ(answer.status, 206);
            EXPECT_FALSE(HeaderValue(answer.headers, "Content-Range").empty());
            EXPECT_GT(answer.body.size(), 0U);
            EXPECT_LT(answer.body.size(), pageSize);
            break;
        case Fault::NoContent204:
            EXPECT_EQ(answer.status, 204);
            EXPECT_TRUE(answer.body.empty());
            break;
        case Fault::EmptyBody:
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.error, httplib::Error::Success);
            // HeaderValue and the leading zero give 0 both for a length of 0 and for no length at
            // all, so either form passes. Unlike a cut body, this answer ends without an error.
            EXPECT_EQ(declared, 0U);
            EXPECT_TRUE(answer.body.empty());
            break;
        // None of these is in the list above: they replace content and do not break the transfer,
        // or are no fault at all.
        case Fault::SharedPictureName:
        case Fault::NonAsciiPictures:
        case Fault::Redesigned:
        case Fault::Maintenance:
        case Fault::None:
            break;
        }
    }
    // The same running service must give the full page again, so a fault may leave nothing behind.
    m_service->SetFault(Fault::None);
    const httplib::Result healed = Get(page);
    ASSERT_TRUE(healed);
    EXPECT_EQ(healed->body.size(), pageSize);
}

// Pages carry validators and answer a request that names them with 304, until their programmes
// change: then only the hours changed differ, and the old validators no longer match.
TEST_F(SampleServiceTest, PagesAnswerConditionalRequestsAndChangeOnRequest) {
    const std::string path = PagePath("vhf", "tokyo", kToday);
    const httplib::Result first = Get(path);
    ASSERT_TRUE(first);
    const std::string tag = HeaderValue(first->headers, "ETag");
    const std::string modified = HeaderValue(first->headers, "Last-Modified");
    ASSERT_FALSE(tag.empty());
    ASSERT_FALSE(modified.empty());
    struct Case {
        const char* header;
        std::string value;
        int status;
    };
    const std::vector<Case> unchanged = {{"If-None-Match", tag, 304},
                                         {"If-Modified-Since", modified, 304},
                                         {"If-None-Match", "\"other\"", 200}};
    for (const Case& c : unchanged) {
        SCOPED_TRACE(std::string(c.header) + ": " + c.value);
        const httplib::Result again = Get(path, {{c.header, c.value}});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, c.status);
        EXPECT_EQ(again->body.empty(), c.status == 304);
    }

    // The page of a day runs from 4 to 3 o'clock, so hour 2 stands near the end of the same page
    // as hour 21.
    m_service->ChangeProgrammes(kToday, {21, 2});
    // The old tag is sent on purpose: a 304 here would leave a client with outdated programmes.
    const httplib::Result changed = Get(path, {{"If-None-Match", tag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(HeaderValue(changed->headers, "ETag"), tag);
    EXPECT_NE(HeaderValue(changed->headers, "Last-Modified"), modified);
    const QByteArray mark = sample::ChangedTitleMark(1);
    // One mark for each of the two hours, so no other row was changed.
    EXPECT_EQ(Bytes(changed->body).count(mark), 2);
    // Each mark stands in the row of its hour.
    for (const int hour : {21, 2}) {
        // The <br> belongs to the search text: without it, a search for hour 2 would stop at the
        // row of hour 21.
        const QByteArray row = "<font color=''><small>" + QByteArray::number(hour) + "<br>";
        const qsizetype at = Bytes(changed->body).indexOf(row);
        const qsizetype next = Bytes(changed->body).indexOf(kHourMark, at + 1);
        const qsizetype marked = Bytes(changed->body).indexOf(mark, at);
        // The mark is searched for from the start of the row and must come before the next row
        // begins. A negative next means that no row follows, which is so only for the last one.
        EXPECT_TRUE(at >= 0 && marked > at && (next < 0 || marked < next)) << hour;
    }
    // Other dates are as they were.
    const std::string tomorrow = PagePath("vhf", "tokyo", kToday.addDays(1));
    EXPECT_FALSE(Bytes(Get(tomorrow)->body).contains(mark));
}

// The redesign and the maintenance notice answer 200 with over 2000 bytes that the editor's
// markers and hour cells are no part of.
TEST_F(SampleServiceTest, RedesignAndMaintenanceServeOtherLayouts) {
    const std::string path = PagePath("vhf", "tokyo", kToday);
    for (const Fault fault : {Fault::Redesigned, Fault::Maintenance}) {
        SCOPED_TRACE(static_cast<int>(fault));
        m_service->SetFault(fault);
        const httplib::Result answer = Get(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        // The page for a date past the horizon stays under 2000 bytes. These are larger, so size
        // alone does not show that they are no listings.
        EXPECT_GT(answer->body.size(), 2000U);
        for (const char* marker :
             {"<!--- HEADER -->", "<!--- navi-->", "<!--- link-->", kHourMark}) {
            EXPECT_EQ(answer->body.find(marker), std::string::npos) << marker;
        }
        // Pictures are still there.
        EXPECT_EQ(Get("/ntv/img/new.gif")->status, 200);
    }
}

// The page-content faults: pages that show the extra pictures, served under their raw bytes with
// their own dates, and nothing of them while the fault is off.
TEST_F(SampleServiceTest, FaultPicturesShareANameOrCarryNonAsciiBytes) {
    struct Case {
        Fault fault;
        const char* band;
        std::vector<const char*> addresses;
    };
    // The first two cases reach their pictures through different bands, so each band's page is
    // searched for its own picture.
    const Case cases[] = {
        {Fault::SharedPictureName, "vhf", {sample::kSharedPictureA}},
        {Fault::SharedPictureName, "uhf_bs", {sample::kSharedPictureB}},
        {Fault::NonAsciiPictures, "vhf", {sample::kUtf8Picture, sample::kShiftJisPicture}},
    };
    // Filled across the cases and read after the loop, since the two dates to compare come from
    // different pages.
    std::map<std::string, std::string> dates;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        m_service->SetFault(c.fault);
        const httplib::Result page = Get(PagePath(c.band, "tokyo", kToday));
        ASSERT_TRUE(page);
        for (const char* address : c.addresses) {
            // The addresses are relative to /ntv/, so the prefix is added here and again for the
            // request.
            const std::string reference = std::string("src='/ntv/") + address + "'";
            EXPECT_NE(page->body.find(reference), std::string::npos) << address;
            // The request carries the bytes percent-encoded, as a browser sends them.
            const std::string encoded =
                "/ntv/" + QByteArray(address).toPercentEncoding("/.").toStdString();
            // Slashes were left out of the encoding, so the address keeps its folders, while each
            // non-ASCII byte becomes a percent sign and two hex digits.
            const httplib::Result picture = Get(encoded);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->status, 200) << encoded;
            EXPECT_EQ(QByteArray::fromStdString(picture->body), sample::FaultPictureBytes(address));
            dates[address] = picture->get_header_value("Last-Modified");
        }
    }
    // HTTP dates use English names for days and months, and the C locale reads them whatever the
    // system's language is. GMT is matched as plain text and sets no time zone; both dates are
    // read alike, so they can still be compared.
    const auto when = [](const std::string& date) {
        return QLocale::c().toDateTime(QString::fromStdString(date),
                                       QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    };
    // The first picture must be more than 29 days newer than the second, so the date tells the two
    // apart.
    EXPECT_GT(when(dates[sample::kSharedPictureA]),
              when(dates[sample::kSharedPictureB]).addDays(29));
    m_service->SetFault(Fault::None);
    const httplib::Result gone = Get(std::string("/ntv/") + sample::kSharedPictureA);
    ASSERT_TRUE(gone);
    // The address exists only while its fault is on; afterwards it is as unknown as a misspelt
    // one.
    EXPECT_EQ(gone->status, 404);
    EXPECT_EQ(Get(PagePath("vhf", "tokyo", kToday))->body.find("/ntv/a/"), std::string::npos);
}

// A harvest sends hundreds of requests: they all go over the one connection.
TEST_F(SampleServiceTest, KeepsAConnectionForHundredsOfRequests) {
    // One client is used throughout, because the fixture's Get would open a new connection for
    // each request.
    httplib::Client client("127.0.0.1", m_service->Port());
    client.set_keep_alive(true);
    for (int i = 0; i < 150; ++i) {
        const httplib::Result result = client.Get("/ntv/img/new.gif");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
    }
    EXPECT_EQ(m_service->Requests(), 150U);
    // A service that closed the connection after some number of requests would make the client
    // reconnect, and this count would rise.
    EXPECT_EQ(m_service->Connections(), 1U);
}

// A wait asked for goes to the next requests only, then the pages come again.
TEST_F(SampleServiceTest, AsksToWaitForAsManyAnswersAsTold) {
    const std::string page = PagePath("vhf", "tokyo", kToday);
    // The date goes out unchanged as Retry-After, a header that may hold either a date or a number
    // of seconds.
    m_service->AskToWait(2, "Wed, 21 Oct 2015 07:28:00 GMT", 503);
    for (int i = 0; i < 2; ++i) {
        const httplib::Result result = Get(page);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 503);
        EXPECT_EQ(result->get_header_value("Retry-After"), "Wed, 21 Oct 2015 07:28:00 GMT");
    }
    // The third request finds the two waits used up, with no call needed to switch them off.
    EXPECT_EQ(Get(page)->status, 200);
}

// Each flaky address fails its first request in its own way and is answered whole the second
// time; the others are never touched.
TEST_F(SampleServiceTest, FlakyAddressesFailOnceThenAnswer) {
    // Eight days in four bands make 32 addresses, and 40 percent of them is about 13. The limits
    // at the end accept 5 to 23, since the share is only roughly met.
    m_service->SetFlakyPercent(40);
    std::map<sample::FlakyFailure, int> seen;
    int flaky = 0;
    for (int day = 0; day <= kHorizon; ++day) {
        for (const char* band : {"vhf", "uhf_bs", "bs_digital", "radio"}) {
            const std::string path = PagePath(band, "tokyo", kToday.addDays(day));
            // The service goes by the path without its query.
            const std::optional<sample::FlakyFailure> failure =
                m_service->FlakyFailureOf(path.substr(0, path.find('?')));
            // The first request goes through Observe, which keeps the part of a cut answer and its
            // status. The second must be whole, so Get is enough.
            const Partial first = Observe(path);
            const httplib::Result second = Get(path);
            ASSERT_TRUE(second);
            EXPECT_EQ(second->status, 200);
            if (!failure) {
                EXPECT_EQ(first.status, 200);
                // An address that is not flaky must give the same bytes both times, so the first
                // answer was not harmed either.
                EXPECT_EQ(first.body, second->body);
                continue;
            }
            ++flaky;
            ++seen[*failure];
            switch (*failure) {
            case sample::FlakyFailure::CutShort:
                // The whole second answer serves as the measure for the shortened first one.
                EXPECT_LT(first.body.size(), second->body.size());
                break;
            case sample::FlakyFailure::Status500:
                EXPECT_EQ(first.status, 500);
                break;
            case sample::FlakyFailure::Status502:
                EXPECT_EQ(first.status, 502);
                break;
            case sample::FlakyFailure::Status504:
                EXPECT_EQ(first.status, 504);
                break;
            }
        }
    }
    // About the share asked, and every kind of failure among them.
    EXPECT_GT(flaky, 4);
    EXPECT_LT(flaky, 24);
    EXPECT_EQ(seen.size(), 4U);
}

// Each request is logged with its start and the client's end of its connection.
TEST_F(SampleServiceTest, LogsEachRequestsStartAndConnection) {
    // Two requests share this client's connection, and the fixture's Get opens another, which
    // makes three log entries over two connections.
    httplib::Client keptAlive("127.0.0.1", m_service->Port());
    keptAlive.set_keep_alive(true);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(keptAlive.Get("/ntv/img/new.gif"));
    // A 404 is still a complete answer, so the Result is true; unknown addresses are logged like
    // the others.
    ASSERT_TRUE(keptAlive.Get("/nothing-here"));
    ASSERT_TRUE(Get("/ntv/img/new.gif"));
    const std::vector<sample::LoggedRequest> log = m_service->RequestLog();
    ASSERT_EQ(log.size(), 3U);
    EXPECT_EQ(log[0].path, "/ntv/img/new.gif");
    EXPECT_EQ(log[1].path, "/nothing-here");
    EXPECT_EQ(log[0].port, log[1].port);
    EXPECT_NE(log[1].port, log[2].port);
    // The steady clock never runs backwards, so times taken by the test and by the service in one
    // process can be put in order.
    EXPECT_GE(log[0].start, before);
    EXPECT_LE(log[0].start, log[1].start);
    EXPECT_EQ(m_service->Connections(), 2U);
    // Each request waits for its answer before the next is sent, so no two are ever in progress
    // together.
    EXPECT_EQ(m_service->MostAtOnce(), 1U);
    m_service->ResetCounters();
    EXPECT_TRUE(m_service->RequestLog().empty());
}

// A stalled answer or a long latency wait must not hold Stop() up.
TEST(SampleServiceStopTest, StopEndsAnAnswerInProgress) {
    struct Case {
        Fault fault;
        int latencyMs;
    };
    // 600'000 milliseconds are ten minutes, as long as the reader's own timeout. If Stop() did not
    // break off the wait, the test would hang visibly and not pass by luck.
    for (const Case& c : {Case{Fault::Stall, 0}, Case{Fault::None, 600'000}}) {
        SCOPED_TRACE(c.latencyMs);
        sample::ServiceOptions options;
        options.today = kToday;
        options.fault = c.fault;
        options.latencyMs = c.latencyMs;
        sample::ListingService service(options);
        ASSERT_TRUE(service.Start());
        Partial partial;
        // The request blocks until the answer ends, so it needs its own thread. Both threads know
        // partial, but the test looks at it only after join(), which keeps the accesses apart.
        std::thread reader([&] {
            httplib::Client client("127.0.0.1", service.Port());
            client.set_read_timeout(std::chrono::minutes(10));
            const httplib::Result result = client.Get(PagePath("vhf", "tokyo", kToday),
                                                      [&](const char* data, std::size_t length) {
                                                          partial.body.append(data, length);
                                                          return true;
                                                      });
            partial.error = result.error();
            partial.status = result ? result->status : 0;
        });
        // Stop() must meet a request that has already arrived; stopping sooner would only test an
        // idle service.
        while (service.Requests() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        service.Stop();
        // Joining comes after Stop(), because the reader returns only once its answer has been
        // ended.
        reader.join();
        EXPECT_EQ(service.Port(), 0);
        // Either sign will do: the connection broke off, or an answer came with a status other
        // than 200.
        EXPECT_TRUE(partial.error != httplib::Error::Success || partial.status != 200)
            << "the answer must not complete normally";
    }
}

} // namespace

namespace {

// The weather service's two pages, by prefecture code and by area code; nothing else under them.
TEST_F(SampleServiceTest, WeatherPagesByPrefectureAndArea) {
    struct Case {
        const char* path;
        const char* title; // nullptr: not found
    };
    // s1 and s47 are the ends of the accepted numbers, and s0 and s48 lie just outside them. A
    // leading zero, an area name under yoho, an empty name, a name that is no area and the ending
    // .htm are refused as well.
    const Case cases[] = {
        {"/cww/docs/yoho/s13.html", "天気予報 13"},
        {"/cww/docs/yoho/s1.html", "天気予報 1"},
        {"/cww/docs/yoho/s47.html", "天気予報 47"},
        {"/cww/docs/week/kanto.html", "週間天気予報 関東甲信地方"},
        {"/cww/docs/week/nansei.html", "週間天気予報 南西諸島"},
        {"/cww/docs/yoho/s0.html", nullptr},
        {"/cww/docs/yoho/s01.html", nullptr},
        {"/cww/docs/yoho/s48.html", nullptr},
        {"/cww/docs/yoho/kanto.html", nullptr},
        {"/cww/docs/week/.html", nullptr},
        {"/cww/docs/week/tokyo.html", nullptr},
        {"/cww/docs/week/kanto.htm", nullptr},
    };
    std::uint64_t found = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const httplib::Result result = Get(c.path);
        ASSERT_TRUE(result);
        if (c.title == nullptr) {
            EXPECT_EQ(result->status, 404);
            continue;
        }
        ++found;
        ASSERT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/html; charset=UTF-8");
        EXPECT_NE(result->body.find(std::string("<title>") + c.title + "</title>"),
                  std::string::npos);
    }
    // Five of the twelve addresses exist, and only those count as weather requests; the refused
    // ones do not.
    EXPECT_EQ(m_service->WeatherRequests(), found);
    // Weather pages are kept out of the count of listing pages.
    EXPECT_EQ(m_service->PageRequests(), 0U);
}

} // namespace
