#pragma once

// Programmes as the reader gives them for a small store written by hand: the cases a guide file
// gets wrong first (the 0-3時 rows on the next calendar day, a stop from the next day's file, the
// last stored day without one, a programme over several hour rows, every mark, titles whose CP932
// bytes hold 0x5C and texts that held entities), and the consumers that read the exports.

#include "guide/programme.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QProcess>
#include <QTimeZone>
#include <vector>

namespace guide_fixture {

inline QDateTime Japan(QDate date, int hour, int minute) {
    return QDateTime(date, QTime(hour, minute), Qt::OffsetFromUTC, 9 * 3600);
}

inline const QDate kDay(2027, 1, 5);

struct Row {
    const char* name;
    guide::Programme programme;
    // What a guide must say of it, written from the listing, not from the writer.
    const char* start; // Japan time, "YYYYMMDDhhmmss"
    const char* stop;
    const char* episode;               // "" when the title carries none
    std::vector<const char*> elements; // the programme's children in order
    const char* stereo = "";           // what its audio element says
};

inline guide::Programme Make(BandNumber band, RegionNumber region, QDate date, const char* channel,
                             QDateTime start, QDateTime stop, const char* title, const char* text,
                             const char* detail, QStringList marks) {
    guide::Programme p;
    p.band = band;
    p.region = region;
    p.date = date;
    p.channel = Text(channel);
    p.start = start;
    p.stop = stop;
    p.title = Text(title);
    p.text = Text(text);
    p.detail = Text(detail);
    p.marks = marks;
    return p;
}

inline QStringList Marks(std::initializer_list<const char*> marks) {
    QStringList list;
    for (const char* mark : marks) {
        list.append(Text(mark));
    }
    return list;
}

inline std::vector<Row> Rows() {
    const QDate next = kDay.addDays(1);
    const QDate last = kDay.addDays(7);
    return {
        {"OverTwoHourRows",
         Make(0, 8, kDay, "NHK総合", Japan(kDay, 4, 0), Japan(kDay, 5, 30), "ニュース・気象情報",
              "出演：山田太郎、鈴木花子", "http://127.0.0.1:8470/ntv/detail/vhf/tokyo/0400-1.html",
              {}),
         "20270105040000",
         "20270105053000",
         "",
         {"title", "desc", "url"}},
        {"EveryMarkInTheCellsOrder",
         Make(0, 8, kDay, "NHK総合", Japan(kDay, 5, 30), Japan(kDay, 6, 0), "連続テレビ小説 第12回",
              "", "http://127.0.0.1:8470/ntv/detail/vhf/tokyo/0530-1.html",
              Marks({"新", "字", "ステレオ", "デ", "再", "二か国語"})),
         "20270105053000",
         "20270105060000",
         "第12回",
         {"title", "url", "episode-num", "audio", "previously-shown", "new", "subtitles"},
         "bilingual"},
        {"ZeroHourRowIsTheNextCalendarDay",
         Make(0, 8, kDay, "日本テレビ", Japan(next, 0, 30), Japan(next, 1, 25), "深夜アニメ 第３話",
              "声：田中一郎", "", Marks({"字"})),
         "20270106003000",
         "20270106012500",
         "第３話",
         {"title", "desc", "episode-num", "subtitles"}},
        {"StopFromTheNextDaysFile",
         Make(0, 8, kDay, "日本テレビ", Japan(next, 3, 30), Japan(next, 4, 30),
              "ソフト表示の十能予報 Q&A <特集> \"生\" C:\\TV;秋,冬", "司会：能登　申", "", {}),
         "20270106033000",
         "20270106043000",
         "",
         {"title", "desc"}},
        {"LastStoredDayEndsAtFour",
         Make(2, 47, last, "BS朝日", Japan(last.addDays(1), 3, 0), QDateTime(), "映画「貼り紙」",
              "", "", Marks({"再"})),
         "20270113030000",
         "20270113040000",
         "",
         {"title", "previously-shown"}},
        {"SameNameInAnotherRegion",
         Make(0, 25, kDay, "NHK総合", Japan(kDay, 4, 0), Japan(kDay, 4, 45), "おはよう日本", "", "",
              Marks({"二"})),
         "20270105040000",
         "20270105044500",
         "",
         {"title", "audio"},
         "bilingual"},
        {"DottedChannelName",
         Make(3, 8, kDay, "TBS.R", Japan(kDay, 21, 0), Japan(kDay, 22, 0), "ラジオ深夜便",
              // Long enough to be folded in a calendar, with an odd ASCII byte before every
              // Japanese character so a fold would fall inside one.
              "a出a演a者a情a報a：a山a田a太a郎a、a鈴a木a花a子a、a田a中a一a郎a、a佐a藤a次a郎a、a高"
              "a橋a三a郎a、a伊a藤a四a郎a、a渡a辺a五a郎",
              "http://127.0.0.1:8470/ntv/detail/radio/tokyo/2100-1.html", {}),
         "20270105210000",
         "20270105220000",
         "",
         {"title", "desc", "url"}},
        {"HyphenatedChannelName",
         Make(3, 8, kDay, "TBS-R", Japan(kDay, 21, 0), Japan(kDay, 21, 30), "ニュース", "", "",
              Marks({"ステレオ"})),
         "20270105210000",
         "20270105213000",
         "",
         {"title", "audio"},
         "stereo"},
        {"SpacedChannelName",
         Make(3, 8, kDay, "TBS R", Japan(kDay, 21, 0), Japan(kDay, 21, 30), "ニュース", "", "", {}),
         "20270105210000",
         "20270105213000",
         "",
         {"title"}},
    };
}

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A program the exports are checked with; a failure to start is a failure of the test.
inline ToolRun RunTool(const QString& program, const QStringList& arguments,
                       const QStringList& environment = {}) {
    QProcess process;
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : environment) {
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            env.insert(pair.left(equals), pair.mid(equals + 1));
        }
        process.setProcessEnvironment(env);
    }
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString() << " (scripts/setup installs it)";
        return {};
    }
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace guide_fixture
