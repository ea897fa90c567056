// The panes show the store and nothing else: a hostile listing names files outside it in every
// form a page can, through the real offscreen view, and a canary folder's own notices (inotify)
// tell whether any of them was opened.
#include "core/page_charset.h"
#include "index/results_page.h"
#include "platform/gui/html_view.h"
#include "platform/gui/local_files.h"
#include "support/html_view_probe.h"
#include "support/test_helpers.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

// Lays out a program folder and a canary folder side by side in one temporary directory, names the
// program folder as the view's store, and loads listings into an HtmlView in a shown window. The
// tests that guard the canary start a FolderWatch once SetUp has written its files, load a page
// until it has settled, then check what the page shows and that the watch collected no names.
// Reading the watch earlier would miss an open still to come. The picture-load tests compare a
// running count of bytes served instead, and the last test compares decoded text.
constexpr int kLoadTimeoutMs = 30000;

// Every open and read of a file in one folder (the folder itself included), as the kernel tells.
class FolderWatch final {
public:
    // If either inotify call fails, a member keeps -1 and IsWatching() tells the test. inotify
    // reports opens by whichever process makes them, so the web view's helper processes count too.
    // A folder watch covers the folder and its direct entries, not files deeper down; a picture
    // from canary/sub is told by its width instead.
    explicit FolderWatch(const QString& folder) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) {
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                          IN_OPEN | IN_ACCESS);
        }
    }
    // Closing the descriptor also drops the watch that was added to it.
    ~FolderWatch() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor a second time.
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool IsWatching() const { return m_fd >= 0 && m_watch >= 0; }

    // The names opened or read since the last call ("." for the folder itself).
    std::vector<std::string> Touched() {
        // Drains the queue, so each call starts afresh. The descriptor is non-blocking: once no
        // event is left, read() returns -1 instead of waiting, and the loop ends there.
        std::vector<std::string> names;
        // The buffer is read through inotify_event pointers, so it needs that type's alignment.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                return names;
            }
            // One read can deliver several events back to back, each of its own length.
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                names.emplace_back(event->len > 0 ? event->name : ".");
                // len counts the name with its padding of zero bytes, so it is the right step, not
                // the name's length. For "page.htm", 9 bytes with the terminator are padded to 16,
                // and with the 16-byte header the next event starts 32 bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

// A failed ASSERT here leaves only this helper; the calling test records the failure and runs on.
// The file is flushed and closed on return, before a page can ask for it.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The width serves as the picture's mark, which scripts read back as naturalWidth: 24 for the
// store's own picture, 50 and 51 for the canary's two.
QByteArray PictureBytes(int width) {
    QImage picture(width, 8, QImage::Format_RGB32);
    picture.fill(QColor(30, 160, 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

class ViewStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        for (const char* folder : {"program/html", "program/image", "canary/sub"}) {
            ASSERT_TRUE(QDir(m_root.path()).mkpath(QString::fromLatin1(folder)));
        }
        Write(Canary(QStringLiteral("page.htm")), "<title>outside</title><p>secret page</p>");
        Write(Canary(QStringLiteral("style.css")), "body { background: rgb(1, 2, 3); }");
        Write(Canary(QStringLiteral("pic.png")), PictureBytes(50));
        // These bytes are no usable font; the file is there so that an attempt to open it shows on
        // the watch.
        Write(Canary(QStringLiteral("font.woff")), QByteArray(2048, 'f'));
        Write(Canary(QStringLiteral("sub/pic.png")), PictureBytes(51));
        Write(Program(QStringLiteral("image/ch.png")), PictureBytes(24));
        // A stylesheet inside the store is still no listing's to load.
        Write(Program(QStringLiteral("image/style.css")), "body { background: rgb(1, 2, 3); }");
        Write(Program(QStringLiteral("iniKLB.ini")), "[Past]\nscurl-0=secret\n");
        // Each pair is a link inside the store and the canary entry it leads to, so the name lies
        // in the store while the content lies outside.
        for (const auto& [link, target] :
             {std::pair{"image/link.png", "pic.png"}, std::pair{"image/sub", "sub"},
              std::pair{"html/20820031113.htm", "page.htm"}}) {
            ASSERT_TRUE(QFile::link(Canary(QString::fromLatin1(target)),
                                    Program(QString::fromLatin1(link))));
        }
        SetHtmlViewStore(Program(QString()), IsResultsPageName);
        m_window.setFixedSize(820, 620);
        m_view = new HtmlView(&m_window);
        m_view->setGeometry(10, 10, 800, 600);
        m_window.show();
    }
    // The store is set by a free function and not per view, so it is reset here, before the next
    // test makes a folder of its own.
    void TearDown() override { SetHtmlViewStore(QString(), {}); }

    QString Program(const QString& relative) const {
        return m_root.filePath(QStringLiteral("program/") + relative);
    }
    QString Canary(const QString& relative) const {
        return m_root.filePath(QStringLiteral("canary/") + relative);
    }
    QString Listing() const { return Program(QStringLiteral("html/10820031113.htm")); }

    // The result comes back as text, so scripts wrap numbers in String() and the tests compare
    // with strings such as "24".
    QString Script(const char* script) {
        return Evaluate(m_view, QString::fromUtf8(script)).toString();
    }

    // Shown, and done with every picture, font and style it asked for.
    void OpenAndSettle(const QString& address) {
        m_view->Navigate(address);
        ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // An image's complete is also true when its load failed, so a refused picture does
                // not hold the wait until the timeout.
                return Script("document.readyState === 'complete' && "
                              "document.fonts.status === 'loaded' && "
                              "Array.from(document.images).every(function (i) "
                              "{ return i.complete; }) ? 'settled' : ''") == u"settled";
            },
            kLoadTimeoutMs));
    }

    // Members are destroyed in reverse order: the window goes first and deletes its child view,
    // and only then is the folder removed.
    QTemporaryDir m_root;
    QWidget m_window;
    HtmlView* m_view = nullptr;
};

struct HostileCase {
    const char* name;
    // The listing's body; CANARY stands for the canary folder's absolute path.
    const char* body;
};

class ViewStoreHostileTest : public ViewStoreTest,
                             public ::testing::WithParamInterface<HostileCase> {};

TEST_P(ViewStoreHostileTest, OpensNothingOutsideTheStoreAndAppliesNoStyle) {
    FolderWatch watch(m_root.filePath(QStringLiteral("canary")));
    ASSERT_TRUE(watch.IsWatching());
    // The watch sees what this process opens there.
    ASSERT_EQ(ReadAll(Canary(QStringLiteral("page.htm"))).isEmpty(), false);
    // Proves the watch works, as an empty result at the end would otherwise mean nothing. It also
    // empties the queue, so the deliberate read above is not counted there.
    ASSERT_FALSE(watch.Touched().empty());

    QByteArray body(GetParam().body);
    body.replace("CANARY", QFile::encodeName(m_root.filePath(QStringLiteral("canary"))));
    Write(Listing(), "<HTML><HEAD><META charset='UTF-8'><TITLE>番組表</TITLE></HEAD><BODY>"
                     "<A NAME='L4'></A><IMG id='own' SRC='../image/ch.png'>" +
                         body + "</BODY></HTML>");
    OpenAndSettle(Listing() + QStringLiteral("#L4"));

    EXPECT_EQ(m_view->LocationName(), QStringLiteral("番組表"));
    // The listing's own picture shows: the page did load what it may.
    EXPECT_EQ(Script("String(document.getElementById('own').naturalWidth)"), u"24");
    // This is the value of a body without any background. Both style.css files would turn it into
    // rgb(1, 2, 3).
    EXPECT_EQ(Script("getComputedStyle(document.body).backgroundColor"), u"rgba(0, 0, 0, 0)");
    // Anything wider than 24 pixels must be a canary picture (50 or 51); one that did not load
    // counts as 0. CSS and SVG pictures are not in document.images, so for them the watch decides.
    EXPECT_EQ(Script("String(Array.from(document.images).filter(function (i) "
                     "{ return i.naturalWidth > 24; }).length)"),
              u"0");
    EXPECT_EQ(watch.Touched(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ViewStoreHostileTest,
    ::testing::Values(
        HostileCase{"SrcWithBlanks", "<img src = \"CANARY/pic.png\">"},
        HostileCase{"SrcWithoutQuotes", "<img src=CANARY/pic.png>"},
        HostileCase{"Srcset", "<img srcset=\"CANARY/pic.png 1x, CANARY/sub/pic.png 2x\">"},
        HostileCase{"PictureSource", "<picture><source srcset=\"CANARY/pic.png\"><img></picture>"},
        HostileCase{"LinkStylesheet", "<link rel=stylesheet href=\"CANARY/style.css\">"},
        HostileCase{"StylesheetInTheStore", "<link rel=stylesheet href=\"../image/style.css\">"},
        HostileCase{"Import", "<style>@import \"CANARY/style.css\";</style>"},
        HostileCase{"CssUrl", "<div style=\"width:60px;height:60px;"
                              "background:url('CANARY/pic.png')\"></div>"},
        HostileCase{"SvgImage", "<svg width=60 height=60><image href=\"CANARY/pic.png\" "
                                "width=60 height=60 /></svg>"},
        HostileCase{"TableBackground",
                    "<table background=\"CANARY/pic.png\"><tr><td>x</td></tr></table>"},
        HostileCase{"ListStyleImage",
                    "<ul style=\"list-style-image:url(CANARY/pic.png)\"><li>x</li></ul>"},
        HostileCase{"FontFace", "<style>@font-face { font-family: f; src: url(CANARY/font.woff) }"
                                " p { font-family: f }</style><p>x</p>"},
        HostileCase{"FileScheme", "<img src=\"file://CANARY/pic.png\">"},
        HostileCase{"OurSchemeOutright", "<img src=\"dravolin:CANARY/pic.png\">"},
        HostileCase{"LinkedPictureInTheStore", "<img src=\"../image/link.png\">"},
        HostileCase{"PictureThroughALinkedFolder", "<img src=\"../image/sub/pic.png\">"},
        HostileCase{"DotDotOutOfTheStore", "<img src=\"../image/../../canary/pic.png\">"},
        HostileCase{"Frame", "<iframe src=\"CANARY/page.htm\"></iframe>"},
        HostileCase{"ObjectData", "<object data=\"CANARY/page.htm\"></object>"}),
    RowName());

struct PageCase {
    const char* name;
    QString relative; // under the program folder, or the canary's page
    bool throughLink; // the pane gets there by a click on a listing's link
};

class ViewStorePageTest : public ViewStoreTest, public ::testing::WithParamInterface<PageCase> {};

// A listing that is a link, and a link of a listing to a page outside: our own page says why,
// and the page outside is not opened.
TEST_P(ViewStorePageTest, PageOutsideTheStoreIsNeverOpened) {
    FolderWatch watch(m_root.filePath(QStringLiteral("canary")));
    ASSERT_TRUE(watch.IsWatching());
    const PageCase& c = GetParam();
    // A leading slash marks an absolute path, used as it stands: /proc/self/environ. Otherwise
    // iniKLB.ini becomes the file of that name in the program folder.
    const QString target = c.relative.startsWith(u'/') ? c.relative : Program(c.relative);
    if (c.throughLink) {
        Write(Listing(), "<TITLE>番組表</TITLE><A NAME='L4'></A><A id='out' HREF='" +
                             QFile::encodeName(target) + "'>x</A>");
        OpenAndSettle(Listing() + QStringLiteral("#L4"));
        Script("document.getElementById('out').click()");
        // The click only starts the navigation. Until the title changes the listing is still the
        // current page, so waiting for the load alone could end too early.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return m_view->LocationName() != u"番組表"; }, kLoadTimeoutMs));
        ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    } else {
        OpenAndSettle(target);
    }
    EXPECT_EQ(m_view->LocationName(), QStringLiteral("このファイルは表示できません"));
    // Both the canary page and iniKLB.ini contain this word. For the settings file and /proc the
    // watch has nothing to report, so the title and this text are the evidence.
    EXPECT_FALSE(Script("document.body.innerText").contains(u"secret"));
    EXPECT_EQ(watch.Touched(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ViewStorePageTest,
    ::testing::Values(PageCase{"LinkedListing", QStringLiteral("html/20820031113.htm"), false},
                      PageCase{"SettingsFile", QStringLiteral("iniKLB.ini"), false},
                      PageCase{"SettingsFileByLink", QStringLiteral("iniKLB.ini"), true},
                      PageCase{"ProcessEnvironment", QStringLiteral("/proc/self/environ"), true},
                      PageCase{"LinkedListingByLink", QStringLiteral("html/20820031113.htm"),
                               true}),
    RowName());

// The canary's path is known only once the fixture has made its folder, so this case cannot stand
// in the table above. The link also names the dravolin: scheme outright.
TEST_F(ViewStoreTest, CanaryPageByLinkIsNotOpened) {
    FolderWatch watch(m_root.filePath(QStringLiteral("canary")));
    ASSERT_TRUE(watch.IsWatching());
    Write(Listing(), "<TITLE>番組表</TITLE><A NAME='L4'></A><A id='out' HREF='dravolin:" +
                         QFile::encodeName(Canary(QStringLiteral("page.htm"))) + "'>x</A>");
    OpenAndSettle(Listing() + QStringLiteral("#L4"));
    Script("document.getElementById('out').click()");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_view->LocationName() != u"番組表"; }, kLoadTimeoutMs));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationName(), QStringLiteral("このファイルは表示できません"));
    EXPECT_EQ(watch.Touched(), std::vector<std::string>());
}

struct BombCase {
    const char* name;
    qint64 pictureBytes; // each picture file
    int files;           // distinct files
    // The differing queries make each reference an address of its own, so one file named 40 times
    // cannot be answered by a single load.
    int references;      // <img> elements, each with a query of its own
};

class ViewStoreBombTest : public ViewStoreTest, public ::testing::WithParamInterface<BombCase> {};

// A listing naming big pictures many times loads at most what a page may, whatever it names.
TEST_P(ViewStoreBombTest, PageLoadsAtMostItsBound) {
    const BombCase& c = GetParam();
    for (int file = 0; file < c.files; ++file) {
        QFile picture(Program(QStringLiteral("image/big%1.png").arg(file)));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        // Growing an empty file gives it the size without writing content. It is no decodable
        // picture, but only the bytes served are measured.
        ASSERT_TRUE(picture.resize(c.pictureBytes));
    }
    QByteArray body;
    for (int reference = 0; reference < c.references; ++reference) {
        // With one file the addresses run from big0.png?0 to big0.png?39; with 40 files each is
        // named once.
        body += "<img src='../image/big" + QByteArray::number(reference % c.files) + ".png?" +
                QByteArray::number(reference) + "'>";
    }
    Write(Listing(), "<TITLE>番組表</TITLE><A NAME='L4'></A>" + body);
    // The counter runs on across tests in the process, so only the difference belongs to this
    // page.
    const qint64 before = LocalFilesBytesServed();
    OpenAndSettle(Listing() + QStringLiteral("#L4"));
    const qint64 served = LocalFilesBytesServed() - before;
    EXPECT_LE(served, kPageLoadBytes);
    // A page that was refused everything would also keep the bound, hence the lower limit.
    EXPECT_GT(served, 0);
}

// The cases name 2400 MiB, 120 MiB and 120 MiB in all.
INSTANTIATE_TEST_SUITE_P(
    Bombs, ViewStoreBombTest,
    ::testing::Values(BombCase{"OneFileOf60MiBFortyTimes", 60LL * 1024 * 1024, 1, 40},
                      BombCase{"OneFileOf3MiBFortyTimes", 3LL * 1024 * 1024, 1, 40},
                      BombCase{"FortyFilesOf3MiB", 3LL * 1024 * 1024, 40, 40}),
    RowName());

// An undeclared page in the service's code page shows its Japanese text, as the index reads it.
TEST_F(ViewStoreTest, UndeclaredCp932ListingShowsItsJapaneseText) {
    const QString text = QStringLiteral("ニュース７　天気予報");
    QStringEncoder encoder(PageCharsetName(PageCharset::Cp932).constData());
    // The encoder does its work on this conversion to QByteArray, so hasError() is meaningful only
    // afterwards.
    const QByteArray cp932 = encoder.encode(text);
    ASSERT_FALSE(encoder.hasError());
    Write(Listing(), "<TABLE><TR><TD><A NAME='L4'></A>" + cp932 + "</TD></TR></TABLE>");
    ASSERT_EQ(DecodeStoredPage(ReadAll(Listing())).contains(text), true);
    OpenAndSettle(Listing() + QStringLiteral("#L4"));
    EXPECT_EQ(Script("document.body.innerText.trim()"), text);
}

} // namespace
