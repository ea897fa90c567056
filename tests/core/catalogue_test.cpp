/*
 * Pins down the catalogue's rules with fixed examples: how band, region and day form a file name
 * and a service address, how strictly such a name is read back, the region tables, the date texts,
 * and which base addresses the settings may hold. The name tests run both ways, and
 * ListingFileDate and ParseListingName have to agree on the names tried. The settings tests each
 * use an ini file in their own temporary folder, so no stored value passes from one test to
 * another.
 */
#include "core/catalogue.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace {

// Ends in a slash because the stem is appended directly to it.
const QString kBase = QStringLiteral("http://listings.example/tv/");

// The file name is the band plus one, the region in two digits, then the day as yyyymmdd: band 0,
// region 8 and 2003-11-13 give 1, 08, 20031113. The stem is the part of the service address after
// the base.
struct AddressCase {
    BandNumber band;
    RegionNumber region;
    QDate date;
    const char* fileName;
    const char* stem;
};

class ListingAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ListingAddress, NameAndStem) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(ListingFileName(c.band, c.region, c.date), QString::fromUtf8(c.fileName));
    EXPECT_EQ(ListingUrl(kBase, c.band, c.region, c.date), kBase + QString::fromUtf8(c.stem));
    // Region 0 ("no region") forms a name, but no listing carries it.
    EXPECT_EQ(ListingFileDate(ListingFileName(c.band, c.region, c.date)).value_or(QDate()),
              c.region != 0 ? c.date : QDate());
}

// The rows take in each band and both ends of the region range. 2004-01-05 shows that month and
// day are padded to two digits, and region 0 leaves an empty folder part, hence the double slash
// in vhf//20261231.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ListingAddress,
    ::testing::Values(
        AddressCase{0, 8, QDate(2003, 11, 13), "10820031113.htm", "vhf/tokyo/20031113"},
        AddressCase{1, 8, QDate(2003, 11, 13), "20820031113.htm", "uhf_bs/tokyo/20031113"},
        AddressCase{3, 47, QDate(2004, 1, 5), "44720040105.htm", "radio/nawa/20040105"},
        AddressCase{2, 1, QDate(2004, 5, 1), "30120040501.htm", "bs_digital/hokk/20040501"},
        AddressCase{0, 0, QDate(2026, 12, 31), "10020261231.htm", "vhf//20261231"}));

// Region numbers follow the catalogue's own order: 17 is Nagano, whose prefecture code is 20. The
// spelling of the short codes matters because they are part of service addresses, as "hokk" is in
// bs_digital/hokk/20040501.
TEST(Catalogue, RegionsWhoseOrderDiffersFromThePrefectureCodes) {
    struct Row {
        RegionNumber region;
        const char* name;
        const char* code;
        const char* area;
        int prefecture;
    };
    const Row rows[] = {
        {8, "東京", "tokyo", "kanto", 13},    {17, "長野", "nagano", "kanto", 20},
        {12, "茨城", "ibaraki", "kanto", 8},  {28, "滋賀", "siga", "kinki", 25},
        {1, "北海道", "hokk", "hokkaido", 1}, {47, "沖縄", "nawa", "nansei", 47},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.region);
        EXPECT_EQ(RegionNames(row.region), QString::fromUtf8(row.name));
        EXPECT_EQ(RegionCodes(row.region), QString::fromUtf8(row.code));
        EXPECT_EQ(AreaCodes(row.region), QString::fromUtf8(row.area));
        EXPECT_EQ(PrefectureNumbers(row.region), row.prefecture);
    }
}

TEST(Catalogue, EveryPrefectureCodeOnceAndEveryRegionCodeDistinct) {
    std::set<int> prefectures;
    std::set<QString> codes;
    for (RegionNumber k = 1; k <= kRegionCount; ++k) {
        prefectures.insert(PrefectureNumbers(k));
        codes.insert(RegionCodes(k));
    }
    // A set drops duplicates, so 47 different whole numbers with 1 as the smallest and 47 as the
    // largest leave no gap. The names of the codes have no such order, so for them only the count
    // is checked.
    EXPECT_EQ(prefectures.size(), 47U);
    EXPECT_EQ(*prefectures.begin(), 1);
    EXPECT_EQ(*prefectures.rbegin(), 47);
    EXPECT_EQ(codes.size(), 47U);
}

struct NameCase {
    const char* name;
    const char* file;
    QDate date; // null: not a listing name
};

class ListingName : public testing::TestWithParam<NameCase> {};

// value_or turns "no date" into a null QDate, so a single column of the table serves both accepted
// and refused names. Both readers are held to the same answer.
TEST_P(ListingName, OnlyTheFormTheProgramWritesCarriesADate) {
    const NameCase& c = GetParam();
    const std::optional<QDate> date = ListingFileDate(Text(c.file));
    EXPECT_EQ(date.value_or(QDate()), c.date);
    const std::optional<ListingNameParts> parts = ParseListingName(Text(c.file));
    EXPECT_EQ(parts ? parts->date : QDate(), c.date);
}

// The leading digit must be 1 to 4 and the region 01 to 47, so 148... is one region too far.
// 2024-02-29 exists and 2023-02-29 does not. The sign and full-width rows catch a lenient number
// parser: QString::toInt would read "+8" as 8, and QChar::isDigit accepts a full-width digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingName,
    testing::Values(NameCase{"FirstBandFirstRegion", "10120031113.htm", QDate(2003, 11, 13)},
                    NameCase{"LastBandLastRegion", "44720261231.htm", QDate(2026, 12, 31)},
                    NameCase{"LeapDay", "20820240229.htm", QDate(2024, 2, 29)},
                    NameCase{"UserPicture", "IMG20200101.jpg", {}},
                    NameCase{"UserNotes", "my_20200101_notes.txt", {}},
                    NameCase{"BackupOfAListing", "10820261217.htm.bak", {}},
                    NameCase{"OneDigitTooMany", "108202612170.htm", {}},
                    NameCase{"OneDigitTooFew", "1082026121.htm", {}},
                    NameCase{"BandZero", "00820261217.htm", {}},
                    NameCase{"BandFive", "50820261217.htm", {}},
                    NameCase{"RegionZero", "10020261217.htm", {}},
                    NameCase{"RegionBeyondTheCatalogue", "14820261217.htm", {}},
                    NameCase{"NoSuchDay", "10820230229.htm", {}},
                    NameCase{"MonthThirteen", "10820031340.htm", {}},
                    NameCase{"CapitalExtension", "10820261217.HTM", {}},
                    NameCase{"SignInsteadOfDigit", "1+820261217.htm", {}},
                    NameCase{"FullWidthDigit", "１0820261217.htm", {}}),
    RowName());

// Goes through each pair of band and region for one day. Regions start at 1 because a name with
// region 0 is written but not read back.
TEST(ListingName, EveryNameTheProgramWritesReadsBack) {
    const QDate date(2026, 12, 20);
    for (BandNumber band = 0; band < kBandCount; ++band) {
        for (RegionNumber region = 1; region <= kRegionCount; ++region) {
            const QString name = ListingFileName(band, region, date);
            EXPECT_EQ(ListingFileDate(name).value_or(QDate()), date) << name.toStdString();
            const std::optional<ListingNameParts> parts = ParseListingName(name);
            // ASSERT stops the test here, as the lines below dereference the optional.
            ASSERT_TRUE(parts.has_value()) << name.toStdString();
            EXPECT_EQ(parts->band, band);
            EXPECT_EQ(parts->region, region);
            EXPECT_EQ(parts->date, date);
        }
    }
}

// The names fail for different reasons: no name at all, a digit short, month 13, 30 February,
// letters or a blank among the digits, and year 0, which QDate does not have. The empty name
// matters in use: LinkAddressToCopy passes one for a path outside html.
TEST(Catalogue, NamesWithoutDateGiveNoDate) {
    for (const char* name :
         {"", "notes.txt", "1082003111.htm", "10820031313.htm", "10820030230.htm",
          "108abcd1113.htm", "108 2003111.htm", "10800000101.htm"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ListingFileDate(QString::fromUtf8(name)).has_value());
        EXPECT_FALSE(ParseListingName(QString::fromUtf8(name)).has_value());
    }
}

// Qt's own dayOfWeek counts Monday as 1 and Sunday as 7, so its result cannot stand in for
// WeekdayNumber, where Sunday is 1.
TEST(Catalogue, WeekdayNumberStartsOnSunday) {
    EXPECT_EQ(WeekdayNumber(QDate(2003, 11, 16)), 1); // a Sunday
    EXPECT_EQ(WeekdayNames(WeekdayNumber(QDate(2003, 11, 16))), QStringLiteral("日"));
    EXPECT_EQ(WeekdayNames(WeekdayNumber(QDate(2003, 11, 15))), QStringLiteral("土"));
    EXPECT_EQ(WeekdayNames(WeekdayNumber(QDate(2004, 1, 5))), QStringLiteral("月"));
}

// The tests run under C.UTF-8; the program's default locale is moved as well.
TEST(Catalogue, ShortDateIsYearFirstWhateverTheLocale) {
    // The default locale belongs to the whole process, so it is kept here and put back at the end.
    // The checks in the loop are EXPECT, which carries on after a failure, so the restoring line
    // is still reached.
    const QLocale before;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        EXPECT_EQ(ShortDate(QDate(2026, 12, 20)), QStringLiteral("2026/12/20"));
        EXPECT_EQ(ShortDate(QDate(2004, 1, 5)), QStringLiteral("2004/01/05"));
    }
    QLocale::setDefault(before);
}

TEST(Catalogue, ListingBaseSettingFallsBackWhenInvalid) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const modIniFile ini(folder.path());
    const QString fallback = QString::fromUtf8(kDefaultListingBase.data());
    // Nothing has been written yet, so this is the case of a missing setting.
    EXPECT_EQ(ListingBase(ini), fallback);
    struct Case {
        const char* stored;
        bool valid;
    };
    for (const Case c :
         {Case{"https://tv.example/listings/", true}, Case{"http://127.0.0.1:9/", true},
          Case{"https://tv.example/listings", false}, Case{"ftp://tv.example/", false},
          Case{"file:///etc/", false}, Case{"tv.example/", false},
          Case{"HTTP://tv.example/", false}, Case{"http:///", false}}) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"),
                                   QString::fromUtf8(c.stored)),
                  1);
        EXPECT_EQ(ListingBase(ini), c.valid ? QString::fromUtf8(c.stored) : fallback);
    }
}

// A listing address the harvest does not take is named as written, not as the default it used.
TEST(Catalogue, RejectedListingAddressIsNamedAsWritten) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const modIniFile ini(folder.path());
    struct Case {
        const char* name;
        QByteArray stored; // the value's bytes in the settings file
        QString shown;     // what the note holds of it
    };
    for (const Case& c :
         {Case{"FileScheme", "file:///etc/", QStringLiteral("「file:///etc/」")},
          Case{"Script", "javascript:alert(1)", QStringLiteral("「javascript:alert(1)」")},
          Case{"Escape", "http://a.example/\x1b[2J/", QStringLiteral("「http://a.example/?[2J/」")},
          Case{"Long", "http://a.example/" + QByteArray(100 * 1024, 'x'),
               QStringLiteral("http://a.example/") + QString(63, u'x') + QStringLiteral("…」")}}) {
        SCOPED_TRACE(c.name);
        // The file is written directly so that the raw bytes reach it unchanged. WriteOnly empties
        // it for each case, and closing it flushes the text before the note reads it.
        QFile file(JoinPath(folder.path(), QStringLiteral("iniKLB.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Url]\r\nlisting=" + c.stored + "\r\n");
        file.close();
        const QString note = RejectedListingBaseNote(ini);
        EXPECT_TRUE(note.contains(c.shown)) << note.toStdString();
        EXPECT_TRUE(note.contains(QString::fromUtf8(kDefaultListingBase.data())))
            << note.toStdString();
    }
    // Once an accepted address is stored there is nothing to report, and the note is empty.
    ASSERT_EQ(ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"),
                               QStringLiteral("https://tv.example/listings/")),
              1);
    EXPECT_EQ(RejectedListingBaseNote(ini), QString());
}

TEST(Catalogue, WeatherAddressesByPrefectureAndArea) {
    const QString base = QStringLiteral("http://weather.example");
    struct Case {
        RegionNumber region;
        const char* forecast;
        const char* weekly;
    };
    // The forecast page goes by prefecture code and the weekly page by area: region 8 gives s13
    // and kanto. Region 0 still forms addresses, with code 0 and an empty area name.
    const Case cases[] = {
        {8, "/cww/docs/yoho/s13.html", "/cww/docs/week/kanto.html"},
        {1, "/cww/docs/yoho/s1.html", "/cww/docs/week/hokkaido.html"},
        {47, "/cww/docs/yoho/s47.html", "/cww/docs/week/nansei.html"},
        {0, "/cww/docs/yoho/s0.html", "/cww/docs/week/.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        EXPECT_EQ(ForecastAddress(base, c.region), base + QString::fromLatin1(c.forecast));
        EXPECT_EQ(WeeklyForecastAddress(base, c.region), base + QString::fromLatin1(c.weekly));
    }
}

TEST(Catalogue, ATypedWeatherAddressLosesBlanksAndItsLastSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"  https://weather.example/ ", "https://weather.example"},
        {"http://127.0.0.1:9", "http://127.0.0.1:9"},
        {"http://weather.example//", "http://weather.example/"},
        {"   ", ""},
    };
    for (const auto& [typed, taken] : cases) {
        EXPECT_EQ(TypedWeatherBase(QString::fromUtf8(typed)), QString::fromUtf8(taken)) << typed;
    }
    EXPECT_FALSE(IsValidWeatherBase(TypedWeatherBase(QStringLiteral("http://weather.example//"))));
}

// No weather service is set until one is: an address it cannot take counts as none.
TEST(Catalogue, WeatherBaseSettingIsNoneWhenInvalid) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const modIniFile ini(folder.path());
    // A null and an empty QString compare equal, so this matches either form of "none".
    const QString fallback;
    EXPECT_EQ(WeatherBase(ini), fallback);
    struct Case {
        const char* stored;
        bool valid;
    };
    // Unlike the listing base, this one must not end in a slash, because the weather paths begin
    // with one. A query is refused since a path appended after "?x" would become part of the
    // query.
    for (const Case c :
         {Case{"https://weather.example", true}, Case{"http://127.0.0.1:9", true},
          Case{"http://weather.example/", false}, Case{"http://weather.example/cww", false},
          Case{"ftp://weather.example", false}, Case{"weather.example", false},
          Case{"http://user@weather.example", false}, Case{"http://weather.example?x", false},
          Case{"", false}}) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("weather"),
                                   QString::fromUtf8(c.stored)),
                  1);
        EXPECT_EQ(WeatherBase(ini), c.valid ? QString::fromUtf8(c.stored) : fallback);
    }
}

} // namespace
