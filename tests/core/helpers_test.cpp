#include "core/atomic_file.h"
#include "core/modaddlistboxno.h"
#include "core/modsearchfile.h"
#include "core/program_context.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(FileExists, FilesAndFoldersButNotMissingPaths) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("10820031113.htm"));
    ASSERT_TRUE(WriteFileAtomically(file, "x"));
    EXPECT_EQ(FileExists(file), 1);
    EXPECT_EQ(FileExists(folder.path()), 1);
    EXPECT_EQ(FileExists(folder.filePath(QStringLiteral("missing.htm"))), 0);
    EXPECT_EQ(FileExists(folder.filePath(QStringLiteral("1082003111*.htm"))), 0);
    EXPECT_EQ(FileExists(QString()), 0);
}

TEST(AddListItemUnique, KeepsPrefixesAndRefusesExactDuplicates) {
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted);
        TextList list{sorted, {}};
        EXPECT_TRUE(AddListItemUnique(list, QStringLiteral("2003/11/13")));
        EXPECT_TRUE(AddListItemUnique(list, QStringLiteral("2003/11/1")));
        EXPECT_TRUE(AddListItemUnique(list, QStringLiteral("img/new.gif")));
        EXPECT_TRUE(AddListItemUnique(list, QStringLiteral("img/new.gif2")));
        EXPECT_TRUE(AddListItemUnique(list, QStringLiteral("IMG/new.gif")));
        EXPECT_FALSE(AddListItemUnique(list, QStringLiteral("2003/11/13")));
        EXPECT_FALSE(AddListItemUnique(list, QStringLiteral("img/new.gif")));
        EXPECT_EQ(list.Count(), 5);
        if (sorted) {
            QStringList expected = list.items;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(list.items, expected);
        } else {
            EXPECT_EQ(list.items.first(), QStringLiteral("2003/11/13"));
        }
    }
}

TEST(WriteFileAtomically, ReplacesWholeAndLeavesNoTemporaryFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("a.htm"));
    ASSERT_TRUE(WriteFileAtomically(path, QByteArray(10000, 'a')));
    ASSERT_TRUE(WriteFileAtomically(path, "short"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("short"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.htm")});
    // A target in a missing folder is refused, not half-made.
    EXPECT_FALSE(WriteFileAtomically(folder.filePath(QStringLiteral("no/such/a.htm")), "x"));
}

TEST(ProgramFolder, ExecutableFolderWhenWritableElseUserDataFolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_EQ(ResolveProgramFolder(folder.path()), QDir::cleanPath(folder.path()));
    EXPECT_EQ(ListingPath(folder.path(), QStringLiteral("10820031113.htm")),
              folder.path() + QStringLiteral("/html/10820031113.htm"));

    const QString readOnly = folder.filePath(QStringLiteral("installed"));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
    const QString resolved = ResolveProgramFolder(readOnly);
    qputenv("XDG_DATA_HOME", savedDataHome);
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes everywhere; the read-only case cannot be shown";
    }
    EXPECT_EQ(resolved, folder.filePath(QStringLiteral("data/dravolin")));
    EXPECT_TRUE(QFileInfo(resolved).isDir());
}

} // namespace
