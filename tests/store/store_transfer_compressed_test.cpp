// Export and import in compressed mode, with the real archiver.
#include "store/transfer_fixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>

namespace {

TEST_F(StoreTransfer, CompressedRoundTripGivesTheSameStore) {
    FillStore();
    const Snapshot before = Take(Program());

    const TransferResult exported = Export(TransferMode::Compressed, Medium());
    ASSERT_EQ(exported.end, TransferEnd::Done) << exported.failures.firstReason.toStdString();
    EXPECT_EQ(m_prompter.Shown(),
              QStringList{QStringLiteral("「") + OnMedium(QStringLiteral("Kelbrin")) + kWritten});
    EXPECT_EQ(QDir(OnMedium(QStringLiteral("Kelbrin"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("html.lzh"), QStringLiteral("image.lzh")}));
    // Every member of each archive is counted, in order: three listings, then two pictures.
    const std::vector<std::pair<qsizetype, qsizetype>> steps = {{0, 3}, {1, 3}, {2, 3}, {3, 3},
                                                                {0, 2}, {1, 2}, {2, 2}};
    const QStringList archives = {QStringLiteral("html.lzh"),  QStringLiteral("html.lzh"),
                                  QStringLiteral("html.lzh"),  QStringLiteral("html.lzh"),
                                  QStringLiteral("image.lzh"), QStringLiteral("image.lzh"),
                                  QStringLiteral("image.lzh")};
    // Export and import report the same steps, as both count archive members. m_progress holds
    // done and total, m_progressOf the archive at the same index, so the two lists are read side
    // by side: four steps for three listings, three for two pictures.
    EXPECT_EQ(m_progress, steps);
    EXPECT_EQ(m_progressOf, archives);
    // What is remembered is the folder above Kelbrin, not the Kelbrin folder the archives went
    // into.
    EXPECT_EQ(m_rememberedSave, Medium());

    WipeStore();
    // Cleared so that the checks below see the import's own messages and steps.
    m_prompter.ClearShown();
    m_progress.clear();
    m_progressOf.clear();
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    const TransferResult imported = Import(TransferMode::Compressed, kelbrin);
    ASSERT_EQ(imported.end, TransferEnd::Done) << imported.failures.firstReason.toStdString();
    EXPECT_EQ(m_progress, steps);
    EXPECT_EQ(m_progressOf, archives);
    EXPECT_EQ(Take(Program()), before);
    EXPECT_EQ(m_prompter.Shown(),
              QStringList{QStringLiteral("「") + kelbrin + kRead + kFromArchives});
    // The refresh notes how many messages had been shown by then: a single entry of 0 means that
    // it ran once and before the closing message.
    EXPECT_EQ(m_shownBeforeRefresh, std::vector<qsizetype>{0}) << "the view refreshes first";
    EXPECT_EQ(m_rememberedLoad, kelbrin);
}

TEST_F(StoreTransfer, CompressedImportRemembersTheFolderOnlyWithBothArchives) {
    FillStore();
    ASSERT_EQ(Export(TransferMode::Compressed, Medium()).end, TransferEnd::Done);
    WipeStore();
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    // Moves html.lzh up beside the Kelbrin folder, which leaves image.lzh alone in it. Both
    // archives must be present before either is extracted, and until then the remembered folder
    // keeps the value it had, "(before)".
    ASSERT_TRUE(QFile::rename(JoinPath(kelbrin, QStringLiteral("html.lzh")),
                              JoinPath(Medium(), QStringLiteral("html.lzh"))));

    EXPECT_EQ(Import(TransferMode::Compressed, kelbrin).end, TransferEnd::NothingToRead);
    EXPECT_EQ(m_prompter.Shown().last(), kNoHtmlArchive);
    EXPECT_EQ(m_rememberedLoad, QStringLiteral("(before)"));
    EXPECT_TRUE(Take(Program()).empty()) << "image.lzh is not extracted alone";
}

// The archives are there: the message says what went wrong with them, in the archiver's words.
TEST_F(StoreTransfer, CompressedImportOfABrokenArchiveNamesItAndTheReason) {
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    // Both files exist by name but hold no archive data, so the import gets past the presence
    // check and ends as Failed, not as NothingToRead. The second is tried although the first
    // failed, which makes two failures. The folder is remembered all the same, since that depends
    // on the archives being there and not on their content.
    Put(JoinPath(kelbrin, QStringLiteral("html.lzh")), "no archive at all");
    Put(JoinPath(kelbrin, QStringLiteral("image.lzh")), "nor this");

    const TransferResult result = Import(TransferMode::Compressed, kelbrin);

    EXPECT_EQ(result.end, TransferEnd::Failed);
    EXPECT_EQ(result.failures.count, 2U);
    EXPECT_EQ(result.failures.firstPath, JoinPath(kelbrin, QStringLiteral("html.lzh")));
    ASSERT_FALSE(result.failures.firstReason.isEmpty());
    EXPECT_EQ(m_prompter.Shown(),
              QStringList{
                  QStringLiteral("「") + kelbrin +
                  QStringLiteral("」\r\nからの読み込みに失敗しました。") + kFromArchives +
                  QStringLiteral("\r\n2 個の圧縮ファイルを展開できませんでした。\r\n最初のもの: ") +
                  result.failures.firstPath + QStringLiteral("\r\n理由: ") +
                  result.failures.firstReason});
    EXPECT_EQ(m_rememberedLoad, kelbrin);
    EXPECT_TRUE(Take(Program()).empty());
}

TEST_F(StoreTransfer, CompressedExportThatCannotWriteSaysSo) {
    FillStore();
    // With a file in the way the Kelbrin folder cannot be made. That counts as a single failure
    // under the folder's own path, although two archives were due, and the file in the way is left
    // untouched.
    Put(OnMedium(QStringLiteral("Kelbrin")), "a file where the folder would be");

    EXPECT_EQ(Export(TransferMode::Compressed, Medium()).end, TransferEnd::Failed);
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    EXPECT_EQ(m_prompter.Shown(),
              QStringList{QStringLiteral("「") + kelbrin +
                          QStringLiteral("」\r\nへの書き出しに失敗しました。\r\n"
                                         "1 個の圧縮ファイルを作れませんでした。\r\n最初のもの: ") +
                          kelbrin + QStringLiteral("\r\n理由: 同じ名前のものが既にあります")});
    EXPECT_EQ(ReadAll(OnMedium(QStringLiteral("Kelbrin"))),
              QByteArray("a file where the folder would be"));
}

// Archives made by another LZH tool, as another installation may bring them: jlha packs the two
// folders (from inside each, with the full archive name) at two header levels.
TEST_F(StoreTransfer, CompressedImportOfArchivesThatJlhaWrote) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("jlha")).isEmpty())
        << "jlha is missing: scripts/setup installs it";
    FillStore();
    const Snapshot before = Take(Program());
    const QString kelbrin = OnMedium(QStringLiteral("Kelbrin"));
    ASSERT_TRUE(QDir().mkpath(kelbrin));
    // The digit after a is the header level: 2 for the listings, 1 for the pictures. The time
    // limits at the end depend on this pairing.
    const std::pair<const char*, QString> packs[] = {{"a2o5q", HtmlFolder(Program())},
                                                     {"a1o7q", ImageFolder(Program())}};
    for (const auto& [options, folder] : packs) {
        const QString archive =
            JoinPath(kelbrin, QFileInfo(folder).fileName() + QStringLiteral(".lzh"));
        QProcess jlha;
        // Run from inside the folder with bare file names, so the members carry no folder part.
        jlha.setWorkingDirectory(folder);
        // Puts errors and output in one stream, so the message on failure shows both.
        jlha.setProcessChannelMode(QProcess::MergedChannels);
        jlha.start(QStringLiteral("jlha"), QStringList{QString::fromLatin1(options), archive} +
                                               QDir(folder).entryList(QDir::Files, QDir::Name));
        ASSERT_TRUE(jlha.waitForFinished(60000));
        ASSERT_EQ(jlha.exitCode(), 0) << jlha.readAll().toStdString();
    }
    WipeStore();

    const TransferResult imported = Import(TransferMode::Compressed, kelbrin);

    ASSERT_EQ(imported.end, TransferEnd::Done) << imported.failures.firstReason.toStdString();
    const Snapshot after = Take(Program());
    // Equal sizes together with the lookup of each earlier name prove that the two stores hold the
    // same names. The files are compared one by one, not as whole snapshots, because the picture
    // times may differ a little.
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, file] : before) {
        ASSERT_TRUE(after.contains(name)) << name.toStdString();
        EXPECT_EQ(after.at(name).bytes, file.bytes) << name.toStdString();
        // Level 1 keeps local time in two-second steps; level 2 keeps the second.
        const qint64 drift = file.modified.secsTo(after.at(name).modified);
        EXPECT_LE(std::abs(drift), name.startsWith(QStringLiteral("html/")) ? 0 : 2)
            << name.toStdString();
    }
}

} // namespace
