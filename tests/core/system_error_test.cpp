// Reasons a system call failed, read in Japanese whatever the locale.
#include "core/system_error.h"

#include <cerrno>
#include <clocale>
#include <gtest/gtest.h>
#include <set>

namespace {

TEST(SystemErrorTextTest, CommonReasonsReadJapaneseAndOthersGiveTheirNumber) {
    struct Case {
        int errnoValue;
        const char* text;
    };
    const Case cases[] = {
        {ENOENT, "ファイルまたはフォルダがありません"},
        {EACCES, "アクセスが許可されていません"},
        {ENOSPC, "ディスクの空き容量が足りません"},
        {EROFS, "読み取り専用のファイルシステムです"},
        {ENOTDIR, "フォルダではありません"},
        {EDOM, "エラー番号 33"},
        {0, "エラー番号 0"},
        {-4, "エラー番号 -4"},
    };
    std::setlocale(LC_ALL, "C");
    for (const Case& c : cases) {
        EXPECT_EQ(SystemErrorText(c.errnoValue), QString::fromUtf8(c.text)) << c.errnoValue;
    }
}

// Each common value has a text of its own: a slip in the table would give two the same.
TEST(SystemErrorTextTest, EachCommonValueHasItsOwnText) {
    const int values[] = {ENOENT, EACCES,  EPERM,        ENOSPC,    EROFS,   EEXIST,
                          EISDIR, ENOTDIR, ENAMETOOLONG, EIO,       EDQUOT,  EBUSY,
                          EMFILE, ELOOP,   EXDEV,        ENOTEMPTY, ETXTBSY, EFBIG};
    std::set<QString> texts;
    for (const int value : values) {
        const QString text = SystemErrorText(value);
        EXPECT_FALSE(text.startsWith(QStringLiteral("エラー番号"))) << value;
        EXPECT_TRUE(texts.insert(text).second) << value;
    }
}

} // namespace
