// FIFOs in html/ named like the listings shown: the window shows a page saying so, the web engine
// never opens them (nobody holds them open), and the window closes at once.
#include "ui/window_fixture.h"

#include <QElapsedTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr RegionNumber kTokyo = 8;
const QDate kToday(2003, 11, 13);
constexpr qint64 kCloseWithinMs = 2000;

class KelbrinFifo : public WindowFixture {
protected:
    void MakeFifo(const QString& path) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0) << path.toStdString();
        m_fifos << path;
    }

    // A writer that opens without blocking fails only while no reader has the FIFO open.
    void ExpectNobodyReads() {
        for (const QString& fifo : std::as_const(m_fifos)) {
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            const int error = errno;
            EXPECT_EQ(writer, -1) << fifo.toStdString();
            EXPECT_EQ(error, ENXIO) << fifo.toStdString();
            if (writer >= 0) {
                ::close(writer);
            }
        }
    }

    QStringList m_fifos;
};

TEST_F(KelbrinFifo, ListingsThatAreFifosAreRefusedAndTheWindowClosesAtOnce) {
    MakeFifo(HtmlPath(ListingFileName(0, kTokyo, kToday)));
    MakeFifo(HtmlPath(ListingFileName(1, kTokyo, kToday)));
    StorePast("place", kTokyo);
    StorePast("windowstate", 0);
    m_clock.Set(At(2003, 11, 13, 21));
    OpenAndSettle();
    SettlePanes();
    EXPECT_EQ(LowerPane()->LocationName(), QStringLiteral("このファイルは表示できません"));
    EXPECT_EQ(UpperPane()->LocationName(), QStringLiteral("このファイルは表示できません"));
    // The day button of a FIFO stays disabled: it is no listing.
    EXPECT_FALSE(Button("Command5", 1)->isEnabled());

    Button("Command15", 1)->click();
    SettlePanes();
    EXPECT_TRUE(LowerPane()->LocationURL().endsWith(
        ListingAddressEnd(ListingFileName(1, kTokyo, kToday), 21)));
    EXPECT_EQ(LowerPane()->LocationName(), QStringLiteral("このファイルは表示できません"));
    ExpectNobodyReads();

    QElapsedTimer closing;
    closing.start();
    Window().close();
    m_window.reset();
    QCoreApplication::processEvents();
    EXPECT_LT(closing.elapsed(), kCloseWithinMs);
    EXPECT_EQ(Past("place"), QStringLiteral("8"));
    ExpectNobodyReads();
}

} // namespace
