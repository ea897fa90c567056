#include "sample_service.h"

#include <QStringList>
#include <array>
#include <string_view>

// The weather service's two pages: a forecast per prefecture code and a weekly forecast per area.
// Like the listing pages they keep their own copy of the codes.
namespace sample {
namespace {

constexpr int kPrefectureCount = 47;

struct AreaRow {
    std::string_view code;
    std::string_view name; // UTF-8
};

constexpr std::array<AreaRow, 10> kAreas = {{
    {"hokkaido", "北海道地方"},
    {"touhoku", "東北地方"},
    {"kanto", "関東甲信地方"},
    {"hokuriku", "北陸地方"},
    {"toukai", "東海地方"},
    {"kinki", "近畿地方"},
    {"tyugoku", "中国地方"},
    {"sikoku", "四国地方"},
    {"kyusyu", "九州地方"},
    {"nansei", "南西諸島"},
}};

constexpr std::array<std::string_view, 4> kSkies = {"晴れ", "くもり", "雨", "晴れ時々くもり"};

// Weather pages are pages of the web: they set their issue line with a script of their own.
QByteArray Page(const QByteArray& title, const QByteArray& body) {
    return "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"UTF-8\"><title>" + title +
           "</title></head><body><h1>" + title + "</h1><p id=\"issued\"></p>" + body +
           "<script>document.getElementById('issued').textContent = '発表 ' + "
           "new Date().toLocaleDateString('ja-JP');</script></body></html>";
}

QByteArray ForecastPage(int prefecture) {
    QByteArray rows;
    for (int day = 0; day < 3; ++day) {
        const std::string_view sky = kSkies.at(static_cast<std::size_t>((prefecture + day) % 4));
        rows += "<tr><td>" + QByteArray::number(day) + "日後</td><td>" +
                QByteArray(sky.data(), static_cast<qsizetype>(sky.size())) + "</td></tr>";
    }
    return Page("天気予報 " + QByteArray::number(prefecture), "<table>" + rows + "</table>");
}

QByteArray WeeklyPage(const AreaRow& area) {
    QByteArray rows;
    for (int day = 0; day < 7; ++day) {
        const std::string_view sky =
            kSkies.at(static_cast<std::size_t>((area.code.size() + day) % 4));
        rows += "<td>" + QByteArray(sky.data(), static_cast<qsizetype>(sky.size())) + "</td>";
    }
    return Page("週間天気予報 " + QByteArray(area.name.data(), qsizetype(area.name.size())),
                "<table><tr>" + rows + "</tr></table>");
}

} // namespace

QByteArray WeatherPage(const QString& path) {
    const QStringList parts = path.split(u'/');
    if (parts.size() != 5 || !parts[0].isEmpty() || parts[1] != u"cww" || parts[2] != u"docs" ||
        !parts[4].endsWith(u".html")) {
        return {};
    }
    const QString stem = parts[4].chopped(5);
    if (parts[3] == u"yoho" && stem.startsWith(u's')) {
        bool ok = false;
        const int prefecture = stem.mid(1).toInt(&ok);
        // The code is written without leading zeros.
        if (ok && prefecture >= 1 && prefecture <= kPrefectureCount &&
            stem.mid(1) == QString::number(prefecture)) {
            return ForecastPage(prefecture);
        }
        return {};
    }
    if (parts[3] == u"week") {
        for (const AreaRow& area : kAreas) {
            if (stem == QLatin1StringView(area.code.data(), qsizetype(area.code.size()))) {
                return WeeklyPage(area);
            }
        }
    }
    return {};
}

} // namespace sample
