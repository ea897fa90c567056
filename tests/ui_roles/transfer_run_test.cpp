/*
 * Exports a real store of a few hundred files to a temporary folder and checks what a TransferRun
 * hands back to its caller. The fixture fills the store and answers the export's questions through
 * a scripted dialog and prompter, while the run's two callbacks record the figures and the end of
 * the work. The first test compares those records after the export has returned and again after
 * the event loop has turned. The second calls Begin, CloseAtEnd and End alone, with no files
 * copied.
 */
#include "core/atomic_file.h"
#include "core/program_context.h"
#include "store/modsfolder.h"
#include "store/store_export.h"
#include "support/program_folder.h"
#include "support/scripted_folder_dialog.h"
#include "support/scripted_prompter.h"
#include "ui/transfer_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kListings = 300;

// A real export of a store of some hundred files through the run's services: the copying runs
// off the caller's thread, its figures come back to the caller's thread in order, and none shows
// once the work has ended.
class TransferRunTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        ASSERT_TRUE(m_medium.isValid());
        QStringList names;
        // The two numbers differ as a pair for each i: 0 gives 1 and 10, 299 gives 18 and 16.
        for (int i = 0; i < kListings; ++i) {
            names.append(QStringLiteral("1%1200311%2.htm")
                             .arg(i % 47 + 1, 2, 10, QLatin1Char('0'))
                             .arg(i / 47 + 10, 2, 10, QLatin1Char('0')));
        }
        // The expected count is taken from the list after this, not from kListings.
        names.removeDuplicates();
        m_listings = names.size();
        PutAll(names);
        // One image beside the listings, hence the m_listings + 1 in the totals below.
        ASSERT_TRUE(WriteFileAtomically(JoinPath(ImageFolder(Folder()), QStringLiteral("a.gif")),
                                        "GIF89a"));
    }

    TransferResult Export(TransferRun& run) {
        m_dialog.setNextDirectory(m_medium.path());
        QString remembered;
        return ExportStore(run.Services(Folder(), m_picker, m_prompter, nullptr),
                           TransferMode::Plain, remembered);
    }

    QTemporaryDir m_medium;
    qsizetype m_listings = 0;
    ScriptedFolderDialog m_dialog;
    ScriptedPrompter m_prompter;
    // Declared after the dialog and prompter it is built from, as members are initialised in order
    // of declaration.
    modSFolder m_picker{m_dialog, m_prompter};
};

TEST_F(TransferRunTest, FiguresComeBackInOrderAndStopWithTheWork) {
    std::vector<TransferRun::Figures> shown;
    int workEnded = 0;
    // No real count is -1, so a callback that never ran fails the comparisons below.
    qsizetype shownAfterEnd = -1;
    qsizetype boxesAtWorkEnd = -1;
    TransferRun run(
        [&](const TransferRun::Figures& figures) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            shown.push_back(figures);
        },
        [&] {
            ++workEnded;
            shownAfterEnd = static_cast<qsizetype>(shown.size());
            boxesAtWorkEnd = m_prompter.Shown().size();
        });
    run.Begin();
    EXPECT_TRUE(run.IsRunning());
    const TransferResult result = Export(run);
    EXPECT_EQ(result.end, TransferEnd::Done);
    EXPECT_EQ(result.filesCopied, static_cast<std::uint64_t>(m_listings + 1));
    EXPECT_EQ(workEnded, 1);
    EXPECT_EQ(boxesAtWorkEnd, 0) << "the progress is gone before the closing message";
    EXPECT_EQ(m_prompter.Shown().size(), 1);
    // Figures still on their way when the work ended stay away.
    QCoreApplication::processEvents();
    // A figure delivered by the loop just turned would have made the list longer than it was when
    // the work ended.
    EXPECT_EQ(static_cast<qsizetype>(shown.size()), shownAfterEnd);
    // With no figures at all the loop below would check nothing and pass.
    ASSERT_FALSE(shown.empty());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].total, m_listings + 1);
        EXPECT_TRUE(shown[i].archive.isEmpty());
        if (i > 0) {
            // Equal neighbours are allowed; only a falling count is wrong.
            EXPECT_GE(shown[i].done, shown[i - 1].done);
        }
    }
    EXPECT_FALSE(run.End());
    EXPECT_FALSE(run.IsRunning());
}

// A close asked while a transfer runs is answered once, at its end.
TEST(TransferRunClose, AskedWhileRunningComesAtTheEndOnce) {
    const struct {
        const char* name;
        bool askClose;
    } rows[] = {{"no close", false}, {"close asked", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TransferRun run([](const TransferRun::Figures&) {}, [] {});
        run.Begin();
        if (row.askClose) {
            run.CloseAtEnd();
        }
        EXPECT_EQ(run.End(), row.askClose);
        // The same run object is used again, to show that End() also clears the request.
        run.Begin();
        EXPECT_FALSE(run.End()) << "the next transfer starts with no close asked";
    }
}

} // namespace
