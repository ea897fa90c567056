#include "core/atomic_file.h"
#include "core/catalogue.h"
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

struct NameCase {
    const char* name;
    const char* file;
    QDate date; // null: not a listing name
};

class ListingName : public testing::TestWithParam<NameCase> {};

TEST_P(ListingName, OnlyTheFormTheProgramWritesCarriesADate) {
    const NameCase& c = GetParam();
    const std::optional<QDate> date = ListingNameDate(Text(c.file));
    EXPECT_EQ(date.value_or(QDate()), c.date);
    EXPECT_EQ(IsListingName(Text(c.file)), c.date.isValid());
}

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

TEST(ListingName, EveryNameTheProgramWritesReadsBack) {
    const QDate date(2026, 12, 20);
    for (BandNumber band = 0; band < kBandCount; ++band) {
        for (RegionNumber region = 1; region <= kRegionCount; ++region) {
            const QString name = ListingFileName(band, region, date);
            EXPECT_EQ(ListingNameDate(name).value_or(QDate()), date) << name.toStdString();
        }
    }
}

TEST_F(StoreFolder, CreatesOnlyWhatIsMissingAndSaysWhatFailed) {
    ASSERT_TRUE(QDir(HtmlFolder(Folder())).removeRecursively());
    Put(ImagePath(Folder(), QStringLiteral("kept.gif")));
    StoreCounts counts = CreateStoreFolders(Folder());
    EXPECT_EQ(counts.foldersCreated, 1U);
    EXPECT_FALSE(counts.Failed());
    EXPECT_TRUE(QFileInfo(HtmlFolder(Folder())).isDir());
    EXPECT_TRUE(QFileInfo::exists(ImagePath(Folder(), QStringLiteral("kept.gif"))));
    EXPECT_EQ(CreateStoreFolders(Folder()).foldersCreated, 0U);

    // A file where html should be: image is still made, the failure names html and why.
    QTemporaryDir other;
    Put(HtmlFolder(other.path()));
    counts = CreateStoreFolders(other.path());
    EXPECT_EQ(counts.foldersCreated, 1U);
    EXPECT_EQ(counts.failures, 1U);
    EXPECT_EQ(counts.firstFailedPath, HtmlFolder(other.path()));
    EXPECT_EQ(counts.firstFailure, SystemErrorText(EEXIST));
    EXPECT_TRUE(QFileInfo(ImageFolder(other.path())).isDir());
}

TEST_F(StoreFolder, ListsRegularFilesOnly) {
    PutAll({QStringLiteral("20820031113.htm"), QStringLiteral("IMG20200101.jpg"),
            QStringLiteral(".hidden.htm"),
            QString::fromLatin1(kTemporaryPrefix) + QStringLiteral("10820031113.htm")});
    ASSERT_TRUE(QDir(HtmlFolder(Folder())).mkdir(QStringLiteral("10820031112.htm")));
    Put(Folder() + QStringLiteral("/outside.htm"));
    ASSERT_TRUE(QFile::link(Folder() + QStringLiteral("/outside.htm"), Html("10820031111.htm")));
    ASSERT_TRUE(QFile::link(Folder() + QStringLiteral("/none"), Html("10820031110.htm")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Html("10820031109.htm")).constData(), 0600), 0);

    EXPECT_EQ(ListNormalFiles(Folder()),
              QStringList({QStringLiteral("20820031113.htm"), QStringLiteral("IMG20200101.jpg")}));
    EXPECT_TRUE(ListNormalFiles(Folder() + QStringLiteral("/missing")).isEmpty());
}

TEST_F(StoreFolder, DatedDeletionTakesListingNamesBeforeTheDateOnly) {
    const QStringList kept = {
        QStringLiteral("10820031112.htm"),     QStringLiteral("44720031113.htm"),
        QStringLiteral("IMG20200101.jpg"),     QStringLiteral("my_20200101_notes.txt"),
        QStringLiteral("10820031110.htm.bak"), QStringLiteral("108200311100.htm")};
    const QStringList old = {QStringLiteral("10820031111.htm"), QStringLiteral("30120031110.htm"),
                             QStringLiteral("20819991231.htm")};
    PutAll(kept + old);
    Put(ImagePath(Folder(), QStringLiteral("20031110.gif")));

    const StoreCounts counts =
        DeleteListingsBefore(Folder(), ListNormalFiles(Folder()), QDate(2003, 11, 12));
    EXPECT_EQ(counts.filesDeleted, 3U);
    EXPECT_EQ(counts.filesKept, 6U);
    EXPECT_FALSE(counts.Failed());
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(Present(), expected);
    EXPECT_TRUE(QFileInfo::exists(ImagePath(Folder(), QStringLiteral("20031110.gif"))));
}

TEST_F(StoreFolder, DeletingEveryFileTakesAnyNameAndLeavesThePictures) {
    PutAll({QStringLiteral("10820261220.htm"), QStringLiteral("IMG20200101.jpg"),
            QStringLiteral("notes.txt")});
    Put(ImagePath(Folder(), QStringLiteral("a.gif")));
    const StoreCounts counts = DeleteFiles(Folder(), ListNormalFiles(Folder()));
    EXPECT_EQ(counts.filesDeleted, 3U);
    EXPECT_TRUE(Present().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(ImagePath(Folder(), QStringLiteral("a.gif"))));
}

TEST_F(StoreFolder, AnEntryThatIsNoLongerAFileIsPassedOverAndTheRestGo) {
    const QStringList names = {QStringLiteral("10820031101.htm"), QStringLiteral("10820031102.htm"),
                               QStringLiteral("10820031103.htm"), QStringLiteral("10820031104.htm"),
                               QStringLiteral("10820031105.htm")};
    PutAll(names);
    const QStringList listed = ListNormalFiles(Folder());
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

    for (const bool everything : {false, true}) {
        SCOPED_TRACE(everything ? "every file" : "by date");
        const StoreCounts counts = everything
                                       ? DeleteFiles(Folder(), listed)
                                       : DeleteListingsBefore(Folder(), listed, QDate(2004, 1, 1));
        EXPECT_EQ(counts.filesGone, 3U);
        EXPECT_FALSE(counts.Failed());
        EXPECT_EQ(Present(), QStringList({names[2], names[3]}));
        EXPECT_TRUE(QFileInfo::exists(Html(names[2]) + QStringLiteral("/inner.txt")));
        EXPECT_TRUE(QFileInfo::exists(outside));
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
    const StoreCounts counts = DeleteListingsBefore(Folder(), names, QDate(2004, 1, 1));
    EXPECT_EQ(counts.filesDeleted, 2U);
    EXPECT_EQ(counts.failures, 1U);
    EXPECT_EQ(counts.firstFailedPath, Html(names[1]));
    EXPECT_EQ(counts.firstFailure, SystemErrorText(EPERM));
    EXPECT_EQ(Present(), QStringList({names[1]}));
}

} // namespace
