#pragma once

// A small store for the index tests: day pages of the sample service, edited as the harvest edits
// them, and two hand-made listing files whose text shows the folding and markup cases.

#include "core/program_context.h"
#include "guide/programme_reader.h"
#include "harvest/page_editor.h"
#include "index/store_index.h"
#include "sample_service.h"
#include "support/index_file.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace index_fixture {

inline const QDate kFirstDay(2026, 12, 20);

// Folding as a plain scan does it, apart from the index's own code: compatibility forms
// decomposed, Latin capitals lowered.
inline QString ReferenceFold(const QString& text) {
    QString folded = text.normalized(QString::NormalizationForm_KC);
    for (QChar& c : folded) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            c = QChar(c.unicode() + 32);
        }
    }
    return folded;
}

// A programme hit as "file channel start title".
inline QString ProgrammeKey(const QString& file, const guide::Programme& programme) {
    return QStringList{file, programme.channel, programme.start.toString(Qt::ISODate),
                       programme.title}
        .join(QLatin1Char(' '));
}

// A listing file as the page editor writes it: hour cells with their anchors, then the trailer.
inline QByteArray HandMadeListing(const char* charset, const QStringList& hourTexts) {
    QString page = QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" "
                                  "content=\"text/html; charset=") +
                   QString::fromLatin1(charset) +
                   QStringLiteral("\"><title>ニュース</title></head><body><table>\r\n");
    for (qsizetype i = 0; i < hourTexts.size(); ++i) {
        const int hour = int((i + 4) % 24);
        page += QStringLiteral("<tr><td><font color=''><small><A NAME='L") + QString::number(hour) +
                QStringLiteral("'>") + QString::number(hour) +
                QStringLiteral("<br>時</small></font></td><td><small>") + hourTexts[i] +
                QStringLiteral("</small></td></tr>\r\n");
    }
    page += QStringLiteral("</TABLE></BODY></HTML>");
    if (QByteArray(charset) == "UTF-8") {
        return page.toUtf8();
    }
    QStringEncoder encoder("windows-31j");
    return encoder.encode(page);
}

inline QStringList Cp932HourTexts() {
    return {
        Text("<b>00</b> <a href=\"x\">ﾆｭｰｽ ｽﾎﾟｰﾂ</a><br>出演：山田太郎 ほか"),
        Text("<b>30</b> ＮＨＫ特集 ＡＢＣ劇場 &amp; 映画"),
        Text("<b>00</b> ニュ<b>ー</b>ス 野<i>球</i>中継<br>天気"),
        Text("<b>00</b> 第1回 &lt;script&gt;alert(1)&lt;/script&gt;"),
        Text("野球 -野球 100%_の\\話"),
    };
}

inline QStringList Utf8HourTexts() {
    return {
        Text("プロ野球 ナイター nhk"),
        Text("音楽番組 <span>ライ</span>ブ"),
        Text("ｱﾆﾒ 映画劇場 ＮＨＫ"),
    };
}

// The sample service's day pages of two regions, two bands and two days, and the hand-made files.
class IndexStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir().mkpath(HtmlFolder(Folder())));
        for (const auto& [regionCode, region] : {std::pair{"tokyo", 8}, std::pair{"osaka", 25}}) {
            for (const auto& [bandCode, band] : {std::pair{"vhf", 0}, std::pair{"radio", 3}}) {
                for (int day = 0; day < 2; ++day) {
                    const QDate date = kFirstDay.addDays(day);
                    const QByteArray page =
                        sample::ListingPage(QString::fromLatin1(bandCode),
                                            QString::fromLatin1(regionCode), date, date, 7);
                    TextList list3{true, {}};
                    PutListing(ListingFileName(BandNumber(band), RegionNumber(region), date),
                               EditListingPage(page, list3, {}));
                }
            }
        }
        PutListing(kCp932File, HandMadeListing("Shift_JIS", Cp932HourTexts()));
        PutListing(kUtf8File, HandMadeListing("UTF-8", Utf8HourTexts()));
    }

    QString Folder() const { return m_folder.path(); }
    QString Html(const QString& name) const { return ListingPath(Folder(), name); }

    void PutListing(const QString& name, const QByteArray& bytes) const {
        QFile file(Html(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The rows the folder's index file holds, and those an index built from nothing holds for
    // the store as it is now.
    QList<index_file::Row> IndexRows() const { return index_file::Rows(Folder()); }
    QList<index_file::Row> RebuiltRows() const { return index_file::RebuiltRows(Folder()); }

    const QString kCp932File = QStringLiteral("10820261222.htm");
    const QString kUtf8File = QStringLiteral("22520261222.htm");

private:
    QTemporaryDir m_folder;
};

} // namespace index_fixture
