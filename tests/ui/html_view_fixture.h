#pragma once

// The HTML view over a real offscreen web engine in a window of its own, with a temporary program
// folder holding a long listing (an anchor before every hour mark, a picture beside it) and the
// next day's small one.
#include "index/results_page.h"
#include "platform/gui/html_view.h"
#include "support/html_view_probe.h"
#include "support/test_helpers.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

inline constexpr int kLoadTimeoutMs = 30000;
inline const QString kTitle = QStringLiteral("番組表 テスト");

// A listing file as the page editor leaves it: a long table, an anchor before every hour mark,
// pictures from the sibling image folder.
inline QByteArray ListingPage() {
    QByteArray page = "<HTML><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; "
                      "charset=UTF-8\"><TITLE>" +
                      kTitle.toUtf8() + "</TITLE></HEAD><BODY><TABLE>";
    for (int step = 0; step < 24; ++step) {
        const int hour = (step + 4) % 24;
        for (int row = 0; row < 20; ++row) {
            page += "<TR><TD>";
            if (row == 0) {
                page += "<A NAME='L" + QByteArray::number(hour) + "'></A>" +
                        QByteArray::number(hour) + "<IMG SRC=\"../image/ch.png\">";
            }
            page += "</TD><TD>ニュース " + QByteArray::number(hour) + ":" +
                    QByteArray::number(row * 3) + " 天気予報</TD></TR>\n";
        }
    }
    return page + "</TABLE></BODY></HTML>";
}

inline void Yield() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class HtmlViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("html")));
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("image")));
        QFile listing(Path(QStringLiteral("html/10820031113.htm")));
        ASSERT_TRUE(listing.open(QIODevice::WriteOnly));
        listing.write(ListingPage());
        listing.close();
        QImage picture(24, 16, QImage::Format_RGB32);
        picture.fill(QColor(200, 30, 30));
        ASSERT_TRUE(picture.save(Path(QStringLiteral("image/ch.png"))));
        WriteOther(QStringLiteral("html/10820031114.htm"), "<TITLE>other</TITLE>next day");

        SetHtmlViewStore(m_folder.path(), IsResultsPageName);

        m_window.setFixedSize(820, 620);
        m_view = new HtmlView(&m_window);
        m_view->setGeometry(10, 10, 800, 600);
        m_window.show();
    }

    void TearDown() override { SetHtmlViewStore(QString(), {}); }

    QString Path(const QString& relative) const { return m_folder.filePath(relative); }
    QString Listing() const { return Path(QStringLiteral("html/10820031113.htm")); }
    QString FileUrl(const QString& path) const { return QUrl::fromLocalFile(path).toString(); }

    void WriteOther(const QString& relative, const QByteArray& bytes) {
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The page scrolls a moment after the address changes; wait for it to settle on a value.
    std::optional<double> ScrollYWhen(const std::function<bool(double)>& wanted) {
        std::optional<double> y;
        // The last answer tells more in a failure than a plain time-out would.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                y = ScrollY(m_view);
                return y && wanted(*y);
            },
            kLoadTimeoutMs));
        return y;
    }

    QTemporaryDir m_folder;
    QWidget m_window;
    HtmlView* m_view = nullptr;
};
