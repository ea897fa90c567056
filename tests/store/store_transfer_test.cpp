// Export and import in plain mode, and the rules both modes share.
#include "core/atomic_file.h"
#include "core/system_error.h"
#include "store/file_copy.h"
#include "store/transfer_fixture.h"

#include <sys/stat.h>

namespace {

TEST_F(StoreTransfer, PlainRoundTripGivesTheSameStore) {
    FillStore();
    const Snapshot before = Take(Program());

    const TransferResult exported = Export(TransferMode::Plain, Medium());
    EXPECT_EQ(exported.end, TransferEnd::Done);
    EXPECT_EQ(exported.filesCopied, 5U);
    EXPECT_EQ(exported.failures.count, 0U);
    EXPECT_EQ(m_prompter.Shown(),
              QStringList{QStringLiteral("「") + OnMedium(QStringLiteral("Kelbrin")) + kWritten});
    EXPECT_EQ(m_rememberedSave, Medium());
    // The Kelbrin folder has html and image directly below it like the program folder, so both
    // give a snapshot with the same relative names.
    EXPECT_EQ(Take(OnMedium(QStringLiteral("Kelbrin"))), before) << "the medium holds the store";
    // FillStore puts in three listings and two pictures. The plain form counts them in one run
    // from 0 to 5, where the compressed form starts again for each archive.
    EXPECT_EQ(m_progress.front(), std::make_pair(qsizetype{0}, qsizetype{5}));
    EXPECT_EQ(m_progress.back(), std::make_pair(qsizetype{5}, qsizetype{5}));

    WipeStore();
    m_prompter.ClearShown();
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    const TransferResult imported = Import(TransferMode::Plain, kelbrin);
    EXPECT_EQ(imported.end, TransferEnd::Done);
    EXPECT_EQ(Take(Program()), before);
    EXPECT_EQ(m_prompter.Shown(),
              QStringList{QStringLiteral("「") + kelbrin + kRead + kFromFolders});
    EXPECT_EQ(m_shownBeforeRefresh, std::vector<qsizetype>{0}) << "the view refreshes first";
    EXPECT_EQ(m_rememberedLoad, kelbrin);
}

TEST_F(StoreTransfer, SecondPlainExportReplacesSameNamedFilesAndKeepsOthers) {
    FillStore();
    const QString onMedium = OnMedium(QStringLiteral("Kelbrin/html/10820031113.htm"));
    const QString older = OnMedium(QStringLiteral("Kelbrin/html/10820031001.htm"));
    const QString picture = OnMedium(QStringLiteral("Kelbrin/image/old.gif"));
    // Three files are on the medium before the export: one that the store also holds, and a
    // listing and a picture that it does not. The export writes over the first and does not clear
    // the folders, so the others stay.
    Put(onMedium, "an older copy");
    Put(older, "a listing the store no longer holds");
    Put(picture, "GIF89a-old");

    // The Kelbrin folder itself is chosen here, and the files still land in it, not in a second
    // Kelbrin below it.
    ASSERT_EQ(Export(TransferMode::Plain, OnMedium(QStringLiteral("Kelbrin"))).end,
              TransferEnd::Done);

    EXPECT_EQ(ReadAll(onMedium), QByteArray("listing 1108 13"));
    EXPECT_EQ(ReadAll(older), QByteArray("a listing the store no longer holds"));
    EXPECT_EQ(ReadAll(picture), QByteArray("GIF89a-old"));
    EXPECT_EQ(QDir(OnMedium(QStringLiteral("Kelbrin/html"))).entryList(QDir::Files).size(), 4);
}

// One folder the user may choose, the base that export takes from it, and the Kelbrin folder the
// files then go to.
struct BaseCase {
    const char* name;
    const char* chosen;
    const char* base;
    const char* kelbrin;
};

class ExportBase : public testing::TestWithParam<BaseCase> {};

// ExportBaseFolder steps up one level when the last part of the path is exactly Kelbrin, and
// KelbrinFolder adds that part again. The folder above and the Kelbrin folder itself so lead to
// the same place: /media/usb/backup and /media/usb/backup/Kelbrin both end at
// /media/usb/backup/Kelbrin.
TEST_P(ExportBase, TheFolderAboveAKelbrinFolderOfExactCase) {
    const BaseCase& c = GetParam();
    EXPECT_EQ(ExportBaseFolder(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.base));
    EXPECT_EQ(KelbrinFolder(ExportBaseFolder(QString::fromUtf8(c.chosen))),
              QString::fromUtf8(c.kelbrin));
}

// A trailing separator must not hide the last part: /media/usb/backup/Kelbrin/ still has the base
// /media/usb/backup. At the root the base keeps its separator, and joining must not double it: /
// gives /Kelbrin. The comparison is by case and by whole part, so kelbrin and MyKelbrin are
// ordinary folders that get a Kelbrin of their own.
INSTANTIATE_TEST_SUITE_P(
    Folders, ExportBase,
    testing::Values(BaseCase{"FolderAbove", "/media/usb/backup", "/media/usb/backup",
                             "/media/usb/backup/Kelbrin"},
                    BaseCase{"KelbrinItself", "/media/usb/backup/Kelbrin", "/media/usb/backup",
                             "/media/usb/backup/Kelbrin"},
                    BaseCase{"KelbrinWithSeparator", "/media/usb/backup/Kelbrin/",
                             "/media/usb/backup", "/media/usb/backup/Kelbrin"},
                    BaseCase{"OtherCase", "/media/usb/backup/kelbrin", "/media/usb/backup/kelbrin",
                             "/media/usb/backup/kelbrin/Kelbrin"},
                    BaseCase{"MerelyEndsInKelbrin", "/media/usb/MyKelbrin", "/media/usb/MyKelbrin",
                             "/media/usb/MyKelbrin/Kelbrin"},
                    BaseCase{"Root", "/", "/", "/Kelbrin"},
                    BaseCase{"KelbrinAtRoot", "/Kelbrin", "/", "/Kelbrin"}),
    RowName());

// The same rules on real folders: where the files land and what the message names.
TEST_F(StoreTransfer, ExportLandsInTheKelbrinFolderOfTheBase) {
    FillStore();
    QDir(Medium()).mkpath(QStringLiteral("backup/kelbrin"));
    QDir(Medium()).mkpath(QStringLiteral("MyKelbrin"));
    // Where the files would land if Kelbrin were cut off the end of the text MyKelbrin. It has to
    // be empty at the end.
    QDir(Medium()).mkpath(QStringLiteral("My"));
    struct Row {
        QString chosen;
        QString base;
        QString landed; // holds html and image afterwards
    };
    const std::vector<Row> rows = {
        {OnMedium(QStringLiteral("backup")), OnMedium(QStringLiteral("backup")),
         OnMedium(QStringLiteral("backup/Kelbrin"))},
        {OnMedium(QStringLiteral("backup/Kelbrin")), OnMedium(QStringLiteral("backup")),
         OnMedium(QStringLiteral("backup/Kelbrin"))},
        {OnMedium(QStringLiteral("backup/kelbrin")), OnMedium(QStringLiteral("backup/kelbrin")),
         OnMedium(QStringLiteral("backup/kelbrin/Kelbrin"))},
        // Only a folder named Kelbrin is one: a name that merely ends so is a base of its own.
        {OnMedium(QStringLiteral("MyKelbrin")), OnMedium(QStringLiteral("MyKelbrin")),
         OnMedium(QStringLiteral("MyKelbrin/Kelbrin"))},
    };
    // The rows run on one medium without clearing it. The second goes to the same place as the
    // first, and its counts stay at 3 and 2 because equal names are replaced.
    for (const Row& row : rows) {
        m_prompter.ClearShown();
        EXPECT_EQ(Export(TransferMode::Plain, row.chosen).end, TransferEnd::Done);
        EXPECT_EQ(m_rememberedSave, row.base);
        EXPECT_EQ(m_prompter.Shown(), QStringList{QStringLiteral("「") + row.landed + kWritten});
        EXPECT_EQ(Take(JoinPath(row.landed, QStringLiteral("html"))).size(), 3U)
            << row.chosen.toStdString();
        EXPECT_EQ(Take(JoinPath(row.landed, QStringLiteral("image"))).size(), 2U);
    }
    EXPECT_TRUE(Take(OnMedium(QStringLiteral("My"))).empty());
}

TEST_F(StoreTransfer, PlainExportWithoutPicturesCopiesListingsAndSaysNothing) {
    Put(Html(QStringLiteral("10820031113.htm")), "listing");
    // The lack of pictures ends the export as NothingToCopy, but the listings have been copied by
    // then and stay on the medium. No message is shown for this ending.
    EXPECT_EQ(Export(TransferMode::Plain, Medium()).end, TransferEnd::NothingToCopy);
    EXPECT_TRUE(m_prompter.Shown().isEmpty());
    EXPECT_EQ(ReadAll(OnMedium(QStringLiteral("Kelbrin/html/10820031113.htm"))),
              QByteArray("listing"));

    WipeStore();
    Put(Image(QStringLiteral("a.gif")), "GIF89a");
    // The reverse: the store holds a picture and no listing. The export stops at the listings, so
    // the picture does not get its turn.
    EXPECT_EQ(Export(TransferMode::Plain, Medium()).end, TransferEnd::NothingToCopy);
    EXPECT_TRUE(m_prompter.Shown().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(OnMedium(QStringLiteral("Kelbrin/image/a.gif"))))
        << "without listing files the pictures are not copied either";
}

// One import: the folder chosen, the mode, and how it should end. A null message with
// NothingToRead means that the expected text is built in the test, because it depends on the
// folder chosen.
struct NameCase {
    const char* name;
    const char* chosen; // below the medium
    TransferMode mode;
    TransferEnd end;
    const char* message; // nullptr: none
};

// StoreTransfer is a test fixture already, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in testing::Test a second time.
class ImportFolderName : public StoreTransfer, public testing::WithParamInterface<NameCase> {};

TEST_P(ImportFolderName, PathMustHoldKelbrin) {
    const NameCase& c = GetParam();
    // Good files lie in backup/Kelbrin for the rows to miss: choosing backup is refused even with
    // them one level below, and backup/kelbrin is refused for its case.
    Put(OnMedium(QStringLiteral("backup/Kelbrin/html/10820031113.htm")), "listing");
    Put(OnMedium(QStringLiteral("backup/Kelbrin/image/a.gif")), "GIF89a");
    QDir(Medium()).mkpath(QStringLiteral("backup/kelbrin"));
    QDir(Medium()).mkpath(QStringLiteral("Kelbrin/html"));

    const QString chosen = OnMedium(QString::fromUtf8(c.chosen));
    const TransferResult result = Import(c.mode, chosen);

    EXPECT_EQ(result.end, c.end);
    const QStringList expected =
        c.end == TransferEnd::NothingToRead
            ? QStringList{NothingToRead(chosen)}
            : (c.message == nullptr ? QStringList() : QStringList{QString::fromUtf8(c.message)});
    EXPECT_EQ(m_prompter.Shown(), expected);
    EXPECT_EQ(Take(Program()).size(), c.end == TransferEnd::Done ? 2U : 0U);
}

// Kelbrin/html passes the name check because Kelbrin is a part of the path, yet it has neither
// html and image folders nor archives of its own, so it ends as NothingToRead in both modes. The
// other rows fail on the name, whichever mode is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportFolderName,
    testing::Values(NameCase{"FolderAbove", "backup", TransferMode::Plain,
                             TransferEnd::WrongFolderName, "フォルダ名が違います"},
                    NameCase{"OtherCase", "backup/kelbrin", TransferMode::Plain,
                             TransferEnd::WrongFolderName, "フォルダ名が違います"},
                    NameCase{"OtherCaseCompressed", "backup/kelbrin", TransferMode::Compressed,
                             TransferEnd::WrongFolderName, "フォルダ名が違います"},
                    NameCase{"InsideKelbrinPlain", "Kelbrin/html", TransferMode::Plain,
                             TransferEnd::NothingToRead, nullptr},
                    NameCase{"InsideKelbrinCompressed", "Kelbrin/html", TransferMode::Compressed,
                             TransferEnd::NothingToRead, nullptr}),
    RowName());

TEST_F(StoreTransfer, ImportOfTheKelbrinFolderReplacesSameNamedFilesAndKeepsOthers) {
    // The store and the medium share one name. That file takes the medium's content, the store's
    // other listing stays, and the picture is new: an import merges by name and does not empty the
    // store first.
    Put(Html(QStringLiteral("10820031113.htm")), "stored copy");
    Put(Html(QStringLiteral("10820031001.htm")), "only in the store");
    Put(OnMedium(QStringLiteral("backup/Kelbrin/html/10820031113.htm")), "from the medium");
    Put(OnMedium(QStringLiteral("backup/Kelbrin/image/a.gif")), "GIF89a");
    const QString chosen = OnMedium(QStringLiteral("backup/Kelbrin"));

    EXPECT_EQ(Import(TransferMode::Plain, chosen).end, TransferEnd::Done);

    EXPECT_EQ(ReadAll(Html(QStringLiteral("10820031113.htm"))), QByteArray("from the medium"));
    EXPECT_EQ(ReadAll(Html(QStringLiteral("10820031001.htm"))), QByteArray("only in the store"));
    EXPECT_EQ(ReadAll(Image(QStringLiteral("a.gif"))), QByteArray("GIF89a"));
    EXPECT_EQ(m_prompter.Shown(),
              QStringList{QStringLiteral("「") + chosen + kRead + kFromFolders});
}

// What the picker is asked and what each mode remembers after each way an operation ends.
TEST_F(StoreTransfer, RememberedFoldersFollowEachEnding) {
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    QDir(Medium()).mkpath(QStringLiteral("Kelbrin"));
    // html.lzh without image.lzh serves two steps below: the compressed import stops for the
    // missing archive, and the plain import finds nothing it can read.
    Put(JoinPath(kelbrin, QStringLiteral("html.lzh")), "only one archive");

    // Cancels keep every remembered folder.
    m_dialog.setNextCancel();
    EXPECT_EQ(ExportStore(Services(), TransferMode::Plain, m_rememberedSave).end,
              TransferEnd::Cancelled);
    m_dialog.setNextCancel();
    EXPECT_EQ(ImportStore(Services(), TransferMode::Compressed, m_rememberedLoad, {}).end,
              TransferEnd::Cancelled);
    EXPECT_EQ(m_rememberedSave, QStringLiteral("(before)"));
    EXPECT_EQ(m_rememberedLoad, QStringLiteral("(before)"));
    ASSERT_EQ(m_dialog.Requests().size(), 2);
    // The last line of the prompt tells the user whether compression is on; the two calls use
    // different modes, so both texts are covered.
    EXPECT_EQ(
        m_dialog.Requests()[0].prompt,
        QStringLiteral("コピー先のフォルダ(Kelbrinフォルダ、上位フォルダのどちらでも可)を指定して下"
                       "さい。\r\n(オプション=圧縮なし)"));
    EXPECT_EQ(
        m_dialog.Requests()[1].prompt,
        QStringLiteral("コピー元の「Kelbrin」フォルダを指定して下さい。\r\n(オプション=圧縮あり)"));
    for (const FolderRequest& request : m_dialog.Requests()) {
        EXPECT_EQ(request.initialFolder, QStringLiteral("(before)"));
        EXPECT_EQ(request.owner, nullptr);
        EXPECT_TRUE(request.root.isEmpty());
        EXPECT_EQ(request.flags, kBrowseFileSystemFoldersOnly);
    }

    // A refused name keeps it.
    EXPECT_EQ(Import(TransferMode::Plain, Medium()).end, TransferEnd::WrongFolderName);
    EXPECT_EQ(m_rememberedLoad, QStringLiteral("(before)"));

    // A missing archive keeps the compressed one, and nothing is extracted.
    EXPECT_EQ(Import(TransferMode::Compressed, kelbrin).end, TransferEnd::NothingToRead);
    EXPECT_EQ(m_prompter.Shown().last(), kNoImageArchive);
    EXPECT_EQ(m_rememberedLoad, QStringLiteral("(before)"));
    EXPECT_TRUE(Take(Program()).empty());

    // A plain import takes the folder once its name passes, even when it holds nothing.
    EXPECT_EQ(Import(TransferMode::Plain, kelbrin).end, TransferEnd::NothingToRead);
    EXPECT_EQ(m_rememberedLoad, kelbrin);

    // An export remembers its base even when nothing could be written.
    m_rememberedSave = QStringLiteral("(before)");
    EXPECT_EQ(Export(TransferMode::Plain, OnMedium(QStringLiteral("Kelbrin"))).end,
              TransferEnd::NothingToCopy);
    EXPECT_EQ(m_rememberedSave, Medium()) << "no trailing separator: the next picker selects it";
    // The request still shows the value from before the call, because the remembered folder is
    // replaced after the picker has answered.
    EXPECT_EQ(m_dialog.Requests().last().initialFolder, QStringLiteral("(before)"));
}

// Files on the medium are outside input: only plain names of regular files arrive, and only in
// the store's two folders.
TEST_F(StoreTransfer, ImportTakesOnlyPlainNamesOfRegularFiles) {
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    const QString secret = OnMedium(QStringLiteral("secret.txt"));
    Put(secret, "outside the Kelbrin folder");
    Put(JoinPath(kelbrin, QStringLiteral("html/10820031113.htm")), "good");
    // A backslash is an ordinary character in a Linux file name, so this is one file in html. It
    // would turn into a path wherever backslashes separate folders, and the import leaves it out.
    Put(JoinPath(kelbrin, QStringLiteral("html/..\\..\\evil.htm")), "backslashes");
    // \a is a single control character in the name, not a backslash and a letter.
    Put(JoinPath(kelbrin, QStringLiteral("html/bell\a.htm")), "a control character");
    Put(JoinPath(kelbrin, QStringLiteral("html/.hidden.htm")), "hidden");
    Put(JoinPath(kelbrin, QStringLiteral("html/sub/10820031114.htm")), "in a subfolder");
    ASSERT_TRUE(QFile::link(secret, JoinPath(kelbrin, QStringLiteral("html/link.htm"))));
    Put(JoinPath(kelbrin, QStringLiteral("image/a.gif")), "GIF89a");
    const Snapshot medium = Take(Medium());

    const TransferResult result = Import(TransferMode::Plain, kelbrin);

    EXPECT_EQ(result.end, TransferEnd::Done);
    // The expected entries are read from the medium, not written out, because an entry holds the
    // modification time as well as the bytes.
    Snapshot expected = {
        {QStringLiteral("html/10820031113.htm"),
         Take(kelbrin)[QStringLiteral("html/10820031113.htm")]},
        {QStringLiteral("image/a.gif"), Take(kelbrin)[QStringLiteral("image/a.gif")]},
    };
    EXPECT_EQ(Take(Program()), expected);
    // Hidden entries are listed too, so a file that landed beside html and image would be seen.
    EXPECT_EQ(QDir(Program()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("html"), QStringLiteral("image")}));
    EXPECT_EQ(Take(Medium()), medium) << "the import never writes to the medium";
}

// A copy that cannot be put in place leaves what stood there and no temporary file; the others
// go on, and the message says that the import failed, how many and the first with its reason.
TEST_F(StoreTransfer, FailedCopyIsReportedAsAFailureWithoutATruncatedFile) {
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    // Of three files one cannot be put in place. The failure does not stop the run: the next
    // listing and the picture still arrive, so two are copied and one is counted as failed.
    Put(JoinPath(kelbrin, QStringLiteral("html/10820031113.htm")), "blocked");
    Put(JoinPath(kelbrin, QStringLiteral("html/10820031114.htm")), "arrives");
    Put(JoinPath(kelbrin, QStringLiteral("image/a.gif")), "GIF89a");
    // A folder of the same name stands where the first file would go.
    ASSERT_TRUE(QDir().mkpath(Html(QStringLiteral("10820031113.htm/kept"))));

    const TransferResult result = Import(TransferMode::Plain, kelbrin);

    EXPECT_EQ(result.end, TransferEnd::Failed);
    EXPECT_EQ(result.failures.count, 1U);
    EXPECT_EQ(result.failures.firstPath, Html(QStringLiteral("10820031113.htm")));
    EXPECT_EQ(result.filesCopied, 2U);
    EXPECT_TRUE(QFileInfo(Html(QStringLiteral("10820031113.htm/kept"))).isDir());
    // Includes hidden files, so a temporary left by the failed copy would show up.
    EXPECT_EQ(QDir(HtmlFolder(Program())).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("10820031114.htm")});
    // EISDIR is what rename gives when a file is to replace a folder.
    EXPECT_EQ(
        m_prompter.Shown(),
        QStringList{QStringLiteral("「") + kelbrin +
                    QStringLiteral("」\r\nからの読み込みに失敗しました。") + kFromFolders +
                    QStringLiteral("\r\n1 個のファイルを書き込めませんでした。\r\n最初のもの: ") +
                    Html(QStringLiteral("10820031113.htm")) + QStringLiteral("\r\n理由: ") +
                    SystemErrorText(EISDIR)});
}

} // namespace

namespace {

// What the store's folders hold besides plain files: none of it reaches the medium, in either
// form. (The sample of each kind sits in html/ and image/ alike.)
class ExportTakes : public StoreTransfer, public testing::WithParamInterface<TransferMode> {};

TEST_P(ExportTakes, OnlyPlainRegularFilesOfTheStore) {
    FillStore();
    const Snapshot plainFiles = Take(Program());
    const QString outside = OnMedium(QStringLiteral("outside.txt"));
    Put(outside, "not in the store");
    for (const QString& folder : {HtmlFolder(Program()), ImageFolder(Program())}) {
        ASSERT_TRUE(QFile::link(outside, JoinPath(folder, QStringLiteral("link.htm"))));
        // Opening a named pipe to read waits for a writer, so an export that opened this one would
        // hang instead of failing.
        ASSERT_EQ(
            ::mkfifo(QFile::encodeName(JoinPath(folder, QStringLiteral("fifo.htm"))).constData(),
                     0600),
            0);
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("sub/inner")));
        Put(JoinPath(folder, QStringLiteral(".hidden.htm")), "hidden");
    }

    const TransferResult exported = Export(GetParam(), Medium());
    ASSERT_EQ(exported.end, TransferEnd::Done) << exported.failures.firstReason.toStdString();
    // The odd entries are taken out of the store before the import. What is in the folders at the
    // end has then come from the medium, and an entry that had been exported would show up in the
    // comparison.
    for (const QString& folder : {HtmlFolder(Program()), ImageFolder(Program())}) {
        for (const char* name : {"link.htm", "fifo.htm", ".hidden.htm"}) {
            ASSERT_TRUE(QFile::remove(JoinPath(folder, QString::fromLatin1(name))));
        }
        ASSERT_TRUE(QDir(JoinPath(folder, QStringLiteral("sub"))).removeRecursively());
    }
    WipeStore();
    ASSERT_EQ(Import(GetParam(), OnMedium(QStringLiteral("Kelbrin"))).end, TransferEnd::Done);

    EXPECT_EQ(Take(Program()), plainFiles);
}

INSTANTIATE_TEST_SUITE_P(Forms, ExportTakes,
                         testing::Values(TransferMode::Plain, TransferMode::Compressed),
                         [](const testing::TestParamInfo<TransferMode>& row) {
                             return std::string(row.param == TransferMode::Plain ? "Plain"
                                                                                 : "Compressed");
                         });

// A file over the limit on a medium (a sparse 2 GB one costs no disk) is refused and reported;
// the others arrive.
TEST_F(StoreTransfer, PlainImportRefusesAFileOverTheLimit) {
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    Put(JoinPath(kelbrin, QStringLiteral("html/10820031113.htm")), "good");
    Put(JoinPath(kelbrin, QStringLiteral("image/a.gif")), "GIF89a");
    const QString huge = JoinPath(kelbrin, QStringLiteral("html/10820031114.htm"));
    Put(huge, "");
    // 2 << 30 is 2147483648, one more than a 32-bit int can hold, hence qint64.
    ASSERT_TRUE(QFile(huge).resize(qint64{2} << 30));

    const TransferResult result = Import(TransferMode::Plain, kelbrin);

    EXPECT_EQ(result.end, TransferEnd::Failed);
    // The refusal concerns this one file: the listing and the picture beside it are copied, yet
    // the end is Failed because one failed file is enough for that.
    EXPECT_EQ(result.filesCopied, 2U);
    EXPECT_EQ(result.failures.count, 1U);
    EXPECT_EQ(result.failures.firstReason, QStringLiteral("ファイルが大きすぎます"));
    EXPECT_FALSE(QFileInfo::exists(Html(QStringLiteral("10820031114.htm"))));
    EXPECT_EQ(QDir(HtmlFolder(Program())).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("10820031113.htm")});
}

// What a killed export left on the medium goes with the next export, once it is a minute old;
// a younger one may be another export's, and the user's own hidden files are not ours.
TEST_F(StoreTransfer, ExportRemovesItsOwnStaleTemporariesFromTheKelbrinFolder) {
    FillStore();
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    const QString prefix = QString::fromLatin1(kTemporaryPrefix);
    const QDateTime old = QDateTime::currentDateTime().addSecs(-120);
    // One in each folder an export writes to: Kelbrin itself for an archive, html and image for
    // plain copies. The plain export below clears the archive's temporary as well, so a leftover
    // of one form does not wait for an export in the same form.
    const QStringList stale = {
        JoinPath(kelbrin, prefix + QStringLiteral("html.lzh.x1")),
        JoinPath(kelbrin, QStringLiteral("html/") + prefix + QStringLiteral("10820031113.htm.a")),
        JoinPath(kelbrin, QStringLiteral("image/") + prefix + QStringLiteral("a.gif.b"))};
    for (const QString& path : stale) {
        Put(path, QByteArray(1000, 't'), old);
    }
    const QString young =
        JoinPath(kelbrin, QStringLiteral("html/") + prefix + QStringLiteral("10820031114.htm.c"));
    // Written without a date, so it has the present time and is under the age limit.
    Put(young, "being written");
    const QString usersOwn = JoinPath(kelbrin, QStringLiteral("html/.notes"));
    // As old as the stale ones and hidden, but without the prefix: age alone is not enough for
    // removal.
    Put(usersOwn, "mine", old);

    ASSERT_EQ(Export(TransferMode::Plain, Medium()).end, TransferEnd::Done);

    for (const QString& path : stale) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(young));
    EXPECT_TRUE(QFileInfo::exists(usersOwn));
}

// What the Kelbrin folder holds, how the switch is set, and what the import should do. read is the
// form it should report, and it is looked at only when the end is Done.
struct FormCase {
    const char* name;
    bool folders;  // html/ and image/
    bool archives; // html.lzh and image.lzh
    TransferMode switchSays;
    TransferEnd end;
    TransferMode read;
};

class ImportForm : public StoreTransfer, public testing::WithParamInterface<FormCase> {};

// 読込 reads what the Kelbrin folder holds; the switch only chooses where both are there.
TEST_P(ImportForm, ReadsTheFormTheFolderHolds) {
    const FormCase& c = GetParam();
    FillStore();
    const Snapshot before = Take(Program());
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    // Both forms are made by real exports into the same Kelbrin folder, so a row with both flags
    // has folders and archives side by side with the same content.
    if (c.folders) {
        ASSERT_EQ(Export(TransferMode::Plain, Medium()).end, TransferEnd::Done);
    }
    if (c.archives) {
        ASSERT_EQ(Export(TransferMode::Compressed, Medium()).end, TransferEnd::Done);
    }
    if (!c.folders && !c.archives) {
        ASSERT_TRUE(QDir().mkpath(kelbrin));
    }
    // The store is emptied after the exports, so a match with the first snapshot can only come
    // from the import.
    WipeStore();
    m_prompter.ClearShown();

    const TransferResult result = Import(c.switchSays, kelbrin);

    EXPECT_EQ(result.end, c.end);
    if (c.end == TransferEnd::Done) {
        EXPECT_EQ(result.form, c.read);
        EXPECT_EQ(Take(Program()), before);
        EXPECT_EQ(m_prompter.Shown(),
                  QStringList{QStringLiteral("「") + kelbrin + kRead +
                              (c.read == TransferMode::Plain ? kFromFolders : kFromArchives)});
    } else {
        EXPECT_EQ(m_prompter.Shown(), QStringList{NothingToRead(kelbrin)});
        EXPECT_TRUE(Take(Program()).empty());
    }
}

// FoldersSwitchOn shows the rule: the switch says Compressed, just the folders are there, so the
// folders are read and the form is Plain. With both there the two rows differ in the switch, and
// the form follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportForm,
    testing::Values(FormCase{"FoldersSwitchOff", true, false, TransferMode::Plain,
                             TransferEnd::Done, TransferMode::Plain},
                    FormCase{"FoldersSwitchOn", true, false, TransferMode::Compressed,
                             TransferEnd::Done, TransferMode::Plain},
                    FormCase{"ArchivesSwitchOff", false, true, TransferMode::Plain,
                             TransferEnd::Done, TransferMode::Compressed},
                    FormCase{"ArchivesSwitchOn", false, true, TransferMode::Compressed,
                             TransferEnd::Done, TransferMode::Compressed},
                    FormCase{"BothSwitchOff", true, true, TransferMode::Plain, TransferEnd::Done,
                             TransferMode::Plain},
                    FormCase{"BothSwitchOn", true, true, TransferMode::Compressed,
                             TransferEnd::Done, TransferMode::Compressed},
                    FormCase{"Neither", false, false, TransferMode::Compressed,
                             TransferEnd::NothingToRead, TransferMode::Plain}),
    RowName());

} // namespace
