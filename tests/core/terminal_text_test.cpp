// Outside text as a terminal is given it: no control character, no byte that is no UTF-8.
#include "core/posix/utf8.h"
#include "core/text.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct TerminalRow {
    const char* name;
    std::string text;
    std::string shown;
};

class TerminalTextTest : public testing::TestWithParam<TerminalRow> {};

TEST_P(TerminalTextTest, ControlsAndStrayBytesBecomeQuestionMarks) {
    const TerminalRow& row = GetParam();
    // A control character gives one question mark however many bytes it has: C2 9B is one
    // character and becomes one mark. Bytes that form no character give one each, so the
    // unfinished E3 83 becomes two.
    EXPECT_EQ(posix::ForTerminal(row.text), row.shown);
    // The Qt form agrees wherever the text is UTF-8.
    if (posix::IsUtf8(row.text)) {
        // Converting broken UTF-8 to a QString would already replace the bad bytes, so the two
        // forms can be compared for valid text only.
        EXPECT_EQ(ForTerminal(QString::fromStdString(row.text)).toStdString(), row.shown);
    }
}

// Some literals are split because a hex escape takes every hex digit that follows: "\x9b31m" would
// read 9b31 as one escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, TerminalTextTest,
    testing::Values(TerminalRow{"Japanese", "ニュース７ NHK総合", "ニュース７ NHK総合"},
                    TerminalRow{"WindowTitle", "\x1b]0;owned\x07", "?]0;owned?"},
                    TerminalRow{"ClearScreen", "a\x1b[2Jb", "a?[2Jb"},
                    TerminalRow{"LineEnds", "one\r\ntwo\ttab", "one??two?tab"},
                    TerminalRow{"Delete", "x\x7fy", "x?y"},
                    TerminalRow{"C1Introducer",
                                "x\xc2\x9b"
                                "31m",
                                "x?31m"},
                    TerminalRow{"RawEightBitIntroducer",
                                "x\x9b"
                                "31m",
                                "x?31m"},
                    TerminalRow{"BrokenUtf8", "\xe3\x83", "??"},
                    TerminalRow{"NoBreakSpaceKept",
                                "a\xc2\xa0"
                                "b",
                                "a\xc2\xa0"
                                "b"}),
    RowName());

} // namespace
