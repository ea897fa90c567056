/*
 * Exercises the creation and emptying of a store's html and image folders against real files on
 * disk. Deletion takes a list of names in html, by date or without regard to the name, and answers
 * with counts of files deleted, kept, gone and failed. The list can be stale by the time the walk
 * reaches a name, so one test changes the folder between the two steps. Failures are collected in
 * the counts with the first path and reason, and the walk goes on past them.
 */
#include "core/atomic_file.h"
#include "core/catalogue.h"
#include "core/plain_files.h"
#include "core/program_context.h"
#include "core/system_error.h"
#include "store/listing_files.h"
#include "support/program_folder.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

// A program folder with html and image, and files put in html by name.
using StoreFolder = ProgramFolderTest;

TEST_F(StoreFolder, CreatesOnlyWhatIsMissingAndSaysWhatFailed) {
    // html is removed while image stays with a picture in it, so one folder is due, and the
    // picture shows that an existing folder is not emptied. The second call finds both and creates
    // none.
    ASSERT_TRUE(QDir(HtmlFolder(Folder())).removeRecursively());
    Put(ImagePath(Folder(), QStringLiteral("kept.gif")));
    StoreCounts counts = CreateStoreFolders(Folder());
    EXPECT_EQ(counts.foldersCreated, 1U);
    EXPECT_FALSE(counts.failures.Any());
    EXPECT_TRUE(QFileInfo(HtmlFolder(Folder())).isDir());
    EXPECT_TRUE(QFileInfo::exists(ImagePath(Folder(), QStringLiteral("kept.gif"))));
    EXPECT_EQ(CreateStoreFolders(Folder()).foldersCreated, 0U);

    // A file where html should be: image is still made, the failure names html and why.
    QTemporaryDir other;
    Put(HtmlFolder(other.path()));
    counts = CreateStoreFolders(other.path());
    EXPECT_EQ(counts.foldersCreated, 1U);
    EXPECT_EQ(counts.failures.count, 1U);
    EXPECT_EQ(counts.failures.firstPath, HtmlFolder(other.path()));
    EXPECT_EQ(counts.failures.firstReason, SystemErrorText(EEXIST));
    EXPECT_TRUE(QFileInfo(ImageFolder(other.path())).isDir());
}

TEST_F(StoreFolder, DatedDeletionTakesListingNamesBeforeTheDateOnly) {
    // A listing name here is three digits, an eight-digit date and .htm: 10820031112.htm reads as
    // 2003-11-12. The cut is exclusive, so that file stays and 10820031111.htm goes. The last two
    // names carry an earlier date but have a further suffix or a digit too many, so they do not
    // count as listings.
    const QStringList kept = {
        QStringLiteral("10820031112.htm"),     QStringLiteral("44720031113.htm"),
        QStringLiteral("IMG20200101.jpg"),     QStringLiteral("my_20200101_notes.txt"),
        QStringLiteral("10820031110.htm.bak"), QStringLiteral("108200311100.htm")};
    const QStringList old = {QStringLiteral("10820031111.htm"), QStringLiteral("30120031110.htm"),
                             QStringLiteral("20819991231.htm")};
    PutAll(kept + old);
    Put(ImagePath(Folder(), QStringLiteral("20031110.gif")));

    const StoreCounts counts =
        DeleteListingsBefore(Folder(), PlainFilesIn(HtmlFolder(Folder())), QDate(2003, 11, 12));
    EXPECT_EQ(counts.filesDeleted, 3U);
    EXPECT_EQ(counts.filesKept, 6U);
    EXPECT_FALSE(counts.failures.Any());
    // kept is written in no particular order, while Present() is compared as a sorted list.
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(Present(), expected);
    EXPECT_TRUE(QFileInfo::exists(ImagePath(Folder(), QStringLiteral("20031110.gif"))));
}

TEST_F(StoreFolder, DeletingEveryFileTakesAnyNameAndLeavesThePictures) {
    PutAll({QStringLiteral("10820261220.htm"), QStringLiteral("IMG20200101.jpg"),
            QStringLiteral("notes.txt")});
    Put(ImagePath(Folder(), QStringLiteral("a.gif")));
    const StoreCounts counts = DeleteFiles(Folder(), PlainFilesIn(HtmlFolder(Folder())));
    EXPECT_EQ(counts.filesDeleted, 3U);
    EXPECT_TRUE(Present().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(ImagePath(Folder(), QStringLiteral("a.gif"))));
}

TEST_F(StoreFolder, AnEntryThatIsNoLongerAFileIsPassedOverAndTheRestGo) {
    const QStringList names = {QStringLiteral("10820031101.htm"), QStringLiteral("10820031102.htm"),
                               QStringLiteral("10820031103.htm"), QStringLiteral("10820031104.htm"),
                               QStringLiteral("10820031105.htm")};
    PutAll(names);
    const QStringList listed = PlainFilesIn(HtmlFolder(Folder()));
    ASSERT_EQ(listed, names);

    // Between the listing and the walk: one removed, one now a folder holding a file, one now a
    // link to a file outside the store.
    ASSERT_TRUE(QFile::remove(Html(names[1])));
    ASSERT_TRUE(QFile::remove(Html(names[2])));
    ASSERT_TRUE(QDir(HtmlFolder(Folder())).mkdir(names[2]));
    Put(Html(names[2]) + QStringLiteral("/inner.txt"));
    const QString outside = Folder() + QStringLiteral("/outside.txt");
    Put(outside);
    ASSERT_TRUE(QFile::remove(Html(names[3])));
    ASSERT_TRUE(QFile::link(outside, Html(names[3])));

    // Both walks get the same stale list. Of its five names 1, 2 and 3 count as gone, and 0 and 4
    // are deleted; the date 2004-01-01 is later than these listings, so it spares none.
    for (const bool everything : {false, true}) {
        SCOPED_TRACE(everything ? "every file" : "by date");
        const StoreCounts counts = everything
                                       ? DeleteFiles(Folder(), listed)
                                       : DeleteListingsBefore(Folder(), listed, QDate(2004, 1, 1));
        EXPECT_EQ(counts.filesGone, 3U);
        EXPECT_FALSE(counts.failures.Any());
        EXPECT_EQ(Present(), QStringList({names[2], names[3]}));
        EXPECT_TRUE(QFileInfo::exists(Html(names[2]) + QStringLiteral("/inner.txt")));
        EXPECT_TRUE(QFileInfo::exists(outside));
        // Puts the two deleted files back so that the second pass starts from the same state as
        // the first.
        PutAll({names[0], names[4]});
    }
}

TEST_F(StoreFolder, AFileThatCannotBeDeletedIsReportedAndTheRestGo) {
    const QStringList names = {QStringLiteral("10820031101.htm"), QStringLiteral("10820031102.htm"),
                               QStringLiteral("10820031103.htm")};
    PutAll(names);
    const ImmutableFile stuck(Html(names[1]));
    if (!stuck.Set()) {
        GTEST_SKIP() << "this file system or user cannot mark a file immutable";
    }
    // The stuck file is the middle one, so the count of two shows that the walk went on after the
    // failure.
    const StoreCounts counts = DeleteListingsBefore(Folder(), names, QDate(2004, 1, 1));
    EXPECT_EQ(counts.filesDeleted, 2U);
    EXPECT_EQ(counts.failures.count, 1U);
    EXPECT_EQ(counts.failures.firstPath, Html(names[1]));
    // Linux refuses to unlink an immutable file with EPERM, whatever the folder's permissions.
    EXPECT_EQ(counts.failures.firstReason, SystemErrorText(EPERM));
    EXPECT_EQ(Present(), QStringList({names[1]}));
}

} // namespace
