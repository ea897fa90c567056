// Watch words as the settings file holds them, gaps and all.
#include "core/modinifile.h"
#include "core/program_context.h"
#include "index/watch_words.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One settings file as raw bytes, and the words it must give in the order of their slots.
struct WatchRow {
    const char* name;
    QByteArray lines; // of section [Watch]
    QStringList words;
};

class WatchWordsTest : public testing::TestWithParam<WatchRow> {
protected:
    // Writes the file before the test body runs. The QFile closes at the end of this function, so
    // the content is on disk when modIniFile reads it.
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        QFile file(JoinPath(m_folder.path(), QStringLiteral("iniKLB.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Watch]\r\n" + GetParam().lines);
    }
    QTemporaryDir m_folder;
};

TEST_P(WatchWordsTest, EveryWordIsReadAndARemovedOneStaysRemoved) {
    const modIniFile ini(m_folder.path());
    EXPECT_EQ(ReadWatchWords(ini), GetParam().words);
    // With no words there is no first one to remove, and first() must not be called on an empty
    // list.
    if (GetParam().words.isEmpty()) {
        return;
    }
    // Taking the first word out leaves the others, and none comes back from a later slot.
    ASSERT_TRUE(RemoveWatchWord(ini, GetParam().words.first()));
    // For BlankSlotFirst the words go from 映画, 相撲 to 相撲 alone, and then to 相撲, 新番組: a new word
    // comes last.
    EXPECT_EQ(ReadWatchWords(ini), GetParam().words.mid(1));
    ASSERT_TRUE(AddWatchWord(ini, QStringLiteral("新番組")));
    EXPECT_EQ(ReadWatchWords(ini), GetParam().words.mid(1) << QStringLiteral("新番組"));
}

// A slot that is empty, blank or missing must not end the reading: in BlankSlotFirst slots 2 to 4
// are absent, yet slot 5 counts.
INSTANTIATE_TEST_SUITE_P(
    Files, WatchWordsTest,
    testing::Values(WatchRow{"InOrder",
                             "word-0=野球\r\nword-1=ニュース\r\n",
                             {QStringLiteral("野球"), QStringLiteral("ニュース")}},
                    WatchRow{"EmptySlotBetween",
                             "word-0=野球\r\nword-1=\r\nword-2=ニュース\r\n",
                             {QStringLiteral("野球"), QStringLiteral("ニュース")}},
                    WatchRow{"BlankSlotFirst",
                             "word-0=  \r\nword-1=映画\r\nword-5=相撲\r\n",
                             {QStringLiteral("映画"), QStringLiteral("相撲")}},
                    WatchRow{"None", "word-0=\r\n", {}}),
    RowName());

} // namespace
