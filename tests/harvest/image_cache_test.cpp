/*
 * Runs the picture cache against a loopback HTTP server, with a real client and a temporary folder
 * as its store. A test sets the server's answer for a path, fetches it through the cache, then
 * compares the returned result with the bytes and file names on disk. Serving the same path again
 * changes the next answer, which is how an earlier picture meets a later good or bad one. The last
 * two tests cover FIFOs in place of the cache's files and addresses that must be refused before a
 * request is sent.
 */
#include "core/program_context.h"
#include "harvest/image_cache.h"
#include "platform/http_client.h"
#include "support/loopback_server.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// GoogleTest builds a new fixture for each test, so files, served answers and request counts never
// carry over from one test to the next.
class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running without its folder.
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir().mkpath(ImageFolder(m_folder.path())));
    }
    QString Image(const char* name) const {
        return ImagePath(m_folder.path(), QString::fromLatin1(name));
    }
    // QDir::Files without QDir::Hidden or QDir::System leaves out dot files and FIFOs, so only
    // visible regular files are compared.
    QStringList Images() const { return QDir(ImageFolder(m_folder.path())).entryList(QDir::Files); }

    // A fresh cache per call, as each harvest has its own.
    bool CacheImage(http::Client& http, const QString& folder, const QString& address) {
        // An address under this base is cut down to what follows "ntv/": ".../ntv/a/x.gif" becomes
        // "a/x.gif", and PictureUrl puts "ntv/" back.
        const QString base = m_server.BaseUrl() + QStringLiteral("ntv/");
        if (!address.startsWith(base)) {
            // Any other address goes in whole as the picture name under an ftp base, so the
            // loopback server is not the target.
            return ImageCache(http, folder)
                       .CacheImage(QStringLiteral("ftp://x/"), address.toLatin1(), {}) ==
                   PictureResult::Stored;
        }
        return ImageCache(http, folder)
                   .CacheImage(m_server.BaseUrl(), address.mid(base.size()).toLatin1(), {}) ==
               PictureResult::Stored;
    }

    // Members are destroyed in reverse order: the client first, then the server, then the folder
    // with its files.
    QTemporaryDir m_folder;
    LoopbackServer m_server;
    http::CurlClient m_http;
};

TEST_F(ImageCacheTest, PicturesWithOneLastSegmentShareAFileAndTheLaterWins) {
    m_server.Serve("/ntv/a/x.gif", "GIF89a-a");
    m_server.Serve("/ntv/b/x.gif", "GIF89a-b");
    EXPECT_TRUE(CacheImage(m_http, m_folder.path(), m_server.BaseUrl() + "ntv/a/x.gif"));
    EXPECT_EQ(ReadAll(Image("x.gif")), QByteArray("GIF89a-a"));
    EXPECT_TRUE(CacheImage(m_http, m_folder.path(), m_server.BaseUrl() + "ntv/b/x.gif"));
    EXPECT_EQ(ReadAll(Image("x.gif")), QByteArray("GIF89a-b"));
    EXPECT_EQ(Images(), QStringList{QStringLiteral("x.gif")});
}

// A picture answer is kept only when it begins as a picture does; anything else is a failed
// fetch that leaves the picture stored before.
TEST_F(ImageCacheTest, OnlyPicturesReplaceAPicture) {
    struct Case {
        const char* name;
        QByteArray body;
        const char* type;
        bool stored;
    };
    // The body decides, not the declared type: HtmlAsGif claims image/gif and still fails. The two
    // long RIFF bodies differ in the form name at offset 8, WEBP against WAVE, and ShortRiff ends
    // before that offset.
    const Case cases[] = {
        {"Gif87", Raw("GIF87a\x01\x00"), "image/gif", true},
        {"Gif89", Raw("GIF89a\x01\x00"), "image/gif", true},
        {"Jpeg", Raw("\xFF\xD8\xFF\xE0rest"), "image/jpeg", true},
        {"Png", Raw("\x89PNG\r\n\x1A\nrest"), "image/png", true},
        {"WebP", Raw("RIFF\x10\x00\x00\x00WEBPVP8 "), "image/webp", true},
        {"Bmp", Raw("BM\x36\x00rest"), "image/bmp", true},
        {"Html", Raw("<html><body>not found</body></html>"), "text/html", false},
        {"HtmlAsGif", Raw("<!DOCTYPE html><p>maintenance</p>"), "image/gif", false},
        {"RiffButNoWebP", Raw("RIFF\x10\x00\x00\x00WAVEfmt "), "image/webp", false},
        {"ShortRiff", Raw("RIFF"), "image/webp", false},
        {"Text", Raw("GIF8"), "image/gif", false},
    };
    const QByteArray good("GIF89a-good");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round puts the good picture back first, so a refused body is compared with known
        // bytes and not with what the previous case stored.
        m_server.Serve("/ntv/img/p.gif", good.toStdString());
        ASSERT_TRUE(CacheImage(m_http, m_folder.path(), m_server.BaseUrl() + "ntv/img/p.gif"));
        m_server.Serve("/ntv/img/p.gif", c.body.toStdString(), 200, c.type);
        EXPECT_EQ(CacheImage(m_http, m_folder.path(), m_server.BaseUrl() + "ntv/img/p.gif"),
                  c.stored);
        EXPECT_EQ(ReadAll(Image("p.gif")), c.stored ? c.body : good);
        EXPECT_EQ(IsPictureBytes(c.body), c.stored);
    }
}

TEST_F(ImageCacheTest, AFailedDownloadLeavesTheEarlierPicture) {
    m_server.Serve("/ntv/img/new.gif", "GIF89a-old");
    ASSERT_TRUE(CacheImage(m_http, m_folder.path(), m_server.BaseUrl() + "ntv/img/new.gif"));
    m_server.Serve("/ntv/img/new.gif", "server error", 500);
    EXPECT_FALSE(CacheImage(m_http, m_folder.path(), m_server.BaseUrl() + "ntv/img/new.gif"));
    EXPECT_EQ(ReadAll(Image("new.gif")), QByteArray("GIF89a-old"));
    EXPECT_EQ(Images(), QStringList{QStringLiteral("new.gif")});
}

// A FIFO where the cache reads (a cached picture, the record of origins) is refused at once;
// opening it for reading would wait for a writer that never comes.
TEST_F(ImageCacheTest, FifosUnderItsNamesNeverBlock) {
    m_server.Serve("/ntv/img/x.gif", "GIF89a-x");
    {
        // SaveOrigins writes the record to disk, so both names exist as regular files before they
        // are swapped for FIFOs.
        ImageCache cache(m_http, m_folder.path());
        ASSERT_EQ(cache.CacheImage(m_server.BaseUrl(), "img/x.gif", {}), PictureResult::Stored);
        cache.SaveOrigins();
    }
    // The old file must go first, since mkfifo fails on an existing name. The ASSERTs return from
    // the lambda only, not from the test.
    const auto fifo = [](const QString& path) {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    };
    fifo(Image("x.gif"));
    EXPECT_EQ(ImageCache(m_http, m_folder.path()).CacheImage(m_server.BaseUrl(), "img/x.gif", {}),
              PictureResult::Stored);
    EXPECT_EQ(ReadAll(Image("x.gif")), QByteArray("GIF89a-x"));

    // By now x.gif is a regular file again, so the record is the only FIFO left.
    fifo(Image(kPictureOriginsName));
    EXPECT_EQ(ImageCache(m_http, m_folder.path()).CacheImage(m_server.BaseUrl(), "img/x.gif", {}),
              PictureResult::Stored);
}

TEST_F(ImageCacheTest, AddressesThatNameNoFileInTheFolderDownloadNothing) {
    const QString base = m_server.BaseUrl();
    // The first three reach the cache as "img/", "img/.." and "img/."; the rest lack the server's
    // base and take the ftp branch of the helper.
    const QStringList addresses = {base + "ntv/img/",
                                   base + "ntv/img/..",
                                   base + "ntv/img/.",
                                   QStringLiteral("ftp://x/a.gif"),
                                   QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("ntv/img/a.gif")};
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_FALSE(CacheImage(m_http, m_folder.path(), address));
    }
    // Zero requests shows that the refusal comes before the network, not from a failed answer.
    EXPECT_EQ(m_server.Requests(), 0);
    EXPECT_TRUE(Images().isEmpty());
    EXPECT_TRUE(QDir(m_folder.path()).entryList(QDir::Files).isEmpty());
    // An https address passes the guard (nothing listens there, so it fails on the wire).
    EXPECT_EQ(PictureUrl(QStringLiteral("https://127.0.0.1:1/"), "img/a.gif"),
              QStringLiteral("https://127.0.0.1:1/ntv/img/a.gif"));
    EXPECT_EQ(PictureLocalName("img/a.gif"), QByteArray("a.gif"));
}

} // namespace
