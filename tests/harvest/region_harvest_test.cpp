#include "core/atomic_file.h"
#include "core/modinifile.h"
#include "core/plain_files.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "harvest/cp932_length.h"
#include "harvest/harvest_summary.h"
#include "harvest/holding_server.h"
#include "harvest/listing_freshness.h"
#include "harvest/page_editor.h"
#include "harvest/page_editor_reference.h"
#include "harvest/raw_reply_server.h"
#include "harvest/region_harvest.h"
#include "platform/http_client.h"
#include "sample_service.h"
#include "support/fixed_clock.h"
#include "support/loopback_server.h"
#include "support/test_helpers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <unistd.h>

namespace {

const QDate kToday(2026, 12, 20);
constexpr RegionNumber kTokyo = 8;

// The start of a page the editor recognises: the section markers and a day's hour cells. The
// section is closed by kDayPageEnd.
std::string DayPageStart() {
    std::string page = "<html><body><!--- HEADER --><!--- navi-->";
    for (int hour = 0; hour < 24; ++hour) {
        page += "<font color=''><small>" + std::to_string(hour) + "<br>";
    }
    return page;
}
constexpr const char* kDayPageEnd = "<!--- link--></center>";

// A fresh program folder, a service, a client and a harvester wired as the window wires them.
class HarvestTest : public ::testing::Test {
protected:
    void SetUp() override { StartService({}); }

    void StartService(sample::ServiceOptions options) {
        ASSERT_TRUE(m_folder.isValid());
        QDir().mkpath(HtmlFolder(Folder()));
        QDir().mkpath(ImageFolder(Folder()));
        options.today = kToday;
        m_service = std::make_unique<sample::ListingService>(options);
        ASSERT_TRUE(m_service->Start());
        ASSERT_EQ(m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"),
                                     m_service->BaseUrl()),
                  1);
    }

    QString Folder() const { return m_folder.path(); }

    RegionHarvester MakeHarvester(http::ClientOptions clientOptions = {}) {
        // The one-at-a-time harvest, whose faults switch on its status lines, unless a test
        // asks for more.
        if (m_ini.ReadIniText(QStringLiteral("Url"), QStringLiteral("connections"), QString())
                .isEmpty()) {
            m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"),
                               QStringLiteral("1"));
        }
        m_http = std::make_unique<http::CurlClient>(clientOptions);
        HarvestEnvironment environment =
            MakeHarvestEnvironment(Folder(), m_ini, *m_http, m_clock, m_stopRequested, m_bandNo);
        environment.pictureTimeAfterStop = m_pictureTimeAfterStop;
        // The pause before a second try is the service's due; here it only slows the tests.
        environment.retryPause = std::chrono::milliseconds(20);
        environment.status = [this](const QString& text) {
            m_statuses.append(text);
            if (m_onStatus) {
                m_onStatus(text);
            }
        };
        environment.yield = [this] {
            ++m_yields;
            if (m_onYield) {
                m_onYield();
            }
        };
        return RegionHarvester(environment);
    }

    QStringList ListingFiles() const {
        return QDir(HtmlFolder(Folder())).entryList(QDir::Files, QDir::Name);
    }

    void SetRefresh(int days) {
        m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("refresh"),
                           QString::number(days));
    }

    void SetCheck3(int value) {
        m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("check3"),
                           QString::number(value));
    }

    QTemporaryDir m_folder;
    modIniFile m_ini{m_folder.path()};
    // The listings' own zone, so the walk's today is kToday whatever the machine keeps.
    FixedClock m_clock{QDateTime(kToday, QTime(21, 30), JapanTimeZone())};
    std::unique_ptr<sample::ListingService> m_service;
    std::unique_ptr<http::CurlClient> m_http;
    std::uint8_t m_stopRequested = 0;
    std::chrono::milliseconds m_pictureTimeAfterStop = http::kPictureDeadline;
    BandNumber m_bandNo = 3;
    int m_yields = 0;
    QStringList m_statuses;
    std::function<void(const QString&)> m_onStatus;
    std::function<void()> m_onYield;
};

TEST_F(HarvestTest, RegionHarvestStoresTheOfferedDatesWithAnchorsAndPictures) {
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);

    const HarvestCounts& counts = harvester.Counts();
    // From yesterday while check1 is 1, as it is by default; the service publishes to today + 7,
    // and two dates without a page end the walk.
    EXPECT_EQ(counts.pagesVisited, 11U * 4U);
    EXPECT_EQ(m_bandNo, 0);
    // The service offers every date up to today + 7; the far dates cost one probe each and no
    // file.
    QStringList expected;
    for (int day = -1; day <= 7; ++day) {
        for (BandNumber band = 0; band < kBandCount; ++band) {
            expected.append(ListingFileName(band, kTokyo, kToday.addDays(day)));
        }
    }
    expected.sort();
    EXPECT_EQ(ListingFiles(), expected);
    EXPECT_EQ(counts.pagesWritten, 36U);
    EXPECT_EQ(counts.pagesWithoutListing, 8U);
    EXPECT_EQ(counts.failedFetches, 0U);
    // One request per page: the byte fetch is served from the probe's body.
    EXPECT_EQ(m_service->PageRequests(), 44U);

    for (const QString& name : expected) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray listing = ReadAll(ListingPath(Folder(), name));
        EXPECT_TRUE(listing.endsWith(QByteArray(kListingTrailer.data())));
        EXPECT_TRUE(listing.contains("<A NAME='L21'>"));
        EXPECT_TRUE(listing.contains("src='../image/"));
        EXPECT_FALSE(listing.contains("<!--- link-->"));
    }
    // Every picture a listing file points at is in image/.
    const QByteArray sample = ReadAll(ListingPath(Folder(), expected.first()));
    qsizetype at = 0;
    int pictures = 0;
    while ((at = sample.indexOf("src='../image/", at)) >= 0) {
        at += 14;
        const QByteArray name = sample.mid(at, sample.indexOf('\'', at) - at);
        EXPECT_TRUE(QFile::exists(ImagePath(Folder(), QString::fromLatin1(name))))
            << name.constData();
        ++pictures;
    }
    EXPECT_GT(pictures, 0);
    EXPECT_GT(counts.picturesStored, 0U);
    EXPECT_EQ(counts.picturesFailed, 0U);

    // Year first under the tests' C.UTF-8 locale too.
    EXPECT_EQ(m_statuses.first(), QStringLiteral(" 2026/12/19の東京\r\nVHF を調査中"));
    EXPECT_TRUE(m_statuses.contains(QStringLiteral(" 2026/12/20の東京\r\nUHF_BS を編集中")));
    EXPECT_GT(m_yields, 0);
}

// Links in html/ and image/ are replaced by what the harvest writes; nothing they point at is
// written, and no dangling link makes a file outside the store.
TEST_F(HarvestTest, LinksInTheStoreAreReplacedNotFollowed) {
    MakeHarvester().HarvestRegion(kTokyo);
    const QString listing = ListingPath(Folder(), ListingFileName(0, kTokyo, kToday));
    const QByteArray page = ReadAll(listing);
    const qsizetype at = page.indexOf("src='../image/") + 14;
    ASSERT_GT(at, 14);
    const QString picture =
        ImagePath(Folder(), QString::fromLatin1(page.mid(at, page.indexOf('\'', at) - at)));
    ASSERT_TRUE(QFileInfo(picture).isFile());

    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString mine = outside.filePath(QStringLiteral("mine.txt"));
    {
        QFile file(mine);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's own");
    }
    ASSERT_TRUE(QFile::remove(listing) && QFile::link(mine, listing));
    ASSERT_TRUE(QFile::remove(picture) &&
                QFile::link(outside.filePath(QStringLiteral("made.gif")), picture));

    SetCheck3(0);
    MakeHarvester().HarvestRegion(kTokyo);
    for (const QString& path : {listing, picture}) {
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    }
    EXPECT_TRUE(ReadAll(listing).endsWith(QByteArray(kListingTrailer.data())));
    EXPECT_EQ(ReadAll(mine), QByteArray("the user's own"));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("mine.txt")});
}

TEST_F(HarvestTest, StoredFilesAreNotFetchedAgainWhileCheck3IsOne) {
    SetRefresh(0); // no near day is asked again
    for (int day = -1; day <= 25; ++day) {
        for (BandNumber band = 0; band < kBandCount; ++band) {
            QFile file(ListingPath(Folder(), ListingFileName(band, kTokyo, kToday.addDays(day))));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);
    EXPECT_EQ(m_service->Requests(), 0U);
    EXPECT_EQ(harvester.Counts().pagesSkippedExisting, 108U);

    // Any other value fetches every offered page again.
    SetCheck3(0);
    RegionHarvester again = MakeHarvester();
    again.HarvestRegion(kTokyo);
    EXPECT_EQ(again.Counts().pagesWritten, 36U);
    EXPECT_GT(ReadAll(ListingPath(Folder(), ListingFileName(0, kTokyo, kToday))).size(), 0);
}

TEST_F(HarvestTest, Check1MovesTheFirstDateOfTheWalk) {
    // Every slot of the longest walk is stored already and none is asked again: the walk visits
    // each and asks nothing, and no run of dates without a page ends it early.
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("refresh"), QStringLiteral("0"));
    for (int day = -15; day <= 25; ++day) {
        for (BandNumber band = 0; band < kBandCount; ++band) {
            QFile file(ListingPath(Folder(), ListingFileName(band, kTokyo, kToday.addDays(day))));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    struct Check1Case {
        const char* stored; // nullptr: no key at all
        const char* firstDate;
        std::uint64_t dates;
    };
    // The absent key first: the settings file has none yet.
    const Check1Case cases[] = {{nullptr, "2026/12/19", 27}, {"1", "2026/12/19", 27},
                                {"0", "2026/12/05", 41},     {"2", "2026/12/05", 41},
                                {"x", "2026/12/05", 41},     {"-1", "2026/12/05", 41}};
    for (const Check1Case& c : cases) {
        SCOPED_TRACE(c.stored == nullptr ? "absent" : c.stored);
        if (c.stored != nullptr) {
            m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("check1"),
                               QString::fromLatin1(c.stored));
        }
        m_statuses.clear();
        RegionHarvester harvester = MakeHarvester();
        harvester.HarvestRegion(kTokyo);
        EXPECT_EQ(m_statuses.first(), QLatin1Char(' ') + QString::fromLatin1(c.firstDate) +
                                          QStringLiteral("の東京\r\nVHF を調査中"));
        EXPECT_EQ(m_statuses.last(), QStringLiteral(" 2027/01/14の東京\r\nRadio を調査中"));
        EXPECT_EQ(harvester.Counts().pagesVisited, c.dates * 4U);
        EXPECT_EQ(harvester.Counts().pagesSkippedExisting, c.dates * 4U);
    }
    EXPECT_EQ(m_service->Requests(), 0U);
}

TEST_F(HarvestTest, StopDuringTheFirstPassFinishesThatPageOnly) {
    m_bandNo = 2;
    m_onYield = [this] { m_stopRequested = 1; };
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);

    const QString first = ListingFileName(0, kTokyo, kToday.addDays(-1));
    EXPECT_EQ(ListingFiles(), QStringList{first});
    EXPECT_TRUE(ReadAll(ListingPath(Folder(), first)).endsWith(QByteArray(kListingTrailer.data())));
    EXPECT_GT(harvester.Counts().picturesStored, 0U);
    EXPECT_EQ(harvester.Counts().pagesVisited, 1U);
    EXPECT_EQ(m_bandNo, 0);

    // HarvestRegions leaves the later regions alone too.
    m_ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(9), QStringLiteral("True"));
    m_stopRequested = 0;
    RegionHarvester regions = MakeHarvester();
    SetCheck3(1);
    regions.HarvestRegions(kTokyo);
    EXPECT_EQ(ListingFiles().size(), 2);
    EXPECT_FALSE(ListingFiles().join(QLatin1Char(',')).contains(QStringLiteral("109")));
}

TEST_F(HarvestTest, RegionsToHarvestTakeExactlyTrueAndTheRegionViewed) {
    m_ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(1), QStringLiteral("True"));
    m_ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(2), QStringLiteral("true"));
    m_ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(3), QStringLiteral("TRUE"));
    m_ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(47), QStringLiteral("True"));
    m_ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(8), QStringLiteral("False"));
    EXPECT_EQ(RegionHarvester::RegionsToHarvest(m_ini, kTokyo),
              (QList<RegionNumber>{1, kTokyo, 47}));
    EXPECT_EQ(RegionHarvester::RegionsToHarvest(m_ini, 47), (QList<RegionNumber>{1, 47}));
    EXPECT_EQ(RegionHarvester::RegionsToHarvest(modIniFile(QStringLiteral("/nonexistent")), 0),
              QList<RegionNumber>{});
}

// Each fault hits today's VHF and UHF_BS pages only; the rest of the walk runs normally.
class HarvestFaultTest : public HarvestTest, public ::testing::WithParamInterface<sample::Fault> {};

TEST_P(HarvestFaultTest, NoPartialFileAndStoredFilesStayAsTheyWere) {
    SetCheck3(0);
    const QString stored = ListingPath(Folder(), ListingFileName(1, kTokyo, kToday));
    const QByteArray before = "<html>an earlier listing</html>";
    {
        QFile file(stored);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    const QString todayText = QLatin1Char(' ') + ShortDate(kToday) + QStringLiteral("の");
    m_onStatus = [this, todayText](const QString& status) {
        const bool faulty =
            status.startsWith(todayText) && (status.contains(QStringLiteral("\nVHF ")) ||
                                             status.contains(QStringLiteral("\nUHF_BS ")));
        m_service->SetFault(faulty ? GetParam() : sample::Fault::None);
    };
    http::ClientOptions options;
    options.stallTimeoutSeconds = 1;
    options.maxBodyBytes = 1024 * 1024;
    options.pageDeadline = std::chrono::milliseconds(500);
    RegionHarvester harvester = MakeHarvester(options);
    harvester.HarvestRegion(kTokyo);

    EXPECT_EQ(ReadAll(stored), before);
    EXPECT_EQ(harvester.Counts().failedFetches, 2U);
    EXPECT_EQ(harvester.Counts().pagesWritten, 34U);
    EXPECT_EQ(harvester.Counts().pagesVisited, 44U);
    for (const QString& name : ListingFiles()) {
        SCOPED_TRACE(name.toStdString());
        if (name != QFileInfo(stored).fileName()) {
            EXPECT_TRUE(
                ReadAll(ListingPath(Folder(), name)).endsWith(QByteArray(kListingTrailer.data())));
            EXPECT_FALSE(name.startsWith(QLatin1Char('1')) && ListingFileDate(name) == kToday);
        }
    }
    // Nothing half-written is left behind under another name.
    EXPECT_EQ(ListingFiles().size(), 35);
}

INSTANTIATE_TEST_SUITE_P(Faults, HarvestFaultTest,
                         ::testing::Values(sample::Fault::CutBody, sample::Fault::Status500,
                                           sample::Fault::Stall, sample::Fault::EndlessBody,
                                           sample::Fault::RedirectToNonWeb, sample::Fault::Trickle,
                                           sample::Fault::Silent, sample::Fault::Partial206,
                                           sample::Fault::NoContent204));

// The pictures in image/, not the cache's own index of where they came from.
QStringList Pictures(const QString& folder) {
    QStringList names = QDir(ImageFolder(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(QString::fromLatin1(kPictureOriginsName));
    names.removeAll(QString::fromLatin1(kListingFreshnessName));
    return names;
}

QByteArray ReadNative(const QString& folder, const QByteArray& name) {
    QFile file;
    const QByteArray path = QFile::encodeName(ImageFolder(folder)) + '/' + name;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return {};
    }
    return file.readAll();
}

TEST_F(HarvestTest, AServiceThatStopsAnsweringIsGivenUpAfterThreeTries) {
    m_service->SetFault(sample::Fault::Silent);
    http::ClientOptions options;
    options.pageDeadline = std::chrono::milliseconds(300);
    RegionHarvester harvester = MakeHarvester(options);
    m_ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(9), QStringLiteral("True"));
    harvester.HarvestRegions(kTokyo);
    EXPECT_EQ(harvester.Ending(), HarvestEnding::ServiceSilent);
    EXPECT_EQ(harvester.EndingMessage(), ServiceSilentMessage(m_service->BaseUrl()));
    EXPECT_EQ(m_service->Requests(), 3U);
    EXPECT_EQ(harvester.Counts().failedFetches, 3U);
    EXPECT_EQ(harvester.Counts().pagesVisited, 3U);
    EXPECT_EQ(m_bandNo, 0);
    EXPECT_TRUE(ListingFiles().isEmpty());
    EXPECT_TRUE(ServiceSilentMessage(m_service->BaseUrl()).contains(m_service->BaseUrl()));
    // and says where a wrong address is put right
    EXPECT_TRUE(ServiceSilentMessage(m_service->BaseUrl()).contains(QStringLiteral("「設定」")));

    // Two silent requests between answers are no dead service.
    m_service->SetFault(sample::Fault::None);
    int probes = 0;
    m_onStatus = [this, &probes](const QString& status) {
        if (status.endsWith(QStringLiteral("を調査中"))) {
            const int probe = probes++;
            m_service->SetFault(probe == 2 || probe > 4 ? sample::Fault::None
                                                        : sample::Fault::Silent);
        }
    };
    RegionHarvester patient = MakeHarvester(options);
    patient.HarvestRegion(kTokyo);
    EXPECT_EQ(patient.Ending(), HarvestEnding::Completed);
    EXPECT_EQ(patient.Counts().pagesVisited, 44U);
}

// Within a harvest each picture address is asked once; the next harvest asks each once more,
// conditionally, and the service's 304 keeps the file.
TEST_F(HarvestTest, PicturesAreAskedOncePerHarvestAndConditionallyAfter) {
    SetRefresh(0); // every page is written again, so each asks for its pictures
    RegionHarvester first = MakeHarvester();
    first.HarvestRegion(kTokyo);
    const QStringList pictures = Pictures(Folder());
    ASSERT_FALSE(pictures.isEmpty());
    EXPECT_EQ(m_service->PictureRequests(), static_cast<std::uint64_t>(pictures.size()));
    EXPECT_EQ(m_service->Requests(), 44U + static_cast<std::uint64_t>(pictures.size()));
    EXPECT_EQ(m_service->NotModifiedAnswers(), 0U);
    EXPECT_EQ(first.Counts().picturesStored, static_cast<std::uint64_t>(pictures.size()));

    // The knowledge lives in image/: a copy of the store elsewhere keeps it.
    QTemporaryDir copy;
    QDir().mkpath(HtmlFolder(copy.path()));
    QDir().mkpath(ImageFolder(copy.path()));
    for (const QString& name : QDir(ImageFolder(Folder())).entryList(QDir::Files | QDir::Hidden)) {
        ASSERT_TRUE(QFile::copy(ImagePath(Folder(), name), ImagePath(copy.path(), name)));
    }
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("check3"), QStringLiteral("0"));
    m_service->ResetCounters();
    m_http = std::make_unique<http::CurlClient>();
    HarvestEnvironment environment =
        MakeHarvestEnvironment(copy.path(), m_ini, *m_http, m_clock, m_stopRequested, m_bandNo);
    RegionHarvester again(environment);
    again.HarvestRegion(kTokyo);
    EXPECT_EQ(m_service->PictureRequests(), static_cast<std::uint64_t>(pictures.size()));
    EXPECT_EQ(m_service->NotModifiedAnswers(), static_cast<std::uint64_t>(pictures.size()));
    EXPECT_EQ(Pictures(copy.path()), pictures);
    EXPECT_EQ(m_service->Connections(), 1U);

    // A picture replaced by other means is no longer known: asked plainly, and restored.
    const QString replaced = ImagePath(copy.path(), pictures.first());
    const QByteArray good = ReadAll(replaced);
    ASSERT_TRUE(QFile::remove(replaced));
    {
        QFile file(replaced);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not the picture");
    }
    m_service->ResetCounters();
    RegionHarvester third(environment);
    third.HarvestRegion(kTokyo);
    EXPECT_EQ(m_service->NotModifiedAnswers(), static_cast<std::uint64_t>(pictures.size() - 1));
    EXPECT_EQ(ReadAll(replaced), good);
}

// /a/x.gif (an hour old) and /b/x.gif (30 days old) share x.gif: b, downloaded later, wins in
// every harvest, and is never refused as unmodified on a's date; with pictures asked ahead, the
// service is asked exactly what it is asked one at a time.
TEST_F(HarvestTest, PicturesSharingANameEndWithTheLaterDownload) {
    m_service->SetFault(sample::Fault::SharedPictureName);
    std::map<int, std::vector<std::uint64_t>> requests; // by connections, one per harvest
    for (const int connections : {1, 4}) {
        SCOPED_TRACE(connections);
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"),
                           QString::number(connections));
        QDir(ImageFolder(Folder())).removeRecursively();
        QDir().mkpath(ImageFolder(Folder()));
        for (int harvest = 0; harvest < 2; ++harvest) {
            SCOPED_TRACE(harvest);
            SetCheck3(0);
            m_service->ResetCounters();
            RegionHarvester harvester = MakeHarvester();
            harvester.HarvestRegion(kTokyo);
            EXPECT_EQ(ReadAll(ImagePath(Folder(), QStringLiteral("x.gif"))),
                      sample::FaultPictureBytes(sample::kSharedPictureB));
            EXPECT_EQ(harvester.Counts().picturesFailed, 0U);
            requests[connections].push_back(m_service->Requests());
        }
    }
    EXPECT_EQ(requests[4], requests[1]);
}

TEST_F(HarvestTest, PictureAddressesAreThePagesBytes) {
    m_service->SetFault(sample::Fault::NonAsciiPictures);
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);
    EXPECT_EQ(harvester.Counts().picturesFailed, 0U);
    const QByteArray listing = ReadAll(ListingPath(Folder(), ListingFileName(0, kTokyo, kToday)));
    for (const char* address : {sample::kUtf8Picture, sample::kShiftJisPicture}) {
        SCOPED_TRACE(address);
        const QByteArray name = QByteArray(address).mid(4); // after "img/"
        const QByteArray reference = QByteArray("src='../image/") + name + "'";
        EXPECT_TRUE(listing.contains(reference));
        EXPECT_EQ(ReadNative(Folder(), name), sample::FaultPictureBytes(address));
        // Names that are no text are beyond QDir: the test clears them itself.
        const QByteArray path = QFile::encodeName(ImageFolder(Folder())) + '/' + name;
        ::unlink(path.constData());
    }
}

// A 204 or 206 to a conditional picture request, or a picture that is not there, never
// replaces the good copy, and is not counted as stored.
TEST_F(HarvestTest, PicturesAreReplacedOnlyByAWholePicture) {
    SetRefresh(0);
    MakeHarvester().HarvestRegion(kTokyo);
    const QStringList pictures = Pictures(Folder());
    const QByteArray before = ReadAll(ImagePath(Folder(), pictures.first()));
    SetCheck3(0);
    for (const sample::Fault fault :
         {sample::Fault::NoContent204, sample::Fault::Partial206, sample::Fault::Status500}) {
        SCOPED_TRACE(static_cast<int>(fault));
        m_service->SetPictureFault(fault);
        RegionHarvester harvester = MakeHarvester();
        harvester.HarvestRegion(kTokyo);
        EXPECT_EQ(harvester.Counts().picturesStored, 0U);
        EXPECT_EQ(harvester.Counts().picturesFailed, static_cast<std::uint64_t>(pictures.size()));
        EXPECT_EQ(Pictures(Folder()), pictures);
        EXPECT_EQ(ReadAll(ImagePath(Folder(), pictures.first())), before);
    }
}

// A stop while only probes run gives the probe in hand up; a stop while a page is edited keeps
// the page but gives its pictures only the time that is left.
TEST_F(HarvestTest, AStopGivesUpWhatIsNotInHand) {
    m_service->SetFault(sample::Fault::Silent);
    RegionHarvester probing = MakeHarvester();
    int idle = 0;
    m_http->SetIdleCallback([this, &idle] {
        // The person's click, seen while the probe waits at the service: on a slow machine the
        // request may not have reached it by the third idle turn.
        if (++idle >= 3 && m_service->Requests() >= 1) {
            m_stopRequested = 1;
        }
    });
    probing.HarvestRegions(kTokyo);
    EXPECT_EQ(m_service->Requests(), 1U);
    EXPECT_EQ(probing.Counts().failedFetches, 0U);
    EXPECT_EQ(probing.Ending(), HarvestEnding::Stopped);
    EXPECT_TRUE(ListingFiles().isEmpty());

    m_service->SetFault(sample::Fault::None);
    m_stopRequested = 0;
    m_pictureTimeAfterStop = std::chrono::milliseconds(0);
    m_onYield = [this] { m_stopRequested = 1; };
    RegionHarvester editing = MakeHarvester();
    editing.HarvestRegion(kTokyo);
    EXPECT_EQ(ListingFiles().size(), 1);
    EXPECT_EQ(editing.Counts().picturesStored, 0U);
    EXPECT_GT(editing.Counts().picturesSkipped, 0U);
    EXPECT_TRUE(Pictures(Folder()).isEmpty());
}

// With every transfer in flight at a service that takes longer to answer than any test waits, a
// stop ends the harvest at once and closes every connection, the ones started ahead too, while
// the client that opened them lives on (as the window's does); nothing is asked after it.
TEST_F(HarvestTest, AStopClosesEveryTransferInFlight) {
    HoldingServer server;
    ASSERT_EQ(
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), server.BaseUrl()), 1);
    m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"), QStringLiteral("4"));
    RegionHarvester harvester = MakeHarvester();
    int requestsAtStop = 0;
    int yieldsAfterStop = 0;
    m_http->SetIdleCallback([&] {
        if (m_stopRequested != 0) {
            ++yieldsAfterStop;
        }
        if (m_stopRequested == 0 && server.Requests() >= 4) {
            requestsAtStop = server.Requests();
            m_stopRequested = 1; // the person's click, while four requests wait for answers
        }
    });
    harvester.HarvestRegion(kTokyo);
    ASSERT_EQ(m_stopRequested, 1);
    EXPECT_EQ(harvester.Ending(), HarvestEnding::Stopped);
    // The service would have held the harvest for as long as the test ran: the harvest waits for
    // nothing after the stop, the client never yields again.
    EXPECT_EQ(yieldsAfterStop, 0);
    for (int i = 0; i < 200 && server.Open() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.Accepted(), 4);
    EXPECT_EQ(server.Open(), 0);
    EXPECT_EQ(server.Requests(), requestsAtStop);
    EXPECT_EQ(harvester.Counts().failedFetches, 0U);
    EXPECT_TRUE(ListingFiles().isEmpty());
}

// At most 500 distinct pictures per page and 4 MiB per picture; the rest is skipped, counted.
TEST_F(HarvestTest, APageGetsBoundedPictures) {
    LoopbackServer server;
    ASSERT_EQ(
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), server.BaseUrl()), 1);
    std::string page = DayPageStart();
    for (int i = 0; i < 600; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.gif", i);
        page += std::string("<img src='/ntv/img/") + name + "'>";
        server.Serve(std::string("/ntv/img/") + name, "GIF89a");
    }
    page += kDayPageEnd;
    server.Serve("/ntv/img/p000.gif", std::string(kMaxPictureBytes + 1, 'x'));
    server.Serve("/" + BandCodes(0).toStdString() + "/tokyo/" +
                     kToday.toString(QStringLiteral("yyyyMMdd")).toStdString() + "24.html",
                 page);
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);
    EXPECT_EQ(harvester.Counts().pagesWritten, 1U);
    EXPECT_EQ(harvester.Counts().picturesStored, 499U);
    // The hundred past the page's bound are skipped; the one over the size bound failed.
    EXPECT_EQ(harvester.Counts().picturesSkipped, 100U);
    EXPECT_EQ(harvester.Counts().picturesFailed, 1U);
    EXPECT_EQ(Pictures(Folder()).size(), 499);
    EXPECT_FALSE(QFile::exists(ImagePath(Folder(), QStringLiteral("p000.gif"))));
    EXPECT_FALSE(QFile::exists(ImagePath(Folder(), QStringLiteral("p500.gif"))));
}

// A listing that cannot be written is counted with its path and the reason.
TEST_F(HarvestTest, FailedWritesAreCountedWithTheFirstPathAndReason) {
    ASSERT_TRUE(QDir(HtmlFolder(Folder())).removeRecursively());
    QFile plain(HtmlFolder(Folder()));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);
    const HarvestCounts& counts = harvester.Counts();
    EXPECT_EQ(counts.pagesWritten, 0U);
    EXPECT_EQ(counts.failedWrites.count, 36U); // yesterday .. today + 7, four bands
    EXPECT_EQ(counts.failedWrites.firstPath,
              ListingPath(Folder(), ListingFileName(0, kTokyo, kToday.addDays(-1))));
    EXPECT_FALSE(counts.failedWrites.firstReason.isEmpty());
}

// A listing page of the given length in characters, made of double-byte characters.
std::string PageOfCharacters(int characters) {
    std::string page = DayPageStart() + kDayPageEnd;
    while (static_cast<int>(Cp932Length(QByteArray::fromStdString(page))) + 1 < characters) {
        page += "\x83\x65"; // one katakana character, two bytes
    }
    if (static_cast<int>(Cp932Length(QByteArray::fromStdString(page))) < characters) {
        page += 'x';
    }
    return page;
}

TEST_F(HarvestTest, ThresholdCountsCharactersNotBytes) {
    LoopbackServer server;
    ASSERT_EQ(
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), server.BaseUrl()), 1);
    const auto path = [](BandNumber band) {
        return "/" + BandCodes(band).toStdString() + "/tokyo/" +
               kToday.toString(QStringLiteral("yyyyMMdd")).toStdString() + "24.html";
    };
    // 1,999 characters take far more than 2,000 bytes: only a count of bytes would keep it.
    ASSERT_GT(PageOfCharacters(1999).size(), 3000U);
    server.Serve(path(0), PageOfCharacters(1999));
    server.Serve(path(1), PageOfCharacters(2000));
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);
    EXPECT_EQ(ListingFiles(), QStringList{ListingFileName(1, kTokyo, kToday)});
}

// A service that keeps no past days: the empty dates before today never end the walk, whether
// older days are skipped or taken.
class NoPastDaysTest : public HarvestTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoPastDaysTest, StoresTodayUpToTheHorizon) {
    m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("check1"),
                       QString::number(GetParam()));
    LoopbackServer server;
    ASSERT_EQ(
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), server.BaseUrl()), 1);
    QStringList expected;
    for (int day = 0; day <= 2; ++day) {
        const QDate date = kToday.addDays(day);
        server.Serve("/" + BandCodes(0).toStdString() + "/tokyo/" +
                         date.toString(QStringLiteral("yyyyMMdd")).toStdString() + "24.html",
                     PageOfCharacters(2500));
        expected.append(ListingFileName(0, kTokyo, date));
    }
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);
    EXPECT_EQ(ListingFiles(), expected);
    EXPECT_EQ(harvester.Counts().pagesWritten, 3U);
    // Past today + 2, two empty dates end the walk.
    const std::uint64_t daysBack = GetParam() == 1 ? 1 : 15;
    EXPECT_EQ(harvester.Counts().pagesVisited, (daysBack + 5) * kBandCount);
}

INSTANTIATE_TEST_SUITE_P(Check1, NoPastDaysTest, ::testing::Values(0, 1));

// Every listing file with its bytes and modification time, for "nothing was touched".
QMap<QString, QPair<QByteArray, QDateTime>> StoreState(const QString& folder) {
    QMap<QString, QPair<QByteArray, QDateTime>> state;
    for (const QString& name : QDir(HtmlFolder(folder)).entryList(QDir::Files | QDir::Hidden)) {
        const QString path = ListingPath(folder, name);
        state.insert(name, {ReadAll(path), QFileInfo(path).lastModified()});
    }
    return state;
}

// Sets every listing file's modification time back a day, so that a rewrite shows.
void AgeListings(const QString& folder) {
    for (const QString& name : QDir(HtmlFolder(folder)).entryList(QDir::Files)) {
        QFile file(ListingPath(folder, name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                     QFileDevice::FileModificationTime));
    }
}

class LayoutGuardTest : public HarvestTest, public ::testing::WithParamInterface<sample::Fault> {};

// A redesigned site or a maintenance notice stores nothing: the stored files stay as they were,
// and after three such pages the harvest ends saying what was missing.
TEST_P(LayoutGuardTest, PagesInAnUnknownLayoutAreNotStored) {
    MakeHarvester().HarvestRegion(kTokyo);
    AgeListings(Folder());
    const auto before = StoreState(Folder());
    ASSERT_EQ(before.size(), 36);
    SetCheck3(0);
    m_service->SetFault(GetParam());
    m_service->ResetCounters();
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegions(kTokyo);

    EXPECT_EQ(StoreState(Folder()), before);
    EXPECT_EQ(harvester.Ending(), HarvestEnding::LayoutUnknown);
    EXPECT_EQ(harvester.Counts().pagesLayoutUnknown, 3U);
    EXPECT_EQ(harvester.Counts().pagesWritten, 0U);
    EXPECT_EQ(m_service->PageRequests(), 3U);
    EXPECT_EQ(m_service->PictureRequests(), 0U);
    EXPECT_EQ(m_statuses.filter(QStringLiteral("形式不明")).size(), 3);
    const QString message = harvester.EndingMessage();
    EXPECT_TRUE(message.contains(m_service->BaseUrl())) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("<!--- HEADER -->"))) << message.toStdString();
    EXPECT_EQ(HarvestExitCode(harvester.Ending(), harvester.Counts()), 7);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutGuardTest,
                         ::testing::Values(sample::Fault::Redesigned, sample::Fault::Maintenance));

// Pages whose markers stand otherwise than on the service's own, each with a day of hours: the
// editor's rules say what each keeps, and the harvest stores exactly that.
struct MarkerCase {
    const char* name;
    std::string page;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.name;
}

std::string DayOfHours(const char* mark = "<font color=''><small>") {
    std::string hours;
    for (int hour = 0; hour < 24; ++hour) {
        hours += std::string("<tr><td>") + mark + std::to_string((hour + 4) % 24) + "<br></td>" +
                 "<td><img src='/ntv/img/h" + std::to_string(hour) + ".gif'></td></tr>";
    }
    return hours;
}

// A head long enough that no page here is a short "no listing" page.
const std::string kLongHead = "<html><head><title>" + std::string(2100, 't') + "</title></head>";

class MarkerEdgeTest : public HarvestTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerEdgeTest, StoresWhatTheEditorMakesOfIt) {
    LoopbackServer server;
    ASSERT_EQ(
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), server.BaseUrl()), 1);
    const QByteArray page = QByteArray::fromStdString(GetParam().page);
    server.Serve("/" + BandCodes(0).toStdString() + "/tokyo/" +
                     kToday.toString(QStringLiteral("yyyyMMdd")).toStdString() + "24.html",
                 GetParam().page);
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);

    QStringList pictures;
    const QByteArray expected =
        page_editor_reference::NaiveAnchorHoursAndPictures(
            page_editor_reference::NaiveKeepListingSection(page), pictures) +
        QByteArray(kListingTrailer.data(), static_cast<qsizetype>(kListingTrailer.size()));
    EXPECT_EQ(harvester.Counts().pagesLayoutUnknown, 0U);
    EXPECT_EQ(harvester.Counts().pagesWritten, 1U);
    EXPECT_EQ(ReadAll(ListingPath(Folder(), ListingFileName(0, kTokyo, kToday))), expected);
    EXPECT_EQ(harvester.Ending(), HarvestEnding::Completed);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, MarkerEdgeTest,
    ::testing::Values(
        MarkerCase{"NoHeader", kLongHead + "<body>" + DayOfHours() + "</body></html>"},
        MarkerCase{"NeitherHeaderNorNavi",
                   kLongHead + DayOfHours() + "<!--- link--><a href='x'>x</a></center>"},
        MarkerCase{"NoLink", kLongHead + "<!--- HEADER --><!--- navi-->" + DayOfHours() +
                                 "<p>footer</p></center></html>"},
        MarkerCase{"CutShortAfterItsHours", kLongHead + "<!--- HEADER --><!--- navi-->" +
                                                DayOfHours() + "<tr><td><img src='/ntv/img/la"},
        MarkerCase{"MarkersInOtherCase", kLongHead + "<!--- Header --><!--- NAVI-->" +
                                             DayOfHours("<FONT COLOR=''><SMALL>") +
                                             "<IMG SRC='/ntv/img/up.gif'><!--- LINK--></CENTER>"},
        MarkerCase{"ZeroBytesAndOddHours", kLongHead + "<!--- HEADER --><!--- navi-->" +
                                               std::string("a\0b", 4) + DayOfHours() +
                                               "<font color=''><small>4 x<!--- link--></center>"}),
    RowName());

// Two unknown pages between good ones are no redesign: the run starts again at a good page.
TEST_F(HarvestTest, UnknownPagesEndTheHarvestOnlyThreeInARow) {
    // The dates offered come first in the walk, so probe n is listing page n.
    int probes = 0;
    m_onStatus = [this, &probes](const QString& status) {
        if (status.endsWith(QStringLiteral("を調査中"))) {
            const int page = probes++;
            m_service->SetFault(page == 0 || page == 1 || page == 3 || page == 4
                                    ? sample::Fault::Redesigned
                                    : sample::Fault::None);
        }
    };
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);
    EXPECT_EQ(harvester.Ending(), HarvestEnding::Completed);
    EXPECT_EQ(harvester.Counts().pagesVisited, 44U);
    EXPECT_EQ(harvester.Counts().pagesLayoutUnknown, 4U);
    EXPECT_EQ(harvester.Counts().pagesWritten, 32U);
}

// What an answer that is cut, empty or endless comes to: the right diagnosis, the old copy kept.
TEST_F(HarvestTest, CutAndEmptyPicturesAreFailedFetchesNotASilentService) {
    SetRefresh(0);
    MakeHarvester().HarvestRegion(kTokyo);
    const QStringList pictures = Pictures(Folder());
    ASSERT_FALSE(pictures.isEmpty());
    const QByteArray before = ReadAll(ImagePath(Folder(), pictures.first()));
    SetCheck3(0);
    for (const sample::Fault fault : {sample::Fault::CutBody, sample::Fault::EmptyBody}) {
        SCOPED_TRACE(static_cast<int>(fault));
        m_service->SetPictureFault(fault);
        // Conditional requests would be answered 304 before the fault could show.
        ASSERT_TRUE(QFile::remove(ImagePath(Folder(), QString::fromLatin1(kPictureOriginsName))) ||
                    fault != sample::Fault::CutBody);
        RegionHarvester harvester = MakeHarvester();
        harvester.HarvestRegion(kTokyo);
        EXPECT_EQ(harvester.Ending(), HarvestEnding::Completed);
        EXPECT_EQ(harvester.Counts().pagesWritten, 36U);
        EXPECT_EQ(harvester.Counts().picturesStored, 0U);
        EXPECT_GE(harvester.Counts().picturesFailed, static_cast<std::uint64_t>(pictures.size()));
        EXPECT_EQ(Pictures(Folder()), pictures);
        EXPECT_EQ(ReadAll(ImagePath(Folder(), pictures.first())), before);
    }
}

// Retries are for a service that mostly works: against one that cuts every picture, three
// retries fail again and no more are made; every listing is stored all the same, at little
// more than the requests a sound service takes, and the summary says the retries were given up.
TEST_F(HarvestTest, RetriesAreGivenUpAfterThreeFailedAgain) {
    RegionHarvester sound = MakeHarvester();
    sound.HarvestRegion(kTokyo);
    const std::uint64_t soundPictureRequests = m_service->PictureRequests();
    ASSERT_GE(soundPictureRequests, 10U);
    EXPECT_EQ(sound.Counts().retries, 0U);
    QDir(HtmlFolder(Folder())).removeRecursively();
    QDir(ImageFolder(Folder())).removeRecursively();
    QDir().mkpath(HtmlFolder(Folder()));
    QDir().mkpath(ImageFolder(Folder()));
    m_service->ResetCounters();
    m_service->SetPictureFault(sample::Fault::CutBody);

    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);
    const HarvestCounts& counts = harvester.Counts();
    EXPECT_EQ(harvester.Ending(), HarvestEnding::Completed);
    EXPECT_EQ(counts.pagesWritten, sound.Counts().pagesWritten);
    EXPECT_EQ(counts.picturesStored, 0U);
    EXPECT_EQ(counts.picturesFailed, soundPictureRequests);
    EXPECT_EQ(counts.retries, static_cast<std::uint64_t>(kFailedRetriesToGiveUp));
    EXPECT_EQ(counts.retriesGivenUp, 1U);
    EXPECT_EQ(m_service->PictureRequests(), soundPictureRequests + kFailedRetriesToGiveUp);
    EXPECT_EQ(HarvestExitCode(harvester.Ending(), counts), 1);
    HarvestSummary summary;
    summary.Finish(counts, m_http->Stats(), harvester.Ending(), harvester.EndingMessage(), 1.0);
    EXPECT_TRUE(summary.Line().contains(QStringLiteral("打ち切りました")))
        << summary.Line().toStdString();
    EXPECT_EQ(summary.ToJson()
                  .value(QStringLiteral("totals"))
                  .toObject()
                  .value(QStringLiteral("retriesGivenUp"))
                  .toInt(),
              1);
}

// An endless page is cut at the page bound and counts as no listing toward the three-in-a-row
// rule; the harvest ends after three, not after hours.
TEST_F(HarvestTest, EndlessPagesEndTheHarvestAfterThree) {
    m_service->SetFault(sample::Fault::EndlessBody);
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegions(kTokyo);
    EXPECT_EQ(harvester.Ending(), HarvestEnding::ServiceSilent);
    EXPECT_EQ(harvester.Counts().pagesVisited, 3U);
    EXPECT_TRUE(ListingFiles().isEmpty());
    EXPECT_LE(m_http->Stats().bytesReceived,
              3U * static_cast<std::uint64_t>(kMaxPageBytes) + 65536);
    EXPECT_EQ(harvester.EndingMessage(), ServiceSilentMessage(m_service->BaseUrl(), true));
    EXPECT_NE(harvester.EndingMessage(), ServiceSilentMessage(m_service->BaseUrl()));
}

// A region that brings in more than its budget ends the harvest with a message naming it.
TEST_F(HarvestTest, ARegionOverItsByteBudgetEndsTheHarvest) {
    m_http = std::make_unique<http::CurlClient>();
    HarvestEnvironment environment =
        MakeHarvestEnvironment(Folder(), m_ini, *m_http, m_clock, m_stopRequested, m_bandNo);
    environment.regionByteBudget = 300 * 1024; // a few pages
    RegionHarvester harvester(environment);
    m_ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(9), QStringLiteral("True"));
    harvester.HarvestRegions(kTokyo);
    EXPECT_EQ(harvester.Ending(), HarvestEnding::ByteBudget);
    EXPECT_GT(harvester.Counts().pagesWritten, 0U);
    EXPECT_LT(harvester.Counts().pagesWritten, 12U);
    EXPECT_LT(m_http->Stats().bytesReceived,
              300U * 1024U + static_cast<std::uint64_t>(kMaxPageBytes));
    // The region after it is never reached.
    for (const QString& name : ListingFiles()) {
        EXPECT_EQ(name.mid(1, 2), QStringLiteral("08"));
    }
    EXPECT_TRUE(harvester.EndingMessage().contains(m_service->BaseUrl()));
    EXPECT_EQ(HarvestExitCode(harvester.Ending(), harvester.Counts()), 9);
}

// The near days are asked again on every harvest, conditionally: the service's 304 (or a page
// that edits to the same bytes) leaves each file as it was, modification time and all.
TEST_F(HarvestTest, NearDaysAreAskedAgainConditionallyAndKeptWhenUnchanged) {
    MakeHarvester().HarvestRegion(kTokyo);
    AgeListings(Folder());
    const auto before = StoreState(Folder());
    for (int round = 0; round < 100; ++round) {
        m_service->ResetCounters();
        RegionHarvester again = MakeHarvester();
        again.HarvestRegion(kTokyo);
        // Today and tomorrow, four bands, asked conditionally; the two dates past the service's
        // horizon are probed and end the walk.
        ASSERT_EQ(m_service->PageRequests(), 16U) << round;
        ASSERT_EQ(m_service->NotModifiedAnswers(), 8U) << round;
        ASSERT_EQ(m_service->PictureRequests(), 0U) << round;
        ASSERT_EQ(again.Counts().pagesUnchanged, 8U);
        ASSERT_EQ(again.Counts().pagesWritten, 0U);
        ASSERT_EQ(again.Counts().pagesSkippedExisting, 28U);
        ASSERT_EQ(again.Counts().listingsChanged, 0U);
    }
    EXPECT_EQ(StoreState(Folder()), before);
    for (const QString& name : before.keys()) {
        const auto record = FreshnessRecord::Read(Folder(), name);
        ASSERT_TRUE(record) << name.toStdString();
        EXPECT_TRUE(record->changedHours.isEmpty()) << name.toStdString();
        EXPECT_FALSE(record->entityTag.isEmpty());
    }

    // Without the record the requests are plain, the pages edit to the same bytes, and the
    // files still stay.
    ASSERT_TRUE(QFile::remove(ImagePath(Folder(), QString::fromLatin1(kListingFreshnessName))));
    m_service->ResetCounters();
    RegionHarvester plain = MakeHarvester();
    plain.HarvestRegion(kTokyo);
    EXPECT_EQ(m_service->NotModifiedAnswers(), 0U);
    EXPECT_EQ(plain.Counts().pagesUnchanged, 8U);
    EXPECT_EQ(StoreState(Folder()), before);

    // refresh = 0 leaves the near days to check3 alone: only the two dates past the horizon
    // that end the walk are probed.
    SetRefresh(0);
    m_service->ResetCounters();
    MakeHarvester().HarvestRegion(kTokyo);
    EXPECT_EQ(m_service->Requests(), 8U);
    EXPECT_EQ(m_service->NotModifiedAnswers(), 0U);
}

// With more than one connection the near days' conditional requests run side by side, each
// taken by its slot with the validators it was started with: no request is asked twice, and a
// page that changed meanwhile is stored and marked as one at a time stores and marks it.
TEST_F(HarvestTest, NearDaysAskedAheadChangeNothingButTheTime) {
    sample::ServiceOptions options;
    options.horizonDays = kDaysAhead; // every date offered: the near days' requests are all
    StartService(options);
    MakeHarvester().HarvestRegion(kTokyo);
    // Answers that take a while, so that requests asked ahead meet at the service.
    m_service->SetLatencyMs(50);
    for (const int connections : {1, 2, 4}) {
        SCOPED_TRACE(connections);
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"),
                           QString::number(connections));
        m_service->ChangeProgrammes(kToday, {connections + 4, 22});
        m_service->ResetCounters();
        RegionHarvester harvester = MakeHarvester();
        harvester.HarvestRegion(kTokyo);
        EXPECT_EQ(m_service->PageRequests(), 8U);
        // Tomorrow's pages did not change; the changed pages' pictures are asked conditionally.
        EXPECT_EQ(m_service->NotModifiedAnswers(), 4U + m_service->PictureRequests());
        EXPECT_LE(m_service->MostAtOnce(), static_cast<std::uint64_t>(connections));
        // Pages asked ahead are answered side by side; one connection asks one at a time.
        if (connections == 1) {
            EXPECT_EQ(m_service->MostPagesAtOnce(), 1U);
        } else {
            EXPECT_GT(m_service->MostPagesAtOnce(), 1U);
        }
        EXPECT_EQ(harvester.Counts().listingsChanged, 4U);
        EXPECT_EQ(harvester.Counts().pagesUnchanged, 4U);
        for (BandNumber band = 0; band < kBandCount; ++band) {
            const auto record =
                FreshnessRecord::Read(Folder(), ListingFileName(band, kTokyo, kToday));
            ASSERT_TRUE(record);
            // The hours of this change, and those of the one before, whose titles went back.
            QList<int> expected{connections + 4, 22};
            if (connections > 1) {
                expected.append(connections / 2 + 4);
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(record->changedHours, expected) << band;
        }
    }
}

// Changed programmes replace the file and mark exactly their hours; the next harvest that finds
// the file unchanged keeps the marks, and a later change replaces them.
TEST_F(HarvestTest, ChangedProgrammesMarkExactlyTheirHours) {
    MakeHarvester().HarvestRegion(kTokyo);
    const QString today = ListingFileName(0, kTokyo, kToday);
    const QString tomorrow = ListingFileName(0, kTokyo, kToday.addDays(1));
    const QByteArray old = ReadAll(ListingPath(Folder(), today));
    m_service->ChangeProgrammes(kToday, {21, 2, 5});
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);
    EXPECT_EQ(harvester.Counts().pagesWritten, 4U);
    EXPECT_EQ(harvester.Counts().listingsChanged, 4U);
    EXPECT_EQ(harvester.Counts().pagesUnchanged, 4U);
    EXPECT_NE(ReadAll(ListingPath(Folder(), today)), old);
    for (BandNumber band = 0; band < kBandCount; ++band) {
        const auto record = FreshnessRecord::Read(Folder(), ListingFileName(band, kTokyo, kToday));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->changedHours, (QList<int>{2, 5, 21})) << band;
    }
    EXPECT_TRUE(FreshnessRecord::Read(Folder(), tomorrow)->changedHours.isEmpty());

    MakeHarvester().HarvestRegion(kTokyo);
    EXPECT_EQ(FreshnessRecord::Read(Folder(), today)->changedHours, (QList<int>{2, 5, 21}));
    m_service->ChangeProgrammes(kToday, {9});
    MakeHarvester().HarvestRegion(kTokyo);
    // The second change marks 9, and 2, 5 and 21 once more: their titles went back.
    EXPECT_EQ(FreshnessRecord::Read(Folder(), today)->changedHours, (QList<int>{2, 5, 9, 21}));

    // A file replaced behind the record's back is no longer described by it.
    ASSERT_TRUE(WriteFileAtomically(ListingPath(Folder(), today), QByteArray("other")));
    EXPECT_FALSE(FreshnessRecord::Read(Folder(), today));
}

// The record travels with image/: a copy of the store keeps its validators and marks.
TEST_F(HarvestTest, TheRecordTravelsWithTheStore) {
    MakeHarvester().HarvestRegion(kTokyo);
    m_service->ChangeProgrammes(kToday, {12});
    MakeHarvester().HarvestRegion(kTokyo);
    QTemporaryDir copy;
    for (const auto& [from, to] : {std::pair{HtmlFolder(Folder()), HtmlFolder(copy.path())},
                                   std::pair{ImageFolder(Folder()), ImageFolder(copy.path())}}) {
        QDir().mkpath(to);
        for (const QString& name : PlainFilesIn(from)) {
            ASSERT_TRUE(QFile::copy(from + u'/' + name, to + u'/' + name));
        }
    }
    const QString today = ListingFileName(0, kTokyo, kToday);
    EXPECT_EQ(FreshnessRecord::Read(copy.path(), today)->changedHours, QList<int>{12});
    m_service->ResetCounters();
    m_http = std::make_unique<http::CurlClient>();
    RegionHarvester there(
        MakeHarvestEnvironment(copy.path(), m_ini, *m_http, m_clock, m_stopRequested, m_bandNo));
    there.HarvestRegion(kTokyo);
    EXPECT_EQ(m_service->NotModifiedAnswers(), 8U);
}

struct ChangedHoursCase {
    const char* name;
    QByteArray before;
    QByteArray after;
    QList<int> changed;
};

void PrintTo(const ChangedHoursCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangedHoursTest : public ::testing::TestWithParam<ChangedHoursCase> {};

TEST_P(ChangedHoursTest, ComparesTheTextOfEachHour) {
    EXPECT_EQ(ChangedHours(GetParam().before, GetParam().after), GetParam().changed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedHoursTest,
    ::testing::Values(ChangedHoursCase{"Same",
                                       "<A NAME='L4'>4 news<A NAME='L5'>5 drama",
                                       "<A NAME='L4'>4 news<A NAME='L5'>5 drama",
                                       {}},
                      ChangedHoursCase{"TagsAndSpacesAreNoChange",
                                       "<A NAME='L4'>4 <b>news</b>",
                                       "<A NAME='L4'>4\r\n<i>news</i>  ",
                                       {}},
                      ChangedHoursCase{"TextIsAChange",
                                       "<A NAME='L4'>4 news<A NAME='L5'>5 drama",
                                       "<A NAME='L4'>4 news<A NAME='L5'>5 film",
                                       {5}},
                      ChangedHoursCase{"AnHourOnlyOneHas",
                                       "<A NAME='L4'>4 news",
                                       "<A NAME='L4'>4 news<A NAME='L23'>23 late",
                                       {23}},
                      ChangedHoursCase{"TextBeforeTheFirstHourIsNoHour",
                                       "<title>a</title><A NAME='L4'>4",
                                       "<title>b</title><A NAME='L4'>4",
                                       {}},
                      ChangedHoursCase{"TwoDigitHours",
                                       "<A NAME='L12'>12 x<A NAME='L1'>1 y",
                                       "<A NAME='L12'>12 z<A NAME='L1'>1 y",
                                       {12}}),
    RowName());

} // namespace

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The date a logged listing page request asked for; nothing for any other request.
std::optional<QDate> RequestedDate(const sample::LoggedRequest& request) {
    const QString path = QString::fromStdString(request.path);
    if (path.startsWith(QStringLiteral("/ntv/")) || !path.endsWith(QStringLiteral("24.html"))) {
        return std::nullopt;
    }
    const QDate date =
        QDate::fromString(path.section(u'/', -1).left(8), QStringLiteral("yyyyMMdd"));
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// A service that asks to wait is waited for, then asked again; the pages all come.
TEST_F(HarvestTest, RetryAfterIsWaitedForThenTheRequestAskedAgain) {
    struct Case {
        const char* name;
        int status;
        std::chrono::seconds ahead; // 0: in seconds, else as a date that far ahead
    };
    const Case cases[] = {{"seconds", 429, std::chrono::seconds(0)},
                          {"date", 503, std::chrono::seconds(3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(HtmlFolder(Folder())).removeRecursively();
        QDir().mkpath(HtmlFolder(Folder()));
        m_service->ResetCounters();
        const QByteArray retryAfter =
            c.ahead.count() == 0
                ? QByteArray("2")
                : QLocale::c()
                      .toString(QDateTime::currentDateTimeUtc().addSecs(c.ahead.count()),
                                QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                      .toLatin1();
        m_service->AskToWait(1, retryAfter, c.status);
        const auto sleptBefore = m_clock.Slept();
        RegionHarvester harvester = MakeHarvester();
        harvester.HarvestRegion(kTokyo);
        EXPECT_EQ(harvester.Counts().pauses, 1U);
        EXPECT_EQ(harvester.Ending(), HarvestEnding::Completed);
        EXPECT_EQ(harvester.Counts().pagesWritten, 36U);
        EXPECT_EQ(harvester.Counts().failedFetches, 0U);
        const std::vector<sample::LoggedRequest> log = m_service->RequestLog();
        ASSERT_GE(log.size(), 2U);
        EXPECT_EQ(log[0].path, log[1].path);
        // A date is whole seconds: at least two of the three are left when it is read.
        EXPECT_GE(m_clock.Slept() - sleptBefore, std::chrono::seconds(2));
        EXPECT_LE(m_clock.Slept() - sleptBefore, std::chrono::seconds(3));
    }
}

// Too long a wait, or the third in a row, ends the harvest with a message that names the
// service and the wait; no later region is visited.
TEST_F(HarvestTest, TooLongOrTooManyWaitsEndTheHarvest) {
    struct Case {
        int answers;
        const char* retryAfter;
        std::uint64_t requests;
        std::chrono::seconds named;
    };
    const Case cases[] = {{1, "121", 1, std::chrono::seconds(121)},
                          {5, "1", 3, std::chrono::seconds(1)}};
    m_ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(9), QStringLiteral("True"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retryAfter);
        m_service->ResetCounters();
        m_service->AskToWait(c.answers, c.retryAfter);
        RegionHarvester harvester = MakeHarvester();
        harvester.HarvestRegions(kTokyo);
        EXPECT_EQ(harvester.Ending(), HarvestEnding::WaitTooLong);
        EXPECT_EQ(m_service->Requests(), c.requests);
        EXPECT_EQ(harvester.Counts().pagesVisited, 1U);
        EXPECT_EQ(harvester.Counts().failedFetches, 0U);
        EXPECT_EQ(m_bandNo, 0);
        EXPECT_TRUE(ListingFiles().isEmpty());
        const QString message = harvester.EndingMessage();
        EXPECT_TRUE(message.contains(m_service->BaseUrl()));
        EXPECT_TRUE(message.contains(QString::number(c.named.count()) + QStringLiteral("秒")));
    }
}

// A stop while the harvest waits ends it at once: the window stays live meanwhile.
TEST_F(HarvestTest, AStopDuringAWaitEndsItWithinASecond) {
    m_service->AskToWait(1, "60");
    std::optional<std::chrono::milliseconds> stopped;
    m_onYield = [this, &stopped] {
        if (!stopped && m_clock.Slept() > std::chrono::milliseconds(300)) {
            stopped = m_clock.Slept();
            m_stopRequested = 1;
        }
    };
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegions(kTokyo);
    ASSERT_TRUE(stopped);
    // No further step of the wait once the stop is seen.
    EXPECT_EQ(m_clock.Slept(), *stopped);
    EXPECT_EQ(harvester.Ending(), HarvestEnding::Stopped);
    EXPECT_EQ(harvester.Counts().failedFetches, 0U);
    EXPECT_EQ(m_service->Requests(), 1U);
}

// A transient failure of a service that answers gets one more try: a flaky service loses no
// page and no picture, and the store is the one a sound service gives.
TEST_F(HarvestTest, AFlakyServiceLosesNothingASecondTryGets) {
    RegionHarvester sound = MakeHarvester();
    sound.HarvestRegion(kTokyo);
    QMap<QString, QByteArray> expected;
    for (const QString& name : ListingFiles()) {
        expected.insert(name, ReadAll(ListingPath(Folder(), name)));
    }
    const QStringList pictures = Pictures(Folder());

    QDir(HtmlFolder(Folder())).removeRecursively();
    QDir(ImageFolder(Folder())).removeRecursively();
    QDir().mkpath(HtmlFolder(Folder()));
    QDir().mkpath(ImageFolder(Folder()));
    m_service->ResetCounters();
    m_service->SetFlakyPercent(30);
    RegionHarvester flaky = MakeHarvester();
    flaky.HarvestRegion(kTokyo);
    EXPECT_EQ(flaky.Counts().failedFetches, 0U);
    EXPECT_EQ(flaky.Counts().picturesFailed, 0U);
    EXPECT_EQ(Pictures(Folder()), pictures);
    QMap<QString, QByteArray> got;
    for (const QString& name : ListingFiles()) {
        got.insert(name, ReadAll(ListingPath(Folder(), name)));
    }
    EXPECT_TRUE(got == expected);
    // Each flaky address was asked exactly twice, every other once.
    std::map<std::string, int> asked;
    for (const sample::LoggedRequest& request : m_service->RequestLog()) {
        ++asked[request.path];
    }
    int twice = 0;
    for (const auto& [path, count] : asked) {
        SCOPED_TRACE(path);
        EXPECT_EQ(count, m_service->FlakyFailureOf(path) ? 2 : 1);
        twice += count == 2 ? 1 : 0;
    }
    EXPECT_GT(twice, 5);
}

// A page whose second try failed too is one failed fetch, and no date without a page; three
// such pages in a row end the harvest, naming the cause.
TEST_F(HarvestTest, APageWhoseSecondTryFailedCountsOnce) {
    m_service->SetFault(sample::Fault::CutBody);
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegion(kTokyo);
    EXPECT_EQ(harvester.Ending(), HarvestEnding::ServiceFailing);
    EXPECT_EQ(harvester.Counts().failedFetches, 3U);
    EXPECT_EQ(harvester.Counts().pagesWithoutListing, 0U);
    EXPECT_EQ(harvester.Counts().pagesVisited, 3U);
    EXPECT_EQ(m_service->Requests(), 6U);
    EXPECT_TRUE(ListingFiles().isEmpty());
    EXPECT_TRUE(harvester.EndingMessage().contains(QStringLiteral("途中で切れました")))
        << harvester.EndingMessage().toStdString();
    EXPECT_EQ(HarvestExitCode(harvester.Ending(), harvester.Counts()), 6);
}

// A broken service ends the harvest soon, whatever breaks: three pages in a row that failed
// after their one retry, the cause named, a pause after every answer that asks to wait, and no
// later region asked.
struct BrokenCase {
    const char* name;
    QByteArray reply;
    RawReplyServer::Close close;
    const char* cause; // a piece of the message
    bool asksToWait;
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class BrokenServiceTest : public HarvestTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenServiceTest, EndsSoonNamingTheCause) {
    const BrokenCase& c = GetParam();
    // Where a redirect leads: a plain port that a TLS client finds speaking HTTP.
    RawReplyServer plain("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", c.close);
    ASSERT_GT(plain.Port(), 0);
    QByteArray reply = c.reply;
    reply.replace("PORT", QByteArray::number(plain.Port()));
    RawReplyServer answering(reply, c.close);
    ASSERT_EQ(
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), answering.BaseUrl()),
        1);
    for (const RegionNumber region : {RegionNumber{3}, RegionNumber{13}}) {
        m_ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(region), QStringLiteral("True"));
    }
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegions(kTokyo);

    const HarvestCounts& counts = harvester.Counts();
    EXPECT_EQ(harvester.Ending(), HarvestEnding::ServiceFailing);
    EXPECT_EQ(HarvestExitCode(harvester.Ending(), counts), 6);
    EXPECT_EQ(counts.failedFetches, 3U);
    EXPECT_EQ(counts.pagesVisited, 3U);
    EXPECT_LE(answering.Requests(), 20);
    EXPECT_LE(m_clock.Slept(), std::chrono::seconds(60));
    if (c.asksToWait) {
        // Every answer but the last is followed by a pause before the next request.
        EXPECT_EQ(counts.pauses, static_cast<std::uint64_t>(answering.Requests() - 1));
        EXPECT_GE(m_clock.Slept(), kDefaultWaitPause * (answering.Requests() - 1));
    }
    const QString message = harvester.EndingMessage();
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.cause))) << message.toStdString();
    EXPECT_TRUE(message.contains(answering.BaseUrl())) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("応答がない"))) << message.toStdString();
    EXPECT_TRUE(ListingFiles().isEmpty());
}

constexpr auto kOrderly = RawReplyServer::Close::Orderly;

INSTANTIATE_TEST_SUITE_P(
    Services, BrokenServiceTest,
    ::testing::Values(
        BrokenCase{"Status503", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n",
                   kOrderly, "HTTP 503", true},
        BrokenCase{"Status429WithoutRetryAfter",
                   "HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\n\r\n", kOrderly,
                   "HTTP 429", true},
        BrokenCase{"RetryAfterNegative",
                   "HTTP/1.1 429 Too Many\r\nRetry-After: -5\r\nContent-Length: 0\r\n\r\n",
                   kOrderly, "HTTP 429", true},
        BrokenCase{"RetryAfterFraction",
                   "HTTP/1.1 429 Too Many\r\nRetry-After: 1.5\r\nContent-Length: 0\r\n\r\n",
                   kOrderly, "HTTP 429", true},
        BrokenCase{"RetryAfterWord",
                   "HTTP/1.1 503 Busy\r\nRetry-After: soon\r\nContent-Length: 0\r\n\r\n", kOrderly,
                   "HTTP 503", true},
        BrokenCase{"CutShort", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nGIF89a", kOrderly,
                   "途中で切れました", false},
        BrokenCase{"Reset", "", RawReplyServer::Close::Reset, "接続", false},
        BrokenCase{"NulInHeader",
                   QByteArray("HTTP/1.1 200 OK\r\nX-A: a\0b\r\nContent-Length: 2\r\n\r\nok", 49),
                   kOrderly, "HTTP として読めない", false},
        BrokenCase{"NegativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nok", kOrderly,
                   "HTTP として読めない", false},
        BrokenCase{"Http09Body", "<html>a page with no status line</html>", kOrderly,
                   "HTTP/1.x でない", false},
        BrokenCase{"RedirectToHttpsOnAPlainPort",
                   "HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:PORT/x\r\n"
                   "Content-Length: 0\r\n\r\n",
                   kOrderly, "https", false}),
    RowName());

// A date the service does not publish is no listing, answered short, 404 or 410; other refusals
// are failed fetches, and three in a row end the harvest.
TEST_F(HarvestTest, NotFoundAndGoneAreNoListing) {
    struct Case {
        int status;
        std::uint64_t written;
        std::uint64_t withoutListing;
        std::uint64_t failed;
        int exitCode;
    };
    const Case cases[] = {
        {404, 4, 12, 0, 0}, {410, 4, 12, 0, 0}, {403, 0, 0, 3, 6}, {500, 0, 0, 3, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        QDir(HtmlFolder(Folder())).removeRecursively();
        QDir().mkpath(HtmlFolder(Folder()));
        LoopbackServer server;
        ASSERT_EQ(
            m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), server.BaseUrl()),
            1);
        // Yesterday answers with the status; today has its pages.
        for (BandNumber band = 0; band < kBandCount; ++band) {
            const std::string date = "/tokyo/";
            server.Serve("/" + BandCodes(band).toStdString() + date +
                             kToday.addDays(-1).toString(QStringLiteral("yyyyMMdd")).toStdString() +
                             "24.html",
                         "gone", c.status, "text/html");
            server.Serve("/" + BandCodes(band).toStdString() + date +
                             kToday.toString(QStringLiteral("yyyyMMdd")).toStdString() + "24.html",
                         band % 2 == 0 ? PageOfCharacters(2500) : PageOfCharacters(2600));
        }
        m_ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("check3"), QStringLiteral("0"));
        RegionHarvester harvester = MakeHarvester();
        harvester.HarvestRegion(kTokyo);
        const HarvestCounts& counts = harvester.Counts();
        EXPECT_EQ(counts.pagesWritten, c.written);
        // (with the four bands of each of the two short dates after today)
        EXPECT_EQ(counts.pagesWithoutListing, c.withoutListing);
        EXPECT_EQ(counts.failedFetches, c.failed);
        EXPECT_EQ(HarvestExitCode(harvester.Ending(), counts), c.exitCode);
    }
}

// Waits a service asks for are each short, but have a budget in all: "Retry-After: 3" on
// every other answer ends the harvest once the budget is spent.
TEST_F(HarvestTest, WaitsHaveABudgetInAll) {
    sample::ServiceOptions options;
    options.retryAfterSeconds = 3;
    options.waitEvery = 2;
    StartService(options);
    m_ini.WriteIniText(QStringLiteral("Ken"), RegionCodes(9), QStringLiteral("True"));
    RegionHarvester harvester = MakeHarvester();
    harvester.HarvestRegions(kTokyo);
    EXPECT_EQ(harvester.Ending(), HarvestEnding::WaitBudget);
    EXPECT_EQ(HarvestExitCode(harvester.Ending(), harvester.Counts()), 8);
    EXPECT_LE(m_clock.Slept(), kWaitBudget);
    EXPECT_GT(m_clock.Slept(), kWaitBudget - std::chrono::seconds(4));
    EXPECT_EQ(harvester.Counts().pauses,
              static_cast<std::uint64_t>(kWaitBudget / std::chrono::seconds(3)));
    EXPECT_TRUE(harvester.EndingMessage().contains(QStringLiteral("%1 秒").arg(
        std::chrono::duration_cast<std::chrono::seconds>(kWaitBudget).count())));
}

// The walk of a region ends after two dates in a row without any page: with a service that
// publishes to today + horizon, no probe goes past today + horizon + 2, and the store is the
// one the walk to today + 25 gives.
TEST_F(HarvestTest, TheWalkEndsAtTheServicesHorizon) {
    struct Case {
        int horizon;
        int lastProbe; // days after today
    };
    const Case cases[] = {{7, 9}, {0, 2}, {23, 25}, {40, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.horizon);
        sample::ServiceOptions options;
        options.horizonDays = c.horizon;
        StartService(options);
        QDir(HtmlFolder(Folder())).removeRecursively();
        QDir().mkpath(HtmlFolder(Folder()));
        RegionHarvester harvester = MakeHarvester();
        harvester.HarvestRegion(kTokyo);
        QDate last;
        for (const sample::LoggedRequest& request : m_service->RequestLog()) {
            if (const std::optional<QDate> date = RequestedDate(request)) {
                last = std::max(last, *date);
            }
        }
        EXPECT_EQ(last, kToday.addDays(c.lastProbe));
        const int offered = std::min(c.horizon, kDaysAhead) + 2; // from yesterday
        EXPECT_EQ(ListingFiles().size(), offered * kBandCount);
        EXPECT_EQ(harvester.Counts().pagesWritten, static_cast<std::uint64_t>(offered * 4));
    }
}

// The interval holds between the starts of any two requests, pages and pictures alike, however
// many transfers may be open at once.
TEST_F(HarvestTest, TheIntervalIsKeptBetweenRequestStarts) {
    // Yesterday and today only: a long interval over few requests.
    sample::ServiceOptions options;
    options.horizonDays = 0;
    StartService(options);
    constexpr int kIntervalMs = 100;
    m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("interval"),
                       QString::number(kIntervalMs));
    for (const int connections : {1, 4}) {
        SCOPED_TRACE(connections);
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"),
                           QString::number(connections));
        QDir(HtmlFolder(Folder())).removeRecursively();
        QDir().mkpath(HtmlFolder(Folder()));
        m_service->ResetCounters();
        RegionHarvester harvester = MakeHarvester();
        harvester.HarvestRegion(kTokyo);
        EXPECT_EQ(harvester.Counts().pagesWritten, 8U);
        const std::vector<sample::LoggedRequest> log = m_service->RequestLog();
        ASSERT_GT(log.size(), 16U);
        // The service reads each request a little after it left, up to tens of milliseconds
        // more when the machine is busy: each gap holds a good part of the interval (requests
        // started together would be apart by none), and all of them together hold all of it.
        for (std::size_t i = 1; i < log.size(); ++i) {
            SCOPED_TRACE(log[i - 1].path + " then " + log[i].path);
            EXPECT_GE(log[i].start - log[i - 1].start, std::chrono::milliseconds(kIntervalMs / 4));
        }
        EXPECT_GE(log.back().start - log.front().start,
                  std::chrono::milliseconds(kIntervalMs) * (log.size() - 1) -
                      std::chrono::milliseconds(kIntervalMs / 2));
        EXPECT_LE(m_service->Connections(), static_cast<std::uint64_t>(connections));
    }
}

// Transfers run ahead of the walk, into the next region's too, but what it writes, says and
// counts is the one-at-a-time harvest's: the same files byte for byte, the same status lines in
// the same order, the same counts and requests; the service never sees more connections, or
// more requests at once, than asked.
TEST_F(HarvestTest, ConnectionsChangeNothingButTheTime) {
    sample::ServiceOptions options;
    options.latencyMs = 5;
    StartService(options);
    constexpr RegionNumber kNextRegion = kTokyo + 1;
    ASSERT_EQ(WriteRegionChosen(m_ini, kNextRegion, true), 1);
    // A stored page in the middle and one past a date without pages, so the walk passes over
    // both with its requests ahead.
    ASSERT_TRUE(WriteAll(ListingPath(Folder(), ListingFileName(2, kTokyo, kToday.addDays(3))),
                         "<html>kept</html>"));
    struct Harvest {
        QMap<QString, QByteArray> listings;
        QMap<QString, QByteArray> pictures;
        QStringList statuses;
        HarvestCounts counts;
        std::uint64_t requests = 0;
    };
    const auto harvest = [this](int connections) {
        m_ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"),
                           QString::number(connections));
        m_service->ResetCounters();
        m_statuses.clear();
        RegionHarvester harvester = MakeHarvester();
        harvester.HarvestRegions(kTokyo);
        Harvest result;
        for (const QString& name : ListingFiles()) {
            result.listings.insert(name, ReadAll(ListingPath(Folder(), name)));
            if (name != ListingFileName(2, kTokyo, kToday.addDays(3))) {
                QFile::remove(ListingPath(Folder(), name));
            }
        }
        for (const QString& name : Pictures(Folder())) {
            result.pictures.insert(name, ReadAll(ImagePath(Folder(), name)));
        }
        QDir(ImageFolder(Folder())).removeRecursively();
        QDir().mkpath(ImageFolder(Folder()));
        result.statuses = m_statuses;
        result.counts = harvester.Counts();
        result.requests = m_http->Stats().requests;
        EXPECT_LE(m_service->Connections(), static_cast<std::uint64_t>(connections));
        EXPECT_LE(m_service->MostAtOnce(), static_cast<std::uint64_t>(connections));
        if (connections > 1) {
            EXPECT_GT(m_service->MostAtOnce(), 1U); // they did run side by side
        }
        return result;
    };
    const Harvest one = harvest(1);
    ASSERT_EQ(one.counts.pagesWritten, 35U + 36U);
    ASSERT_EQ(one.counts.pagesSkippedExisting, 1U);
    for (const int connections : {2, 4}) {
        SCOPED_TRACE(connections);
        const Harvest many = harvest(connections);
        EXPECT_TRUE(many.listings == one.listings);
        EXPECT_TRUE(many.pictures == one.pictures);
        EXPECT_EQ(many.statuses, one.statuses);
        EXPECT_EQ(many.counts.pagesWritten, one.counts.pagesWritten);
        EXPECT_EQ(many.counts.pagesSkippedExisting, one.counts.pagesSkippedExisting);
        EXPECT_EQ(many.counts.pagesWithoutListing, one.counts.pagesWithoutListing);
        EXPECT_EQ(many.counts.failedFetches, one.counts.failedFetches);
        EXPECT_EQ(many.counts.picturesStored, one.counts.picturesStored);
        EXPECT_EQ(many.counts.picturesFailed, one.counts.picturesFailed);
        EXPECT_EQ(many.counts.pagesVisited, one.counts.pagesVisited);
        EXPECT_EQ(many.counts.pagesPastHorizon, one.counts.pagesPastHorizon);
        // Nothing asked that the walk did not take.
        EXPECT_EQ(many.requests, one.requests);
    }
}
