#include "core/atomic_file.h"
#include "core/modaddlistboxno.h"
#include "core/modsearchfile.h"
#include "core/program_context.h"
#include "core/text.h"
#include "support/test_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(FileExists, FilesAndFoldersButNotMissingPaths) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("10820031113.htm"));
    ASSERT_TRUE(WriteFileAtomically(file, "x"));
    EXPECT_EQ(FileExists(file), 1);
    // A folder counts as existing here, while IsRegularFile below gives 0 for one.
    EXPECT_EQ(FileExists(folder.path()), 1);
    EXPECT_EQ(FileExists(folder.filePath(QStringLiteral("missing.htm"))), 0);
    // Read as a wildcard, this name would match 10820031113.htm, which stands in the folder. The 0
    // shows that the asterisk is taken literally.
    EXPECT_EQ(FileExists(folder.filePath(QStringLiteral("1082003111*.htm"))), 0);
    EXPECT_EQ(FileExists(QString()), 0);
}

TEST(AddListItemUnique, KeepsPrefixesAndRefusesExactDuplicates) {
    // The same adds run on a sorted and an unsorted list, because the answers must not depend on
    // how the list is searched.
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted);
        TextList list{sorted, {}};
        EXPECT_TRUE(AddListItemUnique(list, QStringLiteral("2003/11/13")));
        // A proper prefix of an item already held is a new item. "2003/11/1" goes in after
        // "2003/11/13", which a look-up by prefix would refuse.
        EXPECT_TRUE(AddListItemUnique(list, QStringLiteral("2003/11/1")));
        EXPECT_TRUE(AddListItemUnique(list, QStringLiteral("img/new.gif")));
        EXPECT_TRUE(AddListItemUnique(list, QStringLiteral("img/new.gif2")));
        // Case counts: "IMG/new.gif" and "img/new.gif" are two items.
        EXPECT_TRUE(AddListItemUnique(list, QStringLiteral("IMG/new.gif")));
        EXPECT_FALSE(AddListItemUnique(list, QStringLiteral("2003/11/13")));
        EXPECT_FALSE(AddListItemUnique(list, QStringLiteral("img/new.gif")));
        // Seven adds were tried and the two exact repeats were refused, so five items remain. A
        // refused add must not change the list.
        EXPECT_EQ(list.Count(), 5);
        if (sorted) {
            // Sorting a copy with QString's own comparison gives the expected order, which goes by
            // code unit: "2003/11/1" stands before "2003/11/13", and "IMG/new.gif" before
            // "img/new.gif".
            QStringList expected = list.items;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(list.items, expected);
        } else {
            // Sorting would have put "2003/11/1" first, so finding "2003/11/13" there shows that
            // an unsorted list keeps the order of the adds.
            EXPECT_EQ(list.items.first(), QStringLiteral("2003/11/13"));
        }
    }
}

TEST(WriteFileAtomically, ReplacesWholeAndLeavesNoTemporaryFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("a.htm"));
    // The first content is much longer than the second on purpose. Writing "short" over it in
    // place without cutting the file would leave 9995 of the old bytes behind it.
    ASSERT_TRUE(WriteFileAtomically(path, QByteArray(10000, 'a')));
    ASSERT_TRUE(WriteFileAtomically(path, "short"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("short"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.htm")});
    // A target in a missing folder is refused, not half-made.
    EXPECT_FALSE(WriteFileAtomically(folder.filePath(QStringLiteral("no/such/a.htm")), "x"));
}

// The archiver's members: a name near the system's limit still gets a temporary, and a replaced
// file's mode is not carried over, unlike the program's own files.
TEST(AtomicFile, AFixedStemTakesLongNamesAndGivesANewFilesMode) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // umask() can be read only by setting it, so it is set to 0 and put back at once. The mask
    // belongs to the whole process, and a file made between the two calls would get wider
    // permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct Case {
        const char* name;
        // 250 bytes leave only five below the usual limit of 255 for a file name. A temporary
        // named after its target plus a prefix and a unique part would not fit, whereas one built
        // on a fixed stem does not depend on the target's length.
        QByteArray fileName;
        bool fixedStem;
        // Permission bits expected after the commit. With a mask of 022 the archived file gets
        // 0666 & ~022 = 0644, while the program's own file keeps the 0700 that the old file was
        // given.
        mode_t mode;
    } const cases[] = {
        {"own file keeps mode", "own.htm", false, 0700},
        {"archived file is new", QByteArray(250, 'm'), true, 0666 & ~mask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = QFile::encodeName(folder.path()) + '/' + c.fileName;
        {
            QFile old(QFile::decodeName(path));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            ASSERT_EQ(old.write("old"), 3);
        }
        // 0700 is set on the old file in both cases. It has the owner's execute bit, which 0666
        // lacks, so the mode afterwards tells whether it was carried over.
        ASSERT_EQ(::chmod(path.constData(), 0700), 0);
        // The constructor is chosen at run time, so the object is built in place inside an
        // optional. It is destroyed at the end of each round, before the next case starts.
        std::optional<AtomicFile> file;
        if (c.fixedStem) {
            file.emplace(path, QByteArrayLiteral(".lzh-"), Durability::Deferred);
        } else {
            file.emplace(path);
        }
        ASSERT_TRUE(file->Open()) << file->ErrorString().toStdString();
        ASSERT_TRUE(file->Write("new", 3));
        // A fixed moment in the past cannot be mistaken for the time of writing, so finding it on
        // the file shows that Commit applied the time it was given.
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(1'000'000'000, Qt::UTC);
        ASSERT_TRUE(file->Commit(modified)) << file->ErrorString().toStdString();
        EXPECT_EQ(ReadAll(QFile::decodeName(path)), QByteArray("new"));
        struct stat info {};
        ASSERT_EQ(::stat(path.constData(), &info), 0);
        // st_mode also holds the file type; the mask leaves the permission bits with setuid,
        // setgid and sticky.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(info.st_mtim.tv_sec, 1'000'000'000);
        // Hidden files are counted too, as a leftover named from the stem ".lzh-" would start with
        // a dot.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // The folder is shared by the cases, so the file must go before the next round or its
        // count of one would be off.
        ASSERT_TRUE(QFile::remove(QFile::decodeName(path)));
    }
}

// Whatever stands at the name, a reader sees the old file or the new one whole, never a part; a
// file dropped before its commit, or one that cannot take the name, leaves nothing behind.
TEST(AtomicFile, NothingShowsBeforeTheCommitAndAllOfItAfter) {
    enum class Before { Nothing, File, Folder };
    struct Case {
        const char* what;
        Before before;
        // False means that Commit is not called and the object is simply destroyed.
        bool commit;
        // Whether the new content ends up at the name. Where Commit is called, this is also the
        // result expected from it.
        bool placed;
    } const cases[] = {
        {"a new name", Before::Nothing, true, true},
        {"over a file", Before::File, true, true},
        {"over a folder", Before::Folder, true, false},
        {"dropped at a new name", Before::Nothing, false, false},
        {"dropped over a file", Before::File, false, false},
    };
    // 70003 bytes, written below as 50000 and then 20003. The different tail makes a lost or cut
    // second part visible when the whole is compared.
    const QByteArray whole = QByteArray(70000, 'n') + "end";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("p0001.gif"));
        if (c.before == Before::File) {
            ASSERT_TRUE(WriteFileAtomically(path, "old"));
        } else if (c.before == Before::Folder) {
            ASSERT_TRUE(QDir().mkdir(path));
        }
        // Lists what a reader of the folder would find, temporaries left out. While writing goes
        // on a temporary may stand there, but the other names must not change. Hidden and system
        // entries are included so that little can slip past the comparison.
        const auto shown = [&folder] {
            QStringList names = QDir(folder.path())
                                    .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                               QDir::Hidden | QDir::System);
            names.removeIf([](const QString& name) { return IsTemporaryName(name); });
            return names;
        };
        const QStringList before = shown();
        {
            // The enclosing block matters: its end destroys the object, and in the rows without a
            // commit this is what drops the new content.
            AtomicFile file(path, LinkHandling::ReplaceLink, Durability::Deferred);
            ASSERT_TRUE(file.Open()) << file.ErrorString().toStdString();
            ASSERT_TRUE(file.Write(whole.constData(), 50000));
            // Checked with 50000 of the 70003 bytes written, when a file written in place would
            // already show under its name.
            EXPECT_EQ(shown(), before);
            if (c.before == Before::File) {
                EXPECT_EQ(ReadAll(path), QByteArray("old"));
            }
            ASSERT_TRUE(file.Write(whole.constData() + 50000, whole.size() - 50000));
            if (c.commit) {
                // A folder at the name makes Commit fail and leave an error text; after a success
                // the text must be empty.
                EXPECT_EQ(file.Commit(), c.placed);
                EXPECT_EQ(file.ErrorString().isEmpty(), c.placed);
            }
        }
        // Nothing of ours is left, whatever the ending.
        const bool stands = c.placed || c.before != Before::Nothing;
        // Temporaries are not filtered out here, unlike in shown(), so one left behind fails the
        // comparison. The name itself stands if the commit placed it or if something stood there
        // before.
        EXPECT_EQ(
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            stands ? QStringList{QStringLiteral("p0001.gif")} : QStringList{});
        if (c.placed) {
            EXPECT_EQ(ReadAll(path), whole);
        } else if (c.before == Before::File) {
            EXPECT_EQ(ReadAll(path), QByteArray("old"));
        } else if (c.before == Before::Folder) {
            EXPECT_TRUE(QFileInfo(path).isDir());
        }
    }
}

// Sets an environment variable for one scope; a null value unsets it.
class ScopedEnvironment final {
public:
    // The old state is taken in the initialisers, before the body changes the variable. Only a
    // null value unsets: an empty one that is not null is set as an empty string.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name)) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    // m_had keeps a variable that was set but empty apart from one that was not set, so each is
    // put back as it was.
    ~ScopedEnvironment() {
        if (m_had) {
            qputenv(m_name, m_saved);
        } else {
            qunsetenv(m_name);
        }
    }
    // A copy would restore the same variable a second time, perhaps after other code had changed
    // it.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_saved;
};

TEST(ProgramFolder, BesideTheExecutableOnlyForAPortableCopy) {
    enum class Beside { Nothing, Settings, SettingsLink };
    struct Case {
        const char* name;
        bool readOnly;
        Beside beside;
        const char* dataHome; // nullptr: unset; relative values are ignored
        const char* expected; // below the test's folder; "bin" is the executable's folder
    };
    const Case cases[] = {
        {"read-only, no settings", true, Beside::Nothing, "data", "data/dravolin"},
        {"writable, no settings", false, Beside::Nothing, "data", "data/dravolin"},
        {"portable copy", false, Beside::Settings, "data", "bin"},
        {"portable copy on a read-only medium", true, Beside::Settings, "data", "bin"},
        {"portable copy whose settings are a link", false, Beside::SettingsLink, "data", "bin"},
        {"no XDG_DATA_HOME", false, Beside::Nothing, nullptr, "home/.local/share/dravolin"},
        {"relative XDG_DATA_HOME", false, Beside::Nothing, "rel", "home/.local/share/dravolin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString bin = root.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("home"))));
        if (c.beside == Beside::Settings) {
            ASSERT_TRUE(WriteFileAtomically(bin + QStringLiteral("/iniKLB.ini"), "[Past]\n"));
        } else if (c.beside == Beside::SettingsLink) {
            // Nothing is ever made at elsewhere.ini, so the link dangles. It must still mark a
            // portable copy, which a check that follows the link to its target would miss.
            ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("elsewhere.ini")),
                                    bin + QStringLiteral("/iniKLB.ini")));
        }
        if (c.readOnly) {
            // This comes after the settings were put in place, since no entry can be made in the
            // folder without write permission. Read and execute still let it be listed and its
            // files be looked up.
            ASSERT_TRUE(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner));
        }
        QByteArray dataHome;
        if (c.dataHome != nullptr) {
            // A null dataHome stays null and unsets the variable. "rel" becomes the relative path
            // "rel/data", and other values become absolute paths inside the test's folder.
            dataHome = QByteArray(c.dataHome) == "rel"
                           ? QByteArray("rel/data")
                           : root.filePath(QString::fromLatin1(c.dataHome)).toUtf8();
        }
        // Both guards live for one round, so the real HOME and XDG_DATA_HOME are back before the
        // next case begins.
        const ScopedEnvironment home("HOME", root.filePath(QStringLiteral("home")).toUtf8());
        const ScopedEnvironment xdg("XDG_DATA_HOME", dataHome);
        const QStringList before = QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                       QDir::Hidden | QDir::System);
        EXPECT_EQ(ResolveProgramFolder(bin), root.filePath(QString::fromLatin1(c.expected)));
        // Working the folder out writes nothing, beside the executable or elsewhere.
        EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                      QDir::System),
                  before);
        // Even where the answer is data/dravolin, the folder must not be created by asking for it.
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("data"))));
        // Write permission comes back so that QTemporaryDir can delete what lies in the folder
        // when it goes out of scope.
        QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QTemporaryDir folder;
    EXPECT_EQ(ListingPath(folder.path(), QStringLiteral("10820031113.htm")),
              folder.path() + QStringLiteral("/html/10820031113.htm"));
}

TEST(WriteFileAtomically, ReplacesALinkItselfAndTouchesNothingOutside) {
    QTemporaryDir store;
    QTemporaryDir outside;
    ASSERT_TRUE(store.isValid() && outside.isValid());
    const QString kept = outside.filePath(QStringLiteral("kept.txt"));
    ASSERT_TRUE(WriteFileAtomically(kept, "the user's"));
    const QString linked = store.filePath(QStringLiteral("10820261220.htm"));
    const QString dangling = store.filePath(QStringLiteral("logo.gif"));
    ASSERT_TRUE(QFile::link(kept, linked));
    // The target made.gif does not exist. A write that followed the link would create it, and the
    // listing of the outside folder below would show it.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("made.gif")), dangling));

    ASSERT_TRUE(WriteFileAtomically(linked, "listing"));
    ASSERT_TRUE(WriteFileAtomically(dangling, "picture"));
    for (const QString& path : {linked, dangling}) {
        // With no link handling given, the link's own name is replaced by a regular file.
        EXPECT_FALSE(QFileInfo(path).isSymLink()) << path.toStdString();
    }
    EXPECT_EQ(ReadAll(linked), QByteArray("listing"));
    EXPECT_EQ(ReadAll(dangling), QByteArray("picture"));
    EXPECT_EQ(ReadAll(kept), QByteArray("the user's"));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kept.txt")});

    // Through a link on request, as for the settings file: the link stays.
    const QString settings = store.filePath(QStringLiteral("iniKLB.ini"));
    ASSERT_TRUE(QFile::link(kept, settings));
    ASSERT_TRUE(WriteFileAtomically(settings, "[Past]", LinkHandling::WriteThroughLink));
    EXPECT_TRUE(QFileInfo(settings).isSymLink());
    // The same kept.txt that the earlier writes had to leave alone now takes the new content, as
    // WriteThroughLink asks for.
    EXPECT_EQ(ReadAll(kept), QByteArray("[Past]"));
}

TEST(RemoveLeftoverTemporaries, RemovesOnlyOurOwnOlderThanAMinute) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.path();
    ASSERT_TRUE(QDir().mkpath(HtmlFolder(program)));
    ASSERT_TRUE(QDir().mkpath(ImageFolder(program)));
    // One moment serves both for planting the files and for the call below, so the ages are exact
    // however slowly the test runs.
    const QDateTime now = QDateTime::currentDateTime();
    const auto plant = [](const QString& path, const QDateTime& modified) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left over");
        // The bytes must reach the file before its time is set, as a later write would move the
        // modification time to the present.
        file.flush();
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    const QString prefix = QString::fromLatin1(kTemporaryPrefix);
    const QStringList stale{program + u'/' + prefix + QStringLiteral("iniKLB.ini.abc"),
                            HtmlFolder(program) + u'/' + prefix + QStringLiteral("1.htm.x"),
                            ImageFolder(program) + u'/' + prefix + QStringLiteral("a.gif.y")};
    for (const QString& path : stale) {
        // 61 seconds is just past the one-minute limit, while the young file below is 30 seconds
        // old and must stay.
        plant(path, now.addSecs(-61));
    }
    const QString young = HtmlFolder(program) + u'/' + prefix + QStringLiteral("2.htm.z");
    const QString listing = ListingPath(program, QStringLiteral("10820261220.htm"));
    plant(young, now.addSecs(-30));
    // Three days old but without the prefix: age alone must not be enough for removal.
    plant(listing, now.addDays(-3));
    // A link of that name is not ours: its target must not go.
    const QString target = folder.filePath(QStringLiteral("target"));
    plant(target, now.addDays(-3));
    const QString link = ImageFolder(program) + u'/' + prefix + QStringLiteral("link");
    ASSERT_TRUE(QFile::link(target, link));

    // One stale file lies in each of the three folders, the program's own, the listings' and the
    // images', which makes three.
    EXPECT_EQ(RemoveLeftoverTemporaries(program, program + QStringLiteral("/iniKLB.ini"), now), 3);
    for (const QString& path : stale) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
    for (const QString& path : {young, listing, target, link}) {
        // exists() follows links, so isSymLink() is asked as well to recognise the link by itself.
        // The target has its own entry in the list.
        EXPECT_TRUE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << path.toStdString();
    }
    EXPECT_TRUE(IsTemporaryName(QFileInfo(young).fileName()));
    EXPECT_FALSE(IsTemporaryName(QStringLiteral("10820261220.htm")));
}

TEST(IsRegularFile, RefusesFifosDevicesAndFolders) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("10820261220.htm"));
    // Opening a FIFO to read normally waits for a writer, so this test would hang if the check
    // opened it that way.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = folder.filePath(QStringLiteral("10820261221.htm"));
    // /dev/zero gives bytes without end, so taking it for a listing would mean a read that never
    // finishes.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString file = folder.filePath(QStringLiteral("10820261222.htm"));
    ASSERT_TRUE(WriteFileAtomically(file, "x"));
    EXPECT_EQ(IsRegularFile(fifo), 0);
    EXPECT_EQ(IsRegularFile(device), 0);
    EXPECT_EQ(IsRegularFile(folder.path()), 0);
    EXPECT_EQ(IsRegularFile(file), 1);
}

} // namespace

struct Utf8Case {
    const char* name;
    // Held as UTF-16 units, which allows the unpaired surrogates that some rows need.
    std::u16string text;
};

class AppendUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(AppendUtf8Test, WritesWhatToUtf8Writes) {
    const QString text = QString::fromStdU16String(GetParam().text);
    // Bytes already in the buffer show that the function appends and does not overwrite. Qt's own
    // toUtf8() supplies the expected rest.
    QByteArray out = "before|";
    AppendUtf8(out, text);
    EXPECT_EQ(out, "before|" + text.toUtf8());
}

// The rows sit on the edges of the encoding: U+07FF is the last character of two bytes, U+0800 the
// first of three and U+FFFF the last of three. U+1F600 takes two UTF-16 units and four bytes. The
// lone surrogates cover a high one at the end of the text, where there is no next unit to look at,
// a high one before an ordinary letter, and a low one with no high one before it.
INSTANTIATE_TEST_SUITE_P(Texts, AppendUtf8Test,
                         ::testing::Values(Utf8Case{"Empty", u""}, Utf8Case{"Ascii", u"NHK 7"},
                                           Utf8Case{"TwoBytes", u"\u00e9\u07ff"},
                                           Utf8Case{"ThreeBytes", u"ニュース\u0800\uffff"},
                                           Utf8Case{"Pair", u"a\U0001F600b"},
                                           Utf8Case{"LoneHighAtEnd", u"a\xD800"},
                                           Utf8Case{"LoneHighBeforeText", u"\xD800x"},
                                           Utf8Case{"LoneLow", u"x\xDC00y"}),
                         RowName());
