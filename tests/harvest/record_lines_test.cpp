// The records the harvest keeps beside the store, read line by line: what a line holds, which
// lines are left out, and that a record written reads back as it was.
#include "harvest/image_cache.h"
#include "harvest/listing_freshness.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

// One line of the listing record and what it reads as. Six fields are parted by single spaces:
// name, tag, date, digest, time confirmed and changed hours. Name and tag are percent-encoded, so
// a space inside them does not split the line: %22a%20b%22 is the tag "a b" with its quotes. A
// bare dash stands for no tag or no hours.
struct FreshnessLineCase {
    const char* name;
    const char* line;
    const char* listing; // empty: the line is left out
    const char* entityTag;
    std::int64_t lastModified;
    const char* digest;
    std::int64_t confirmed;
    QList<int> changedHours;
};

class FreshnessLines : public ::testing::TestWithParam<FreshnessLineCase> {};

TEST_P(FreshnessLines, ReadAndWrittenBack) {
    const FreshnessLineCase& c = GetParam();
    const QHash<QString, ListingFreshness> read = ParseFreshnessRecord(c.line);
    // For a line that is left out the other columns say nothing, so the test ends here.
    if (*c.listing == '\0') {
        EXPECT_TRUE(read.isEmpty());
        return;
    }
    ASSERT_EQ(read.size(), 1);
    const QString listing = QString::fromUtf8(c.listing);
    ASSERT_TRUE(read.contains(listing)) << read.keys().value(0).toStdString();
    // read is const, so the lookup cannot insert an entry; it returns a copy, which the reference
    // keeps alive.
    const ListingFreshness& entry = read[listing];
    EXPECT_EQ(entry.entityTag, QByteArray(c.entityTag));
    EXPECT_EQ(entry.lastModified, c.lastModified);
    EXPECT_EQ(entry.digest, QByteArray(c.digest));
    EXPECT_EQ(entry.confirmed, c.confirmed);
    EXPECT_EQ(entry.changedHours, c.changedHours);

    // The entry is compared after a second reading, not the text with the first line, because the
    // text may rightly differ: hours given as 24,3,-1,3,x,0 are kept as 3 and 0 only.
    const QHash<QString, ListingFreshness> again =
        ParseFreshnessRecord(FreshnessRecordLine(listing, entry));
    ASSERT_TRUE(again.contains(listing));
    EXPECT_EQ(again[listing].entityTag, entry.entityTag);
    EXPECT_EQ(again[listing].lastModified, entry.lastModified);
    EXPECT_EQ(again[listing].digest, entry.digest);
    EXPECT_EQ(again[listing].confirmed, entry.confirmed);
    EXPECT_EQ(again[listing].changedHours, entry.changedHours);
}

// Hours outside 0 to 23, words and repeats are dropped one by one, and the rest keep their order,
// hence {3, 0}. A bad name, a date that is no number or a missing field drops the whole line.
INSTANTIATE_TEST_SUITE_P(
    Lines, FreshnessLines,
    ::testing::Values(
        FreshnessLineCase{"Full",
                          "10820031113.htm %22a%20b%22 1700000000 d0 1700000500 3,5,21",
                          "10820031113.htm",
                          "\"a b\"",
                          1700000000,
                          "d0",
                          1700000500,
                          {3, 5, 21}},
        FreshnessLineCase{"NoTagNoHours",
                          "10820031113.htm - -1 d0 -1 -",
                          "10820031113.htm",
                          "",
                          -1,
                          "d0",
                          -1,
                          {}},
        // A tag that is a dash alone is a tag, and stays one when written again.
        FreshnessLineCase{
            "DashTag", "10820031113.htm %2D 5 d0 6 -", "10820031113.htm", "-", 5, "d0", 6, {}},
        FreshnessLineCase{"HoursOutOfADayOrTwice",
                          "10820031113.htm - 5 d0 6 24,3,-1,3,x,0",
                          "10820031113.htm",
                          "",
                          5,
                          "d0",
                          6,
                          {3, 0}},
        FreshnessLineCase{"NameInUtf8", "%E6%9D%B1.htm - 5 d0 6 -", "東.htm", "", 5, "d0", 6, {}},
        FreshnessLineCase{"NameWithAFolder", "html%2F1.htm - 5 d0 6 -", "", "", 0, "", 0, {}},
        FreshnessLineCase{"NoName", " - 5 d0 6 -", "", "", 0, "", 0, {}},
        FreshnessLineCase{"DateNoNumber", "1.htm - five d0 6 -", "", "", 0, "", 0, {}},
        FreshnessLineCase{"FieldShort", "1.htm - 5 d0 6", "", "", 0, "", 0, {}}),
    RowName());

// One line of the picture record: file name, address, date and digest, with name and address
// percent-encoded. The name is kept as bytes, since it need not be valid text.
struct OriginLineCase {
    const char* name;
    const char* line;
    const char* picture; // empty: the line is left out
    PictureOrigin origin;
};

class OriginLines : public ::testing::TestWithParam<OriginLineCase> {};

TEST_P(OriginLines, ReadAndWrittenBack) {
    const OriginLineCase& c = GetParam();
    const QHash<QByteArray, PictureOrigin> read = ParsePictureOrigins(c.line);
    if (*c.picture == '\0') {
        EXPECT_TRUE(read.isEmpty());
        return;
    }
    ASSERT_EQ(read.size(), 1);
    ASSERT_TRUE(read.contains(c.picture)) << read.keys().value(0).toStdString();
    EXPECT_EQ(read[c.picture], c.origin);
    // Here the whole map is written and read again, so names and origins are checked together.
    EXPECT_EQ(ParsePictureOrigins(PictureOriginsText(read)), read);
}

// Names are judged after decoding: %2E%2E is refused as "..", a%2Fch.png for its slash, and
// %27origins.txt and %27listings.txt because they name the records themselves, not pictures. A
// date of -1 is accepted and means that none is known.
INSTANTIATE_TEST_SUITE_P(
    Lines, OriginLines,
    ::testing::Values(OriginLineCase{"Full",
                                     "ch.png http%3A%2F%2Fa.jp%2Fntv%2Fch.png 1700000000 d0",
                                     "ch.png",
                                     {"http://a.jp/ntv/ch.png", 1700000000, "d0"}},
                      OriginLineCase{"NoDate", "ch%20a.png u -1 d0", "ch a.png", {"u", -1, "d0"}},
                      OriginLineCase{"NoName", " u 1 d0", "", {}},
                      OriginLineCase{"TheRecordsOwnName", "%27origins.txt u 1 d0", "", {}},
                      OriginLineCase{"TheOtherRecordsName", "%27listings.txt u 1 d0", "", {}},
                      OriginLineCase{"NameWithAFolder", "a%2Fch.png u 1 d0", "", {}},
                      OriginLineCase{"NameClimbing", "%2E%2E u 1 d0", "", {}},
                      OriginLineCase{"DateNoNumber", "ch.png u x d0", "", {}},
                      OriginLineCase{"FieldShort", "ch.png u 1", "", {}}),
    RowName());

} // namespace
