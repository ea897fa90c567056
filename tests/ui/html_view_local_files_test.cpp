// Local files as the HTML view reads them: pictures under raw-byte names, and names that are no
// regular file.
#include "ui/html_view_fixture.h"

#include <QBuffer>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The raw bytes of a file name under the program folder, as the picture cache writes them.
void WriteRawName(const QString& folder, const QByteArray& name, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    ::close(fd);
}

QByteArray PictureBytes(int width) {
    QImage picture(width, 10, QImage::Format_RGB32);
    picture.fill(QColor(20, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// Pictures named in UTF-8 and in Shift_JIS (番組), stored under those bytes, show as stored, in
// a listing of either character set; nothing on disk is renamed or rewritten.
TEST_F(HtmlViewTest, PicturesNamedInRawBytesShow) {
    const QByteArray utf8Name = "\xE7\x95\xAA\xE7\xB5\x84.png";
    const QByteArray shiftJisName = "\x94\xD4\x91\x67_%41.png";
    WriteRawName(Path(QStringLiteral("image")), utf8Name, PictureBytes(31));
    WriteRawName(Path(QStringLiteral("image")), shiftJisName, PictureBytes(37));
    for (const QByteArray& text : {QByteArray("\x94\xD4\x91\x67\x95\x5C"),    // Shift_JIS
                                   QByteArray("\xE7\x95\xAA\xE7\xB5\x84")}) { // UTF-8
        SCOPED_TRACE(text.toHex().toStdString());
        const QByteArray listing = "<TABLE><TR><TD><A NAME='L4'></A>" + text +
                                   "<img src='../image/" + utf8Name + "'><img src='../image/" +
                                   shiftJisName + "'></TD></TR></TABLE></BODY></HTML>";
        WriteOther(QStringLiteral("html/10820031116.htm"), listing);
        m_view->Navigate(Path(QStringLiteral("html/10820031116.htm")) + QStringLiteral("#L4"));
        ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
        const auto widths = [&] {
            return Evaluate(m_view, QStringLiteral("Array.from(document.images).map(function (i) "
                                                   "{ return i.naturalWidth; }).join(' ')"))
                .toString();
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return widths() == u"31 37"; }, kLoadTimeoutMs))
            << widths().toStdString();
        EXPECT_EQ(ReadAll(Path(QStringLiteral("html/10820031116.htm"))), listing);
    }
}

// A FIFO, a device or a folder under a listing's or a picture's name is never opened by the
// engine: nobody holds the FIFO open, and the pane says what it is.
TEST_F(HtmlViewTest, FifoUnderAListingOrPictureNameIsNeverOpened) {
    ASSERT_TRUE(QFile::remove(Listing()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Listing()).constData(), 0644), 0);
    ASSERT_TRUE(QFile::remove(Path(QStringLiteral("image/ch.png"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path(QStringLiteral("image/ch.png"))).constData(), 0644),
              0);
    WriteOther(QStringLiteral("html/10820031116.htm"),
               "<TITLE>絵</TITLE><A NAME='L4'></A><IMG SRC='../image/ch.png'>");
    const QString device = QStringLiteral("/dev/zero");

    for (const QString& address : QStringList{Listing() + QStringLiteral("#L21"), device,
                                              Path(QStringLiteral("html/10820031116.htm#L4"))}) {
        SCOPED_TRACE(address.toStdString());
        m_view->Navigate(address);
        ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    }
    EXPECT_EQ(Evaluate(m_view, QStringLiteral("document.images[0].naturalWidth")).toInt(), 0);
    m_view->Navigate(Listing() + QStringLiteral("#L21"));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    EXPECT_EQ(m_view->LocationName(), QStringLiteral("このファイルは表示できません"));
    // A writer that opens without blocking fails only while no reader has the FIFO open.
    for (const QString& fifo : {Listing(), Path(QStringLiteral("image/ch.png"))}) {
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        EXPECT_EQ(writer, -1) << fifo.toStdString();
        EXPECT_EQ(errno, ENXIO);
        if (writer >= 0) {
            ::close(writer);
        }
    }
}

} // namespace
