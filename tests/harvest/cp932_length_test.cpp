/*
 * Pins how Cp932Length counts characters in raw bytes, using short strings at the edges of the
 * lead byte ranges, then holds Cp932LengthReaches to that same count.
 */
#include "harvest/cp932_length.h"
#include "support/test_helpers.h"

#include <QString>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(Cp932Length, CountsLeadAndTrailBytesAsOneCharacter) {
    struct Case {
        const char* name;
        QByteArray body;
        std::int64_t length;
    };
    // A lead byte takes whatever byte follows it, and one with nothing after it counts alone: 82
    // 0a, 82 82, 82 makes 3. Bytes outside the lead ranges count one each.
    const std::vector<Case> cases = {
        {"empty", QByteArray(), 0},
        {"ascii", QByteArray("<HTML>\r\n"), 8},
        {"hiragana pairs", QByteArray("\x82\xa0\x82\xa2\x82\xa4"), 3},
        {"lead byte at the very end", QByteArray("ab\x82"), 3},
        {"half-width katakana are single", QByteArray("\xa1\xb1\xdf"), 3},
        {"lead ranges edges", QByteArray("\x81\x40\x9f\xfc\xe0\x40\xfc\xfc"), 4},
        {"just outside the lead ranges", QByteArray("\x80\xa0\xfd\xfe\xff"), 5},
        {"any byte trails, a lead too", QByteArray("\x82\x0a\x82\x82\x82"), 3},
        {"NUL is a character", Raw("\x00\x82\x00"), 2},
        {"2000 bytes, 1999 characters", QByteArray(1998, 'a') + "\x82\xa0", 1999},
        {"2001 bytes, 2000 characters", QByteArray(1999, 'a') + "\x82\xa0", 2000},
        {"2000 lead bytes", QByteArray(2000, '\x88'), 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp932Length(c.body), c.length) << c.name;
    }
}

// The probe's test of a page's length gives what counting the whole page gives, on both sides of
// each length, where the size alone decides and where the bytes must be counted.
TEST(Cp932Length, ReachingALengthAgreesWithTheCount) {
    // A body of n bytes has at most n characters and at least half of n, rounded up. So 2000 is
    // out of reach below 2000 bytes and certain from 3999, where 1999 pairs and a lone lead make
    // 2000.
    const std::vector<QByteArray> bodies = {
        QByteArray(),
        QByteArray("ab\x82"),
        QByteArray(1998, 'a') + "\x82\xa0",
        QByteArray(1999, 'a') + "\x82\xa0",
        QByteArray(2000, '\x88'),
        QByteArray(3999, '\x88'),
        QByteArray(4000, '\x88'),
        QByteArray(3000, '\x88') + QByteArray(1000, 'a'),
        QByteArray(2500, 'a') + QByteArray(1000, '\x82'),
    };
    for (const QByteArray& body : bodies) {
        const std::int64_t length = Cp932Length(body);
        // For the empty body the first target is -1, which must count as reached.
        for (const std::int64_t characters : {length - 1, length, length + 1, std::int64_t{2000}}) {
            EXPECT_EQ(Cp932LengthReaches(body, characters), length >= characters)
                << body.size() << " bytes, " << characters << " characters";
        }
    }
}

} // namespace
