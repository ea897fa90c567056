/*
 * Translates the program's own region and band numbers into names, codes and prefecture numbers,
 * and builds the listing and weather addresses and the listing file names from them. The region
 * and band tables are read through Region and Band, which keep the index in range. ListingBase and
 * WeatherBase take a base address from the settings and pass on only one whose ending fits what
 * the address builders append. ListingFileName and ListingFileDate are two halves of one format
 * and must change together. The tables are constant, so no call depends on an earlier one.
 */
#include "core/catalogue.h"

#include "core/modinifile.h"
#include "core/settings_table.h"
#include "core/text.h"

#include <QLocale>
#include <QUrl>

// A row's position is its region number, which is not the prefecture number: Tokyo is region 8 and
// prefecture 13. Region numbers are written into listing file names, so moving a row would give
// files already stored another region. The codes go into addresses and are matched on the command
// line, so their spelling counts as it stands.
const std::array<RegionRow, kRegionCount + 1> kRegions = {{
    {"", "", "", 0},
    {"北海道", "hokk", "hokkaido", 1},
    {"青森", "aomori", "touhoku", 2},
    {"岩手", "iwate", "touhoku", 3},
    {"宮城", "miya", "touhoku", 4},
    {"秋田", "akita", "touhoku", 5},
    {"山形", "yamagata", "touhoku", 6},
    {"福島", "fuku", "touhoku", 7},
    {"東京", "tokyo", "kanto", 13},
    {"神奈川", "kanagawa", "kanto", 14},
    {"埼玉", "saitama", "kanto", 11},
    {"千葉", "chiba", "kanto", 12},
    {"茨城", "ibaraki", "kanto", 8},
    {"栃木", "tochigi", "kanto", 9},
    {"群馬", "gunma", "kanto", 10},
    {"山梨", "yamanasi", "kanto", 19},
    {"新潟", "niigata", "hokuriku", 15},
    {"長野", "nagano", "kanto", 20},
    {"富山", "toyama", "hokuriku", 16},
    {"石川", "ishikawa", "hokuriku", 17},
    {"福井", "fukui", "hokuriku", 18},
    {"愛知", "aichi", "toukai", 23},
    {"岐阜", "gifu", "toukai", 21},
    {"静岡", "sizu", "toukai", 22},
    {"三重", "mie", "toukai", 24},
    {"大阪", "osaka", "kinki", 27},
    {"兵庫", "hyougo", "kinki", 28},
    {"京都", "kyoto", "kinki", 26},
    {"滋賀", "siga", "kinki", 25},
    {"奈良", "nara", "kinki", 29},
    {"和歌山", "wakayama", "kinki", 30},
    {"鳥取", "tottori", "tyugoku", 31},
    {"島根", "shimane", "tyugoku", 32},
    {"岡山", "okayama", "tyugoku", 33},
    {"広島", "hirosima", "tyugoku", 34},
    {"山口", "yamaguchi", "tyugoku", 35},
    {"徳島", "tokusima", "sikoku", 36},
    {"香川", "kagawa", "sikoku", 37},
    {"愛媛", "ehime", "sikoku", 38},
    {"高知", "kouchi", "sikoku", 39},
    {"福岡", "fukuoka", "kyusyu", 40},
    {"佐賀", "saga", "kyusyu", 41},
    {"長崎", "nagasaki", "kyusyu", 42},
    {"熊本", "kumamoto", "kyusyu", 43},
    {"大分", "oita", "kyusyu", 44},
    {"宮崎", "miyazaki", "kyusyu", 45},
    {"鹿児島", "kagosima", "kyusyu", 46},
    {"沖縄", "nawa", "nansei", 47},
}};

// The position is the band number. ListingFileName writes it plus one, so the order is part of the
// file names too.
const std::array<BandRow, kBandCount> kBands = {{
    {"vhf", "VHF", "VHF", "VHFを表示します", "地上波"},
    {"uhf_bs", "UHF_BS", "U_B", "UHFとBSを表示します", "UHF・BS"},
    {"bs_digital", "BSDidital", "DB", "デジタルBSを表示します", "BSデジタル"},
    {"radio", "Radio", "RA", "ラジオを表示します", "ラジオ"},
}};

const std::array<std::string_view, 8> kWeekdayNames = {
    "", "日", "月", "火", "水", "木", "金", "土",
};

namespace {

const RegionRow& Region(RegionNumber region) {
    // A number outside the table reads row 0, the one for no region, so at() does not throw for a
    // bad number.
    return kRegions.at(region >= 0 && region <= kRegionCount ? static_cast<std::size_t>(region)
                                                             : 0U);
}

const BandRow& Band(BandNumber band) {
    // There is no blank row here: a band number out of range is answered with band 0.
    return kBands.at(band >= 0 && band < kBandCount ? static_cast<std::size_t>(band) : 0U);
}

QString DateDigits(QDate date) {
    // Padded to fixed width, because ListingFileDate cuts the digits out by position: 20 December
    // 2026 gives 20261220.
    return QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) +
           TwoDigits(date.month()) + TwoDigits(date.day());
}

} // namespace

QString RegionNames(RegionNumber region) {
    return Utf8(Region(region).name);
}
QString RegionCodes(RegionNumber region) {
    return Utf8(Region(region).code);
}
QString AreaCodes(RegionNumber region) {
    return Utf8(Region(region).area);
}

std::optional<RegionNumber> RegionFromArgument(const QString& text) {
    bool number = false;
    const int value = text.toInt(&number);
    // Text that is a number is settled here and is not compared with names: "8" is Tokyo, "48" is
    // nothing.
    if (number) {
        return value >= 1 && value <= kRegionCount ? std::optional(RegionNumber(value))
                                                   : std::nullopt;
    }
    // Starts at 1, so the row for no region cannot be the answer. The comparison minds case:
    // "tokyo" is found, "Tokyo" is not.
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        if (RegionCodes(region) == text || RegionNames(region) == text) {
            return region;
        }
    }
    return std::nullopt;
}
std::uint8_t PrefectureNumbers(RegionNumber region) {
    return Region(region).prefecture;
}
QString BandCodes(BandNumber band) {
    return Utf8(Band(band).code);
}
QString BandLabels(BandNumber band) {
    return Utf8(Band(band).label);
}
QString BandNames(BandNumber band) {
    return Utf8(Band(band).name);
}

int WeekdayNumber(QDate date) {
    // Qt counts Monday as 1 and Sunday as 7. The remainder turns Sunday into 0 and so into 1,
    // while Saturday goes from 6 to 7.
    return date.dayOfWeek() % 7 + 1;
}

QString WeekdayNames(int weekdayNumber) {
    return weekdayNumber >= 1 && weekdayNumber <= 7
               ? Utf8(kWeekdayNames.at(static_cast<std::size_t>(weekdayNumber)))
               : QString();
}

bool IsWebAddress(const QString& address) {
    // Looks at the scheme alone, in lower case; whether a host follows is left to the stricter
    // checks below.
    return address.startsWith(QLatin1String("http:")) ||
           address.startsWith(QLatin1String("https:"));
}

bool IsValidListingBase(const QString& address) {
    // ListingUrl appends the band code directly, so without the closing slash it would run into
    // the last part of the base.
    if (!IsWebAddress(address) || !address.endsWith(QLatin1Char('/'))) {
        return false;
    }
    const QUrl url(address, QUrl::StrictMode);
    // A path is allowed, a query or fragment is not: with a base ending in "?x=/" the appended
    // parts would land in the query instead of the path.
    return url.isValid() && !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

QString ListingBase(const modIniFile& ini) {
    const QString stored = ReadSettingText(ini, Setting::UrlListing);
    return IsValidListingBase(stored) ? stored : Utf8(kDefaultListingBase);
}

QString RejectedListingBaseNote(const modIniFile& ini) {
    constexpr qsizetype kShownCharacters = 80;
    const QString stored = ReadSettingText(ini, Setting::UrlListing);
    // Uses the same test as ListingBase, so the note appears just when a stored address was passed
    // over. An empty setting is an ordinary choice of the default and gets no note.
    if (stored.isEmpty() || IsValidListingBase(stored)) {
        return {};
    }
    QString shown = ForTerminal(stored.left(kShownCharacters));
    // The mark of a cut is judged by the stored length, since shown has already been shortened.
    if (stored.size() > kShownCharacters) {
        shown += QStringLiteral("…");
    }
    return QStringLiteral("設定の番組表サービスのアドレス「") + shown +
           QStringLiteral("」は使えないため、代わりに ") + Utf8(kDefaultListingBase) +
           QStringLiteral(" を使いました。");
}

bool IsValidWeatherBase(const QString& address) {
    // The opposite of the listing rule: the forecast paths begin with their own slash.
    if (!IsWebAddress(address) || address.endsWith(QLatin1Char('/'))) {
        return false;
    }
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.path().isEmpty() &&
           url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

QString WeatherBase(const modIniFile& ini) {
    const QString stored = ReadSettingText(ini, Setting::UrlWeather);
    // Unlike ListingBase there is no default, so a caller has to test for an empty result before
    // building a forecast address; without a base that address would name no host.
    return IsValidWeatherBase(stored) ? stored : QString();
}

QString TypedWeatherBase(const QString& typed) {
    QString address = typed.trimmed();
    // Takes off one slash and checks nothing else: an address typed with two at the end keeps one,
    // and IsValidWeatherBase then refuses it.
    if (address.endsWith(QLatin1Char('/'))) {
        address.chop(1);
    }
    return address;
}

QString ForecastAddress(const QString& weatherBase, RegionNumber region) {
    // Uses the prefecture number, not the region number: region 8, Tokyo, gives "s13.html".
    return weatherBase + QStringLiteral("/cww/docs/yoho/s") +
           QString::number(PrefectureNumbers(region)) + QStringLiteral(".html");
}

QString WeeklyForecastAddress(const QString& weatherBase, RegionNumber region) {
    // Regions of one area share a page: Tokyo and Nagano both lead to "kanto.html".
    return weatherBase + QStringLiteral("/cww/docs/week/") + AreaCodes(region) +
           QStringLiteral(".html");
}

QString ListingUrl(const QString& listingBase, BandNumber band, RegionNumber region, QDate date) {
    // Band 0 and region 8 on 20 December 2026 append "vhf/tokyo/20261220" to the base.
    return listingBase + BandCodes(band) + QLatin1Char('/') + RegionCodes(region) +
           QLatin1Char('/') + DateDigits(date);
}

QString ListingFileName(BandNumber band, RegionNumber region, QDate date) {
    // The same listing is named "10820261220.htm": band 1, region 08, then the date. The band is
    // written from 1, while the program counts it from 0.
    return QString::number(band + 1) + TwoDigits(region) + DateDigits(date) +
           QStringLiteral(".htm");
}

std::optional<QDate> ListingFileDate(const QString& name) {
    constexpr qsizetype kNameLength = 15;
    if (name.size() != kNameLength || !name.endsWith(QLatin1String(".htm"))) {
        return std::nullopt;
    }
    const QStringView digits = QStringView(name).left(11);
    // Checked before any conversion, because toInt would also accept a sign, as in "+8".
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    const int band = digits.left(1).toInt();
    const int region = digits.mid(1, 2).toInt();
    if (band < 1 || band > kBandCount || region < 1 || region > kRegionCount) {
        return std::nullopt;
    }
    // The year starts at position 3, the month at 7 and the day at 9. QDate refuses days that do
    // not exist, such as 30 February.
    const QDate date(digits.mid(3, 4).toInt(), digits.mid(7, 2).toInt(), digits.mid(9, 2).toInt());
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<ListingNameParts> ParseListingName(const QString& name) {
    const std::optional<QDate> date = ListingFileDate(name);
    if (!date) {
        return std::nullopt;
    }
    // ListingFileDate has already proved the digits and their ranges, so these conversions cannot
    // fail. The band goes back to counting from 0.
    return ListingNameParts{BandNumber(name.left(1).toInt() - 1),
                            RegionNumber(name.mid(1, 2).toInt()), *date};
}

QString ShortDate(QDate date) {
    // The Japanese form whatever locale the session runs in: a cron job's C locale must not
    // turn the program's texts English.
    static const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    return japanese.toString(date, QLocale::ShortFormat);
}
