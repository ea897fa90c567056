#include "guide/programme_reader.h"
#include "harvest/page_editor.h"
#include "sample_service.h"
#include "support/test_helpers.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

const QDate kToday(2027, 1, 5);
constexpr int kDays = 7;

struct RegionCode {
    const char* code;
    RegionNumber number;
};
constexpr RegionCode kRegions[] = {{"tokyo", 8}, {"osaka", 25}, {"nawa", 47}};
constexpr const char* kBandCodes[] = {"vhf", "uhf_bs", "bs_digital", "radio"};

struct Listing {
    QString name;
    QDate date;
    QList<guide::Programme> programmes;
};

// Every band of three regions for a week, from the service's pages as the harvest edits them;
// each must be read whole, in either vocabulary.
std::vector<Listing> MakeSmallStore(sample::Vocabulary vocabulary) {
    std::vector<Listing> store;
    for (const RegionCode& region : kRegions) {
        for (BandNumber band = 0; band < 4; ++band) {
            for (int day = 0; day < kDays; ++day) {
                const QDate date = kToday.addDays(day);
                const QByteArray page = sample::ListingPage(QString::fromLatin1(kBandCodes[band]),
                                                            QString::fromLatin1(region.code), date,
                                                            kToday, kDays, vocabulary);
                TextList list3{true, {}};
                const QString name = ListingFileName(band, region.number, date);
                const guide::ReadResult read =
                    guide::ReadProgrammes(EditListingPage(page, list3, {}), name);
                EXPECT_TRUE(read.report.Readable()) << name.toStdString();
                EXPECT_EQ(read.report.cellsRead, read.report.cells) << name.toStdString();
                store.push_back({name, date, read.programmes});
            }
        }
    }
    return store;
}

// Made once a vocabulary: the tests only read it.
const std::vector<Listing>& SmallStore(sample::Vocabulary vocabulary) {
    static const std::vector<Listing> sampleStore = MakeSmallStore(sample::Vocabulary::Sample);
    static const std::vector<Listing> realisticStore =
        MakeSmallStore(sample::Vocabulary::Realistic);
    return vocabulary == sample::Vocabulary::Sample ? sampleStore : realisticStore;
}

struct Tally {
    qsizetype titles = 0;       // distinct titles as shown
    qsizetype words = 0;        // distinct words of titles and cast lines
    double medianListings = 0;  // share of the listings the median word is found in
    double inATenthOfHours = 0; // share of the words found in more than a tenth of the hours
    qsizetype inMostHours = 0;  // words found in more than half of the hours
    double newsHours = 0;       // share of the hours with ニュース
};

Tally Count(const std::vector<Listing>& store) {
    QSet<QString> titles;
    QHash<QString, QSet<qsizetype>> listingsOf;
    QHash<QString, QSet<QString>> hoursOf;
    QSet<QString> hours;
    for (qsizetype at = 0; at < qsizetype(store.size()); ++at) {
        for (const guide::Programme& programme : store[size_t(at)].programmes) {
            titles.insert(programme.title);
            const QString hour =
                store[size_t(at)].name + QString::number(programme.start.time().hour());
            hours.insert(hour);
            for (const QString& word : sample::WordsOf(programme.title + u' ' + programme.text)) {
                listingsOf[word].insert(at);
                hoursOf[word].insert(hour);
            }
        }
    }
    Tally tally;
    tally.titles = titles.size();
    tally.words = listingsOf.size();
    std::vector<qsizetype> listings;
    qsizetype inATenth = 0;
    for (auto it = listingsOf.cbegin(); it != listingsOf.cend(); ++it) {
        listings.push_back(it.value().size());
        const qsizetype wordHours = hoursOf[it.key()].size();
        inATenth += wordHours * 10 > hours.size() ? 1 : 0;
        tally.inMostHours += wordHours * 2 > hours.size() ? 1 : 0;
    }
    if (listings.empty()) {
        return tally;
    }
    std::sort(listings.begin(), listings.end());
    tally.medianListings = double(listings[listings.size() / 2]) / double(store.size());
    tally.inATenthOfHours = double(inATenth) / double(tally.words);
    tally.newsHours = double(hoursOf[Text("ニュース")].size()) / double(hours.size());
    return tally;
}

// The realistic vocabulary has the long tail of real listings: thousands of titles and words, the
// median word in a few listings of a week's store, a few words (the cast labels, the most seen
// people) in most hours, news in nearly half. The sample's few dozen words are in nearly every
// listing and hour, which is what the tests written on them expect.
TEST(RealisticListingTest, WordsHaveALongTailOnlyInTheRealisticVocabulary) {
    const struct {
        const char* name;
        sample::Vocabulary vocabulary;
        qsizetype leastTitles;
        qsizetype leastWords, mostWords;
        double leastMedian, mostMedian;
        double leastInATenth, mostInATenth;
        qsizetype leastInMostHours, mostInMostHours;
    } rows[] = {
        {"sample", sample::Vocabulary::Sample, 1000, 50, 120, 0.9, 1.0, 0.9, 1.0, 5, 120},
        {"realistic", sample::Vocabulary::Realistic, 4000, 3000, 1'000'000, 0.0, 0.1, 0.0, 0.03, 3,
         30},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Tally tally = Count(SmallStore(row.vocabulary));
        EXPECT_GE(tally.titles, row.leastTitles);
        EXPECT_GE(tally.words, row.leastWords);
        EXPECT_LE(tally.words, row.mostWords);
        EXPECT_GE(tally.medianListings, row.leastMedian);
        EXPECT_LE(tally.medianListings, row.mostMedian);
        EXPECT_GE(tally.inATenthOfHours, row.leastInATenth);
        EXPECT_LE(tally.inATenthOfHours, row.mostInATenth);
        EXPECT_GE(tally.inMostHours, row.leastInMostHours);
        EXPECT_LE(tally.inMostHours, row.mostInMostHours);
        if (row.vocabulary == sample::Vocabulary::Realistic) {
            EXPECT_GT(tally.newsHours, 0.3);
        }
    }
}

// Drawn as listings are: most of a network's programmes are the same in every region, some
// local; the daily shows come back the next weekday at the same time, and every listing has its
// news; a film is shown once; titles write numbers in ASCII and in full width, and some carry
// entities for what Shift_JIS lacks.
TEST(RealisticListingTest, ProgrammesRecurAsTheyAreScheduled) {
    const std::vector<Listing>& store = SmallStore(sample::Vocabulary::Realistic);
    // (band, channel, date, start) -> title, per region.
    QHash<QString, QHash<RegionNumber, QString>> byTime;
    // (band, region, channel, time of day) -> title, per date.
    QHash<QString, QHash<QDate, QString>> byHour;
    QHash<QString, QSet<QDate>> filmDates;
    qsizetype listingsWithNews = 0;
    bool fullWidth = false;
    bool ascii = false;
    bool ampersand = false;
    bool heart = false;
    for (const Listing& listing : store) {
        bool news = false;
        for (const guide::Programme& programme : listing.programmes) {
            const QString& title = programme.title;
            byTime[QString::number(programme.band) + programme.channel +
                   programme.start.toString(Qt::ISODate)][programme.region] = title;
            byHour[QString::number(programme.band) + QString::number(programme.region) +
                   programme.channel + programme.start.time().toString()][programme.date] = title;
            if (title.startsWith(Text("映画「"))) {
                filmDates[title].insert(programme.date);
            }
            news = news || title.contains(Text("ニュース"));
            fullWidth = fullWidth || title.contains(Text("＃"));
            ascii = ascii || title.contains(u'#');
            ampersand = ampersand || title.contains(u'&');
            heart = heart || title.contains(QChar(0x2661));
        }
        listingsWithNews += news ? 1 : 0;
    }
    qsizetype compared = 0;
    qsizetype same = 0;
    for (const auto& regions : std::as_const(byTime)) {
        if (regions.contains(8) && regions.contains(25)) {
            ++compared;
            same += regions[8] == regions[25] ? 1 : 0;
        }
    }
    ASSERT_GT(compared, 1000);
    EXPECT_GT(double(same) / double(compared), 0.5);
    EXPECT_LT(double(same) / double(compared), 0.9);
    // Tuesday and Wednesday.
    qsizetype days = 0;
    qsizetype again = 0;
    for (const auto& dates : std::as_const(byHour)) {
        if (dates.contains(kToday) && dates.contains(kToday.addDays(1))) {
            ++days;
            again += dates[kToday] == dates[kToday.addDays(1)] ? 1 : 0;
        }
    }
    ASSERT_GT(days, 1000);
    EXPECT_GT(double(again) / double(days), 0.1);
    EXPECT_LT(double(again) / double(days), 0.7);
    EXPECT_EQ(listingsWithNews, qsizetype(store.size()));
    ASSERT_GT(filmDates.size(), 20);
    const auto once = std::count_if(filmDates.cbegin(), filmDates.cend(),
                                    [](const QSet<QDate>& dates) { return dates.size() == 1; });
    EXPECT_GT(double(once) / double(filmDates.size()), 0.8);
    EXPECT_TRUE(fullWidth);
    EXPECT_TRUE(ascii);
    EXPECT_TRUE(ampersand);
    EXPECT_TRUE(heart);
}

// The same page each time it is asked for; another day, another page.
TEST(RealisticListingTest, PagesAreTheSameOnEveryRequest) {
    const auto page = [](QDate date) {
        return sample::ListingPage(QStringLiteral("vhf"), QStringLiteral("tokyo"), date, kToday,
                                   kDays, sample::Vocabulary::Realistic);
    };
    EXPECT_EQ(page(kToday), page(kToday));
    EXPECT_NE(page(kToday), page(kToday.addDays(1)));
    EXPECT_NE(page(kToday), sample::ListingPage(QStringLiteral("vhf"), QStringLiteral("tokyo"),
                                                kToday, kToday, kDays));
}

} // namespace
