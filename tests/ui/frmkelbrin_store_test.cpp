// The store buttons of the main window: export (Command7) and import (Command8) on the real
// window, with a temporary medium and scripted folder choices.
#include "index/store_index.h"
#include "ui/index_probe.h"
#include "ui/window_fixture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <csignal>
#include <map>
#include <set>
#include <sys/resource.h>

namespace {

constexpr RegionNumber kTokyo = 8;
const QDate kToday(2003, 11, 13);

class KelbrinStore : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(m_medium.isValid());
        StorePast("place", kTokyo);
        StorePast("windowstate", 0);
    }

    QString Medium() const { return m_medium.path(); }

    std::set<QString> DisabledLockControls() {
        std::set<QString> disabled;
        for (const QString& name : LockedControlNames()) {
            if (!Control(name)->isEnabled()) {
                disabled.insert(name);
            }
        }
        return disabled;
    }
    // Day buttons without a listing file stay disabled after an unlock; nothing else does.
    std::set<QString> DisabledAtRest(const std::set<int>& daysWithListing) {
        std::set<QString> disabled;
        for (int i = 0; i < kDayButtonCount; ++i) {
            if (!daysWithListing.contains(i)) {
                disabled.insert(ControlName("Command5", i));
            }
        }
        return disabled;
    }
    void ExpectAtNow(int hour) {
        SettlePanes();
        const QString file = ListingFileName(0, kTokyo, kToday);
        EXPECT_TRUE(AddressBox().endsWith(ListingAddressEnd(file, hour)))
            << AddressBox().toStdString();
    }

    QTemporaryDir m_medium;
};

TEST_F(KelbrinStore, AfterACancelTheWindowIsUnlockedAndBackAtNow) {
    PutListing(0, kTokyo, kToday);
    for (const char* button : {"Command7", "Command8"}) {
        for (const int check6 : {0, 1}) {
            StorePast("check6", check6);
            OpenAndShow();
            Button("Command6", 17)->click(); // away from now
            Button("Command5", 1)->click();
            m_clock.Set(At(2003, 11, 13, 12));

            Button(button)->click(); // the folder dialog has no answer: cancelled

            EXPECT_TRUE(m_prompter.Shown().isEmpty()) << button;
            EXPECT_EQ(DisabledLockControls(), DisabledAtRest({1})) << button;
            EXPECT_FALSE(Control("Label3")->isVisible());
            ExpectAtNow(12);
            m_window.reset();
            m_clock.Set(At(2003, 11, 13, 10));
        }
    }
    EXPECT_EQ(m_folders.Requests().size(), 4);
}

// A plain export and import through the buttons: locked while they run, Label3 gone before the
// message, the imported days shown before it, the folders remembered across a restart.
TEST_F(KelbrinStore, PlainExportThenImportThroughTheButtons) {
    PutListing(0, kTokyo, kToday);
    PutListing(0, kTokyo, kToday.addDays(2));
    PutFile(QStringLiteral("notes.txt"));
    ASSERT_TRUE(QFile::copy(HtmlPath(QStringLiteral("notes.txt")),
                            Folder() + QStringLiteral("/image/a.gif")));
    frmKelbrin& window = OpenAndShow();

    QStringList progressAtMessage;
    std::set<QString> disabledAtMessage;
    m_prompter.WhenShown([&](const QString&) {
        progressAtMessage.append(Control<QLabel>("Label3")->isVisible()
                                     ? Control<QLabel>("Label3")->text()
                                     : QStringLiteral("(hidden)"));
        disabledAtMessage = DisabledLockControls();
    });
    m_folders.setNextDirectory(Medium());
    Button("Command7")->click();

    const QString kelbrin = Medium() + QStringLiteral("/Kelbrin");
    ASSERT_EQ(m_prompter.Shown(), QStringList{QStringLiteral("「") + kelbrin +
                                              QStringLiteral("」\r\nに書き出しました")});
    EXPECT_EQ(progressAtMessage, QStringList{QStringLiteral("(hidden)")});
    EXPECT_EQ(disabledAtMessage.size(), LockedControlNames().size()) << "all locked";
    window.WriteStateForEnding(); // the remembered folder, as a close writes it
    EXPECT_EQ(Past("savedir"), Medium());
    EXPECT_EQ(DisabledLockControls(), DisabledAtRest({1, 3}));

    // The store loses a listing; the import brings it back.
    ASSERT_TRUE(QFile::remove(HtmlPath(ListingFileName(0, kTokyo, kToday.addDays(2)))));
    m_window->close();
    m_window.reset();
    EXPECT_EQ(Past("savedir"), Medium()) << "written at shut-down";
    OpenAndShow();
    EXPECT_FALSE(Button("Command5", 3)->isEnabled());

    progressAtMessage.clear();
    bool dayShownAtMessage = false;
    m_prompter.ClearShown();
    m_prompter.WhenShown([&](const QString&) {
        progressAtMessage.append(Control<QLabel>("Label3")->isVisible()
                                     ? Control<QLabel>("Label3")->text()
                                     : QStringLiteral("(hidden)"));
        dayShownAtMessage = Button("Command5", 3)->isEnabled();
        disabledAtMessage = DisabledLockControls();
    });
    m_folders.setNextDirectory(kelbrin);
    Button("Command8")->click();

    ASSERT_EQ(
        m_prompter.Shown(),
        QStringList{QStringLiteral("「") + kelbrin +
                    QStringLiteral("」\r\nから読み込みました\r\n(フォルダ html と image から)")});
    EXPECT_EQ(progressAtMessage, QStringList{QStringLiteral("(hidden)")});
    EXPECT_TRUE(dayShownAtMessage) << "the imported day shows before the message";
    EXPECT_TRUE(disabledAtMessage.contains(QStringLiteral("Command8")));
    EXPECT_EQ(m_folders.Requests().last().initialFolder, QString()) << "loaddir starts empty";
    EXPECT_TRUE(QFileInfo::exists(HtmlPath(ListingFileName(0, kTokyo, kToday.addDays(2)))));
    EXPECT_EQ(DisabledLockControls(), DisabledAtRest({1, 3}));
    ExpectAtNow(10);
    m_window->close();
    EXPECT_EQ(Past("loaddir"), kelbrin);
}

// Every file below a folder by its path there, with its bytes.
std::map<QString, QByteArray> FilesBelow(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        files[QDir(folder).relativeFilePath(path)] = ReadAll(path);
    }
    return files;
}

// Watches the window's event loop while a click runs: how long it went without a turn, and
// what Label3 said meanwhile.
class LoopWatch {
public:
    explicit LoopWatch(QLabel* label) : m_label(label) {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Turn(); });
        m_clock.start();
        m_timer.start();
    }
    qint64 LongestMs() const { return m_longest; }
    const std::set<QString>& Texts() const { return m_texts; }

private:
    void Turn() {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        if (m_label->isVisible()) {
            m_texts.insert(m_label->text());
        }
    }

    QLabel* m_label;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    std::set<QString> m_texts;
};

// A store of 1,500 files: 1,000 listings and 500 pictures, each of its own bytes.
class KelbrinLargeStore : public KelbrinStore {
protected:
    void SetUp() override {
        KelbrinStore::SetUp();
        const QByteArray listing = ReadAll(QStringLiteral(DRAVOLIN_FIXTURES "/ui/listing_day.htm"));
        int written = 0;
        for (RegionNumber region = 1; region <= kRegionCount && written < 1000; ++region) {
            for (BandNumber band = 0; band < kBandCount && written < 1000; ++band) {
                for (int day = 0; day < 6 && written < 1000; ++day, ++written) {
                    Write(HtmlPath(ListingFileName(band, region, kToday.addDays(day))),
                          listing + QByteArray::number(written));
                }
            }
        }
        for (int i = 0; i < 500; ++i) {
            Write(Folder() + QStringLiteral("/image/p%1.gif").arg(i),
                  QByteArray("GIF89a") + QByteArray(i, 'p'));
        }
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The index file holds every listing, and Label3, which counts the window's catch-up, is
    // gone: the window has taken the catch-up's end too.
    bool IndexCaughtUp() { return ::IndexCaughtUp(Folder()) && !Control("Label3")->isVisible(); }
    std::map<QString, QByteArray> Store() const {
        std::map<QString, QByteArray> files = FilesBelow(Folder());
        files.erase(QStringLiteral("iniKLB.ini"));
        // The search index beside them is the window's own, rebuilt from the listings.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            files.erase(QString::fromLatin1(kIndexFileName) + QString::fromLatin1(suffix));
        }
        return files;
    }
};

// The window keeps being served while the files are copied off its thread, Label3 counts them,
// and what arrives is what was sent. The longest stretch is reported; the bound asserted is
// generous (the benchmark measures it), so that a loaded machine does not fail it.
class KelbrinLargeStoreForms : public KelbrinLargeStore,
                               public testing::WithParamInterface<bool> {};

// Both forms (the parameter: 読み書きデータを圧縮する ticked).
TEST_P(KelbrinLargeStoreForms, ExportAndImportOf1500FilesKeepTheWindowServed) {
    const bool compressed = GetParam();
    StorePast("check6", compressed ? 1 : 0);
    frmKelbrin& window = OpenAndShow();
    // The search index takes the listings in first; it counts them in Label3 too.
    ASSERT_TRUE(QTest::qWaitFor([this] { return IndexCaughtUp(); }, 60000));
    const std::map<QString, QByteArray> before = Store();
    ASSERT_EQ(before.size(), 1500U) << [&before] {
        std::string names; // the ones that are neither a listing nor a picture
        for (const auto& [name, bytes] : before) {
            const bool listing =
                name.startsWith(QStringLiteral("html/")) && name.endsWith(QStringLiteral(".htm"));
            if (!listing && !name.startsWith(QStringLiteral("image/p"))) {
                names += name.toStdString() + ' ';
            }
        }
        return names;
    }();

    for (const bool exporting : {true, false}) {
        if (!exporting) {
            ASSERT_TRUE(QDir(Folder() + QStringLiteral("/html")).removeRecursively());
            ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("html")));
        }
        m_prompter.ClearShown();
        m_folders.setNextDirectory(exporting ? Medium() : Medium() + QStringLiteral("/Kelbrin"));
        LoopWatch watch(Control<QLabel>("Label3"));
        Button(exporting ? "Command7" : "Command8")->click();

        std::printf("%s %s of 1,500 files: longest stretch without an event-loop turn %lld ms\n",
                    compressed ? "compressed" : "plain", exporting ? "export" : "import",
                    static_cast<long long>(watch.LongestMs()));
        RecordProperty(exporting ? "export_longest_stretch_ms" : "import_longest_stretch_ms",
                       static_cast<int>(watch.LongestMs()));
        EXPECT_LT(watch.LongestMs(), 2000);
        ASSERT_EQ(m_prompter.Shown().size(), 1);
        EXPECT_TRUE(m_prompter.Shown()[0].contains(
            exporting ? QStringLiteral("に書き出しました") : QStringLiteral("から読み込みました")))
            << m_prompter.Shown()[0].toStdString();
        EXPECT_FALSE(watch.Texts().empty()) << "Label3 showed the progress";
        // Files of both folders, or the members of each archive.
        for (const QString& text : watch.Texts()) {
            const bool counted = compressed ? (text.startsWith(QStringLiteral("html.lzh ")) &&
                                               text.endsWith(QStringLiteral(" / 1000"))) ||
                                                  (text.startsWith(QStringLiteral("image.lzh ")) &&
                                                   text.endsWith(QStringLiteral(" / 500")))
                                            : text.endsWith(QStringLiteral(" / 1500"));
            // After an import the index counts what it takes in, once the transfer is over.
            EXPECT_TRUE(counted || text.startsWith(QStringLiteral("索引を作成中 ")))
                << text.toStdString();
        }
        ASSERT_TRUE(QTest::qWaitFor([this] { return IndexCaughtUp(); }, 60000));
        EXPECT_EQ(EnabledLockControls().count(QStringLiteral("Command7")), 1U) << "unlocked";
        if (exporting && !compressed) {
            EXPECT_EQ(FilesBelow(Medium() + QStringLiteral("/Kelbrin")), before);
        } else if (exporting) {
            EXPECT_EQ(QDir(Medium() + QStringLiteral("/Kelbrin")).entryList(QDir::Files),
                      (QStringList{QStringLiteral("html.lzh"), QStringLiteral("image.lzh")}));
        } else {
            EXPECT_EQ(Store(), before);
        }
    }
    (void)window;
}

INSTANTIATE_TEST_SUITE_P(Forms, KelbrinLargeStoreForms, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "Compressed" : "Plain");
                         });

// A close asked while the files are copied is not lost: the window closes when the work ends,
// after its message, with its state written; for 書込 and for 読込.
TEST_F(KelbrinLargeStore, ACloseDuringATransferClosesTheWindowWhenItEnds) {
    for (const char* button : {"Command7", "Command8"}) {
        SCOPED_TRACE(button);
        const bool exporting = QLatin1String(button) == QLatin1String("Command7");
        if (!exporting) {
            ASSERT_TRUE(QDir(Folder() + QStringLiteral("/html")).removeRecursively());
            ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("html")));
        }
        m_prompter.ClearShown();
        frmKelbrin& window = OpenAndShow();
        bool lockedAtClose = false;
        QTimer::singleShot(0, &window, [&] {
            // The transfer runs: the window is locked.
            lockedAtClose = !Button(button)->isEnabled();
            window.close();
        });
        m_folders.setNextDirectory(exporting ? Medium() : Medium() + QStringLiteral("/Kelbrin"));
        Button(button)->click();

        EXPECT_TRUE(lockedAtClose);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(m_prompter.Shown().size(), 1);
        EXPECT_EQ(FilesBelow(exporting ? Medium() + QStringLiteral("/Kelbrin")
                                       : Folder() + QStringLiteral("/html"))
                      .size(),
                  exporting ? 1500U : 1000U);
        EXPECT_EQ(Past(exporting ? "savedir" : "loaddir"),
                  exporting ? Medium() : Medium() + QStringLiteral("/Kelbrin"))
            << "written at the close";
        m_window.reset();
    }
}

// A write the system refuses (files over a size the process may write) is reported: the export
// says it failed, how many files and the first with the reason, never "書き出しました".
TEST_F(KelbrinStore, AFailedPlainCopyIsReportedAsAFailure) {
    PutListing(0, kTokyo, kToday);
    const QString big = ListingFileName(0, kTokyo, kToday.addDays(1));
    {
        QFile file(HtmlPath(big));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(200 * 1024, 'x')), 200 * 1024);
    }
    ASSERT_TRUE(QFile::copy(HtmlPath(ListingFileName(0, kTokyo, kToday)),
                            Folder() + QStringLiteral("/image/a.gif")));
    OpenAndShow();

    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    m_folders.setNextDirectory(Medium());
    Button("Command7")->click();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &previous), 0);
    std::signal(SIGXFSZ, previousHandler);

    const QString kelbrin = Medium() + QStringLiteral("/Kelbrin");
    EXPECT_EQ(m_prompter.Shown(),
              QStringList{QStringLiteral("「") + kelbrin +
                          QStringLiteral("」\r\nへの書き出しに失敗しました。\r\n"
                                         "1 個のファイルを書き込めませんでした。\r\n最初のもの: ") +
                          kelbrin + QStringLiteral("/html/") + big +
                          QStringLiteral("\r\n理由: ファイルが大きすぎます")});
    EXPECT_FALSE(QFileInfo::exists(kelbrin + QStringLiteral("/html/") + big));
    EXPECT_TRUE(QFileInfo::exists(kelbrin + QStringLiteral("/image/a.gif")));
    EXPECT_EQ(QDir(kelbrin + QStringLiteral("/html")).entryList(QDir::Files | QDir::Hidden).size(),
              1)
        << "no temporary is left";
}

// A store folder with no file in it: the compressed form writes its archive holding nothing, and
// reading that archive back brings nothing of it and all of the other; the plain form copies
// what there is and says nothing when the pictures are none.
struct EmptyFolderRow {
    const char* name;
    bool compressed;
    bool listings; // html/ holds a listing
    bool pictures; // image/ holds a picture
    bool exportSays;
    bool importSays;
};

void PrintTo(const EmptyFolderRow& row, std::ostream* out) {
    *out << row.name;
}

class KelbrinEmptyFolder : public KelbrinStore,
                           public testing::WithParamInterface<EmptyFolderRow> {};

TEST_P(KelbrinEmptyFolder, IsWrittenAndReadBackThroughTheButtons) {
    const EmptyFolderRow& row = GetParam();
    StorePast("check6", row.compressed ? 1 : 0);
    if (row.listings) {
        PutListing(0, kTokyo, kToday);
    }
    if (row.pictures) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(DRAVOLIN_FIXTURES "/ui/listing_day.htm"),
                                Folder() + QStringLiteral("/image/a.gif")));
    }
    const std::map<QString, QByteArray> before = FilesBelow(Folder() + QStringLiteral("/html"));
    const std::map<QString, QByteArray> pictures = FilesBelow(Folder() + QStringLiteral("/image"));
    OpenAndShow();
    const QString kelbrin = Medium() + QStringLiteral("/Kelbrin");

    m_folders.setNextDirectory(Medium());
    Button("Command7")->click();
    EXPECT_EQ(m_prompter.Shown(), row.exportSays
                                      ? QStringList{QStringLiteral("「") + kelbrin +
                                                    QStringLiteral("」\r\nに書き出しました")}
                                      : QStringList{});
    if (row.compressed) {
        EXPECT_EQ(QDir(kelbrin).entryList(QDir::Files),
                  (QStringList{QStringLiteral("html.lzh"), QStringLiteral("image.lzh")}));
    } else {
        EXPECT_EQ(FilesBelow(kelbrin + QStringLiteral("/html")), before);
    }

    for (const char* folder : {"html", "image"}) {
        ASSERT_TRUE(QDir(Folder() + u'/' + QLatin1String(folder)).removeRecursively());
        ASSERT_TRUE(QDir(Folder()).mkdir(QLatin1String(folder)));
    }
    m_prompter.ClearShown();
    m_folders.setNextDirectory(kelbrin);
    Button("Command8")->click();
    EXPECT_EQ(m_prompter.Shown(),
              row.importSays
                  ? QStringList{QStringLiteral("「") + kelbrin +
                                QStringLiteral("」\r\nから読み込みました\r\n") +
                                (row.compressed
                                     ? QStringLiteral("(圧縮ファイル html.lzh と image.lzh から)")
                                     : QStringLiteral("(フォルダ html と image から)"))}
                  : QStringList{});
    EXPECT_EQ(FilesBelow(Folder() + QStringLiteral("/html")), before);
    EXPECT_EQ(FilesBelow(Folder() + QStringLiteral("/image")), pictures);
    EXPECT_EQ(EnabledLockControls().count(QStringLiteral("Command7")), 1U) << "unlocked";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, KelbrinEmptyFolder,
    testing::Values(EmptyFolderRow{"CompressedWithoutPictures", true, true, false, true, true},
                    EmptyFolderRow{"CompressedWithoutListings", true, false, true, true, true},
                    EmptyFolderRow{"CompressedWithNeither", true, false, false, true, true},
                    EmptyFolderRow{"PlainWithoutPictures", false, true, false, false, false}),
    RowName());

} // namespace
