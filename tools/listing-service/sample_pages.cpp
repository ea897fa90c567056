#include "realistic_programmes.h"
#include "sample_service.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The service keeps its own copy of the codes, so a wrong code in the program's catalogue shows
// up as a missing page instead of being served by the same mistake.
namespace sample {
namespace {

// The code serves as part of the page's address and of the random seed, so altering it also alters
// the programmes shown. The channel count sets the number of columns.
struct BandRow {
    std::string_view code;
    std::string_view name;    // Shift_JIS
    std::string_view picture; // the band's own icon
    int channels;
};

// Names are spelled as byte escapes because the pages are Shift_JIS and the bytes are copied into
// them without conversion.
constexpr std::array<BandRow, 4> kBands = {{
    {"vhf", "\x92\x6e\x8f\xe3\x94\x67", "chi.gif", 6},                           // 地上波
    {"uhf_bs", "\x82\x74\x82\x67\x82\x65\x81\x45\x82\x61\x82\x72", "bs.gif", 5}, // ＵＨＦ・ＢＳ
    {"bs_digital", "\x82\x61\x82\x72\x83\x66\x83\x57\x83\x5e\x83\x8b", "hd.gif", 6}, // ＢＳデジタル
    {"radio", "\x83\x89\x83\x57\x83\x49", "fm.gif", 4},                              // ラジオ
}};

// As with bands, the code goes into addresses and into the seed, while the name is display text.
struct RegionRow {
    std::string_view code;
    std::string_view name; // Shift_JIS
};

constexpr std::array<RegionRow, 47> kRegions = {{
    {"hokk", "\x96\x6b\x8a\x43\x93\xb9"},     // 北海道
    {"aomori", "\x90\xc2\x90\x58"},           // 青森
    {"iwate", "\x8a\xe2\x8e\xe8"},            // 岩手
    {"miya", "\x8b\x7b\x8f\xe9"},             // 宮城
    {"akita", "\x8f\x48\x93\x63"},            // 秋田
    {"yamagata", "\x8e\x52\x8c\x60"},         // 山形
    {"fuku", "\x95\x9f\x93\x87"},             // 福島
    {"tokyo", "\x93\x8c\x8b\x9e"},            // 東京
    {"kanagawa", "\x90\x5f\x93\xde\x90\xec"}, // 神奈川
    {"saitama", "\x8d\xe9\x8b\xca"},          // 埼玉
    {"chiba", "\x90\xe7\x97\x74"},            // 千葉
    {"ibaraki", "\x88\xef\x8f\xe9"},          // 茨城
    {"tochigi", "\x93\xc8\x96\xd8"},          // 栃木
    {"gunma", "\x8c\x51\x94\x6e"},            // 群馬
    {"yamanasi", "\x8e\x52\x97\x9c"},         // 山梨
    {"niigata", "\x90\x56\x8a\x83"},          // 新潟
    {"nagano", "\x92\xb7\x96\xec"},           // 長野
    {"toyama", "\x95\x78\x8e\x52"},           // 富山
    {"ishikawa", "\x90\xce\x90\xec"},         // 石川
    {"fukui", "\x95\x9f\x88\xe4"},            // 福井
    {"aichi", "\x88\xa4\x92\x6d"},            // 愛知
    {"gifu", "\x8a\xf2\x95\x8c"},             // 岐阜
    {"sizu", "\x90\xc3\x89\xaa"},             // 静岡
    {"mie", "\x8e\x4f\x8f\x64"},              // 三重
    {"osaka", "\x91\xe5\x8d\xe3"},            // 大阪
    {"hyougo", "\x95\xba\x8c\xc9"},           // 兵庫
    {"kyoto", "\x8b\x9e\x93\x73"},            // 京都
    {"siga", "\x8e\xa0\x89\xea"},             // 滋賀
    {"nara", "\x93\xde\x97\xc7"},             // 奈良
    {"wakayama", "\x98\x61\x89\xcc\x8e\x52"}, // 和歌山
    {"tottori", "\x92\xb9\x8e\xe6"},          // 鳥取
    {"shimane", "\x93\x87\x8d\xaa"},          // 島根
    {"okayama", "\x89\xaa\x8e\x52"},          // 岡山
    {"hirosima", "\x8d\x4c\x93\x87"},         // 広島
    {"yamaguchi", "\x8e\x52\x8c\xfb"},        // 山口
    {"tokusima", "\x93\xbf\x93\x87"},         // 徳島
    {"kagawa", "\x8d\x81\x90\xec"},           // 香川
    {"ehime", "\x88\xa4\x95\x51"},            // 愛媛
    {"kouchi", "\x8d\x82\x92\x6d"},           // 高知
    {"fukuoka", "\x95\x9f\x89\xaa"},          // 福岡
    {"saga", "\x8d\xb2\x89\xea"},             // 佐賀
    {"nagasaki", "\x92\xb7\x8d\xe8"},         // 長崎
    {"kumamoto", "\x8c\x46\x96\x7b"},         // 熊本
    {"oita", "\x91\xe5\x95\xaa"},             // 大分
    {"miyazaki", "\x8b\x7b\x8d\xe8"},         // 宮崎
    {"kagosima", "\x8e\xad\x8e\x99\x93\x87"}, // 鹿児島
    {"nawa", "\x89\xab\x93\xea"},             // 沖縄
}};

// Shift_JIS; several hold 0x5C as a second byte (ソ, 表), as real pages do.
constexpr std::array<std::string_view, 20> kTitles = {
    "\x83\x6a\x83\x85\x81\x5b\x83\x58",                                 // ニュース
    "\x93\x56\x8b\x43\x97\x5c\x95\xf1",                                 // 天気予報
    "\x98\x41\x91\xb1\x83\x68\x83\x89\x83\x7d",                         // 連続ドラマ
    "\x89\x66\x89\xe6\x8c\x80\x8f\xea",                                 // 映画劇場
    "\x83\x41\x83\x6a\x83\x81",                                         // アニメ
    "\x83\x58\x83\x7c\x81\x5b\x83\x63\x92\x86\x8c\x70",                 // スポーツ中継
    "\x89\xb9\x8a\x79\x94\xd4\x91\x67",                                 // 音楽番組
    "\x83\x6f\x83\x89\x83\x47\x83\x65\x83\x42",                         // バラエティ
    "\x83\x68\x83\x4c\x83\x85\x83\x81\x83\x93\x83\x5e\x83\x8a\x81\x5b", // ドキュメンタリー
    "\x97\xbf\x97\x9d\x94\xd4\x91\x67",                                 // 料理番組
    "\x8e\x9e\x91\xe3\x8c\x80",                                         // 時代劇
    "\x83\x4e\x83\x43\x83\x59\x94\xd4\x91\x67",                         // クイズ番組
    "\x83\x76\x83\x8d\x96\xec\x8b\x85\x92\x86\x8c\x70",                 // プロ野球中継
    "\x97\xb7\x94\xd4\x91\x67",                                         // 旅番組
    "\x88\xcd\x8c\xe9\x81\x45\x8f\xab\x8a\xfb",                         // 囲碁・将棋
    "\x8b\xb3\x88\xe7\x94\xd4\x91\x67",                                 // 教育番組
    "\x83\x8f\x83\x43\x83\x68\x83\x56\x83\x87\x81\x5b",                 // ワイドショー
    "\x8f\xee\x95\xf1\x94\xd4\x91\x67",                                 // 情報番組
    "\x83\x5c\x81\x5b\x83\x89\x81\x5b\x93\xc1\x8f\x57",                 // ソーラー特集
    "\x95\x5c\x8f\xb2\x8e\xae",                                         // 表彰式
};

// WriteProgramme draws from this list independently for each place, so one programme can name the
// same person twice.
constexpr std::array<std::string_view, 6> kCast = {
    "\x8e\x52\x93\x63\x91\xbe\x98\x59", // 山田太郎
    "\x8d\xb2\x93\xa1\x89\xd4\x8e\x71", // 佐藤花子
    "\x97\xe9\x96\xd8\x88\xea\x98\x59", // 鈴木一郎
    "\x8d\x82\x8b\xb4\x94\xfc\x8d\xe7", // 高橋美咲
    "\x93\x63\x92\x86\x8c\x92",         // 田中健
    "\x93\x6e\x95\xd3\x92\xbc\x94\xfc", // 渡辺直美
};

constexpr std::string_view kListingWord = "\x94\xd4\x91\x67\x95\x5c";                 // 番組表
constexpr std::string_view kOfWord = "\x82\xcc";                                      // の
constexpr std::string_view kHourWord = "\x8e\x9e";                                    // 時
constexpr std::string_view kEpisodeOpen = "\x91\xe6";                                 // 第
constexpr std::string_view kEpisodeClose = "\x89\xf1";                                // 回
constexpr std::string_view kCastWord = "\x8f\x6f\x89\x89\x81\x46";                    // 出演：
constexpr std::string_view kOthersWord = "\x82\xd9\x82\xa9";                          // ほか
constexpr std::string_view kChannelWord = "\x83\x60\x83\x83\x83\x93\x83\x6c\x83\x8b"; // チャンネル
constexpr std::string_view kPreviousDay = "\x91\x4f\x93\xfa";                         // 前日
constexpr std::string_view kNextDay = "\x97\x82\x93\xfa";                             // 翌日
constexpr std::string_view kSiteTop = "\x83\x65\x83\x8c\x83\x72\x94\xd4\x91\x67\x95\x5c\x83\x67\x83"
                                      "\x62\x83\x76";          // テレビ番組表トップ
constexpr std::string_view kHelp = "\x83\x77\x83\x8b\x83\x76"; // ヘルプ
constexpr std::string_view kNoListing =
    "\x82\xb1\x82\xcc\x93\xfa\x82\xcc\x94\xd4\x91\x67\x95\x5c\x82\xcd\x82\xdc\x82\xbe\x82\xa0"
    "\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42"; // この日の番組表はまだありません。

// Marks on programmes, shared by all bands.
constexpr std::array<std::string_view, 6> kSharedPictures = {"new.gif", "re.gif", "ji.gif",
                                                             "st.gif",  "ni.gif", "de.gif"};
// Only in the site banner, which the harvest cuts away.
constexpr std::string_view kBannerPicture = "logo.gif";

// Row order of a listing: the day starts at 4 and runs past midnight, so hours 0 to 3 stand last
// although they carry the date of the page.
constexpr std::array<int, 24> kHours = {4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                        16, 17, 18, 19, 20, 21, 22, 23, 0,  1,  2,  3};

// Leaves the head element open; whoever uses it has to add the title and the closing tag.
constexpr std::string_view kHead =
    "<html>\r\n<head>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n";

// splitmix64: the same sequence on every platform, unlike the standard distributions.
class Sequence {
public:
    explicit Sequence(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next() {
        // The state moves on by a fixed step and the mixing below works on a copy. The arithmetic
        // relies on unsigned 64-bit wrap-around, which C++ defines, so the results do not vary
        // between compilers.
        m_state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1, so Below(4) is 0, 1, 2 or 3. The bound has to be positive: zero would
    // divide by zero.
    int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }

private:
    std::uint64_t m_state = 0;
};

// Uses up exactly one number of the sequence. The result refers into the array passed in, so that
// array has to outlive it; the tables here last as long as the program.
template <typename T, std::size_t N>
const T& Pick(Sequence& sequence, const std::array<T, N>& items) {
    return items[static_cast<std::size_t>(sequence.Below(static_cast<int>(N)))];
}

std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : bytes) {
        // The cast matters: where plain char is signed, a byte of 0x80 or more would be
        // sign-extended and give another hash, and with it other pages and icons.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

// Exact match, upper and lower case being different; null when the code is unknown. The length is
// passed along because a string_view does not promise a terminating zero.
const BandRow* FindBand(const QString& code) {
    for (const BandRow& row : kBands) {
        if (code == QLatin1StringView(row.code.data(), static_cast<qsizetype>(row.code.size()))) {
            return &row;
        }
    }
    return nullptr;
}

const RegionRow* FindRegion(const QString& code) {
    for (const RegionRow& row : kRegions) {
        if (code == QLatin1StringView(row.code.data(), static_cast<qsizetype>(row.code.size()))) {
            return &row;
        }
    }
    return nullptr;
}

// Appends bytes and numbers to a page without any text conversion.
class PageWriter {
public:
    PageWriter& operator<<(std::string_view bytes) {
        m_bytes.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
        return *this;
    }
    // Needed for string literals: they convert equally well to string_view and to QByteArray, and
    // without this overload the call would be ambiguous.
    PageWriter& operator<<(const char* text) { return *this << std::string_view(text); }
    PageWriter& operator<<(const QByteArray& bytes) {
        m_bytes.append(bytes);
        return *this;
    }
    // Writes decimal digits. A single char would also end up here and come out as its code, so
    // one-character texts have to be strings.
    PageWriter& operator<<(int number) {
        m_bytes.append(QByteArray::number(number));
        return *this;
    }
    // Moves the page out, so this is the last thing to do with a writer.
    QByteArray Take() { return std::move(m_bytes); }
    void Reserve(qsizetype size) { m_bytes.reserve(size); }

private:
    QByteArray m_bytes;
};

// Pads but does not cut: 7 becomes "07", 12 stays "12" and 123 would stay "123".
QByteArray TwoDigits(int number) {
    return QByteArray::number(number).rightJustified(2, '0');
}

// Year 2024, month 3 and day 7 give "20240307". The padding keeps the month and day at fixed
// places.
QByteArray DayStem(QDate date) {
    return QByteArray::number(date.year()) + TwoDigits(date.month()) + TwoDigits(date.day());
}

// Used for the links between pages, so a change to the address form has to be made here and in
// whatever takes requests apart.
QByteArray PagePath(const BandRow& band, const RegionRow& region, QDate date) {
    return QByteArray("/") +
           QByteArray(band.code.data(), static_cast<qsizetype>(band.code.size())) + '/' +
           QByteArray(region.code.data(), static_cast<qsizetype>(region.code.size())) + '/' +
           DayStem(date) + "24.html?g=1";
}

void WriteTitle(PageWriter& page, const BandRow& band, const RegionRow& region, QDate date) {
    page << "<title>" << region.name << kOfWord << kListingWord << " " << band.name << " "
         << date.year() << "/" << TwoDigits(date.month()) << "/" << TwoDigits(date.day())
         << "</title>\r\n";
}

// The answer for a date beyond the horizon. It has none of the comment markers or hour cells of a
// full page, and its one link leads to the page for today.
QByteArray NoListingPage(const BandRow& band, const RegionRow& region, QDate date, QDate today) {
    PageWriter page;
    page << kHead;
    WriteTitle(page, band, region, date);
    page << "</head>\r\n<body bgcolor=\"#ffffff\">\r\n<center>\r\n<p>" << kNoListing
         << "</p>\r\n<p><a href=\"" << PagePath(band, region, today) << "\">" << kSiteTop
         << "</a></p>\r\n</center>\r\n</body>\r\n</html>\r\n";
    return page.Take();
}

// Opens the center element that FullPage closes at its end, so the two belong together.
void WriteBanner(PageWriter& page) {
    page << "<center>\r\n<table width=\"100%\" border=\"0\" cellspacing=\"0\"><tr>\r\n"
         << "<td width=\"130\"><img src='/ntv/img/" << kBannerPicture
         << "' width=\"120\" height=\"32\" alt=\"TV\"></td>\r\n"
         << "<td><b>" << kSiteTop << "</b> | <a href=\"/help/\">" << kHelp << "</a></td>\r\n"
         << "</tr></table>\r\n";
}

// How a page's grid departs from one plain cell per channel and hour, as real grids do:
// programmes longer than an hour (a cell spanning rows on some pages, empty cells below it on
// others), a programme on the second channel that runs past 04:00 into the next day's page,
// programmes without a detail page, titles with entities. Drawn from a sequence of its own, so the
// programmes of the plain grid stay as they are; the first channel stays plain throughout.
struct GridShape {
    explicit GridShape(std::uint64_t seed, bool spanRows) : sequence(seed), rowspanForm(spanRows) {}
    Sequence sequence;
    bool rowspanForm = false;
};

constexpr int kLongProgrammeOneIn = 9;
constexpr int kNoLinkOneIn = 8;
constexpr int kEntityOneIn = 12;
// The channel whose last programme of the night goes on past 04:00.
constexpr int kChannelPastFour = 2;

// ＆ and トーク after an entity: " &amp; トーク".
constexpr std::string_view kEntityTitleEnd = " &amp; \x83\x67\x81\x5b\x83\x4e";

// words: the realistic vocabulary's programme, or nothing for the sample's own words. The sample's
// draws are taken either way, so both vocabularies give the same grid.
void WriteProgramme(PageWriter& page, Sequence& sequence, const BandRow& band, int minute,
                    const QByteArray& detail, GridShape* shape, const ProgrammeWords* words) {
    const bool link = shape == nullptr || shape->sequence.Below(kNoLinkOneIn) != 0;
    const bool entity = shape != nullptr && shape->sequence.Below(kEntityOneIn) == 0;
    page << "<b>" << TwoDigits(minute) << "</b> ";
    if (link) {
        page << "<a href=\"" << detail << "\">";
    }
    const std::string_view title = Pick(sequence, kTitles);
    const int episode = 1 + sequence.Below(52);
    if (words != nullptr) {
        page << words->title;
    } else {
        page << title;
        if (entity) {
            page << kEntityTitleEnd;
        }
        page << " " << kEpisodeOpen << episode << kEpisodeClose;
    }
    if (link) {
        page << "</a>";
    }
    if (sequence.Below(4) == 0) {
        page << " <img src='/ntv/img/" << Pick(sequence, kSharedPictures)
             << "' width=\"14\" height=\"11\" alt=\"\">";
    }
    if (minute == 0) {
        page << " <img src='/ntv/img/" << band.picture << "' width=\"14\" height=\"11\" alt=\"\">";
    }
    page << "<br>\r\n";
    PageWriter cast;
    cast << kCastWord;
    const int castCount = 1 + sequence.Below(3);
    for (int i = 0; i < castCount; ++i) {
        cast << (i == 0 ? "" : ", ") << Pick(sequence, kCast);
    }
    cast << " " << kOthersWord;
    const QByteArray sampleCast = cast.Take();
    page << (words != nullptr ? words->cast : sampleCast) << "<br>\r\n";
}

// Where a page is and which words its programmes take.
struct PageContext {
    int band = 0;
    int region = 0;
    std::string_view regionName;
    QDate date;
    Vocabulary vocabulary = Vocabulary::Sample;
};

// hourIndex is the row's place in kHours; coveredUntil[channel] the first row a long programme of
// the channel no longer covers.
void WriteHourRow(PageWriter& page, Sequence& sequence, const BandRow& band,
                  const PageContext& context, const QByteArray& detailStem, int hourIndex,
                  GridShape& shape, std::array<int, 8>& coveredUntil) {
    const int hour = kHours[static_cast<std::size_t>(hourIndex)];
    const std::string_view colour = hour % 2 == 0 ? "#fffff0" : "#f0fff0";
    page << "<tr>\r\n<td bgcolor=\"#e0e0ff\" align=\"center\" valign=\"top\">"
         << "<font color=''><small>" << hour << "<br>" << kHourWord << "</small></font></td>\r\n";
    for (int channel = 1; channel <= band.channels; ++channel) {
        // The cell's programmes are drawn whether or not it is shown, so the others stay the same.
        PageWriter cell;
        const int count = 1 + sequence.Below(3);
        for (int i = 0; i < count; ++i) {
            const int minute = i * 60 / count;
            const QByteArray detail = detailStem + TwoDigits(hour) + TwoDigits(minute) + "-" +
                                      QByteArray::number(channel) + ".html";
            std::optional<ProgrammeWords> words;
            if (context.vocabulary == Vocabulary::Realistic) {
                words = RealisticProgramme({context.band, context.region, context.regionName,
                                            context.date, channel, hour, i});
            }
            WriteProgramme(cell, sequence, band, minute, detail, channel == 1 ? nullptr : &shape,
                           words ? &*words : nullptr);
        }
        int& covered = coveredUntil[static_cast<std::size_t>(channel)];
        // The night's last programme of the day before goes on here.
        if (hourIndex == 0 && channel == kChannelPastFour) {
            covered = 1;
        }
        if (hourIndex < covered) {
            if (!shape.rowspanForm || (hourIndex == 0 && channel == kChannelPastFour)) {
                page << "<td valign=\"top\" bgcolor=\"" << colour << "\">&nbsp;</td>\r\n";
            }
            continue;
        }
        int rows = 1;
        if (channel > 1 && shape.sequence.Below(kLongProgrammeOneIn) == 0) {
            rows = std::min(2 + shape.sequence.Below(2), int(kHours.size()) - hourIndex);
            covered = hourIndex + rows;
        }
        page << "<td valign=\"top\" bgcolor=\"" << colour << "\"";
        if (rows > 1 && shape.rowspanForm) {
            page << " rowspan=\"" << rows << "\"";
        }
        page << "><small>\r\n" << cell.Take() << "</small></td>\r\n";
    }
    page << "</tr>\r\n";
}

QByteArray FullPage(const BandRow& band, const RegionRow& region, QDate date,
                    Vocabulary vocabulary) {
    const PageContext context{static_cast<int>(&band - kBands.data()),
                              static_cast<int>(&region - kRegions.data()), region.name, date,
                              vocabulary};
    const QByteArray stem = DayStem(date);
    Sequence sequence(Fnv1a(band.code) ^ (Fnv1a(region.code) * 31U) ^
                      static_cast<std::uint64_t>(date.toJulianDay()));
    const QByteArray detailStem =
        QByteArray("/ntv/detail/") + QByteArray(band.code.data(), qsizetype(band.code.size())) +
        '/' + QByteArray(region.code.data(), qsizetype(region.code.size())) + '/' + stem + '/';
    PageWriter page;
    page.Reserve(80 * 1024);
    page << kHead;
    WriteTitle(page, band, region, date);
    page << "</head>\r\n<body bgcolor=\"#ffffff\" link=\"#0000cc\">\r\n<!--- HEADER -->\r\n";
    WriteBanner(page);
    page << "<!--- navi-->\r\n<table width=\"100%\" border=\"0\"><tr><td><b>" << region.name
         << kOfWord << kListingWord << " " << band.name << " " << date.year() << "/"
         << TwoDigits(date.month()) << "/" << TwoDigits(date.day()) << "</b></td></tr></table>\r\n"
         << "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\r\n<tr><th>"
         << kHourWord << "</th>";
    for (int channel = 1; channel <= band.channels; ++channel) {
        page << "<th>" << channel << kChannelWord << "</th>";
    }
    page << "</tr>\r\n";
    GridShape shape(Fnv1a(band.code) * 17U ^ Fnv1a(region.code) ^
                        (static_cast<std::uint64_t>(date.toJulianDay()) << 20U),
                    (date.toJulianDay() + static_cast<qint64>(Fnv1a(region.code) % 2)) % 2 == 0);
    std::array<int, 8> coveredUntil{};
    for (int hourIndex = 0; hourIndex < static_cast<int>(kHours.size()); ++hourIndex) {
        WriteHourRow(page, sequence, band, context, detailStem, hourIndex, shape, coveredUntil);
    }
    // The listing table stays open across the link marker, as on the real site.
    page << "<!--- link-->\r\n</table>\r\n<p><a href=\"" << PagePath(band, region, date.addDays(-1))
         << "\">" << kPreviousDay << "</a> | <a href=\"" << PagePath(band, region, date.addDays(1))
         << "\">" << kNextDay << "</a> | <a href=\"/\">" << kSiteTop << "</a></p>\r\n"
         << "</center>\r\n<hr>\r\n<address>sample listing service</address>\r\n"
         << "</body>\r\n</html>\r\n";
    return page.Take();
}

// Knows the pictures that the pages refer to: the shared marks, the band icons and the banner. A
// picture added to a page has to be in one of those tables, or PictureBytes returns nothing for
// it.
bool IsPictureName(const QString& name) {
    const auto matches = [&name](std::string_view known) {
        return name == QLatin1StringView(known.data(), static_cast<qsizetype>(known.size()));
    };
    for (const std::string_view known : kSharedPictures) {
        if (matches(known)) {
            return true;
        }
    }
    for (const BandRow& band : kBands) {
        if (matches(band.picture)) {
            return true;
        }
    }
    return matches(kBannerPicture);
}

// GIF stores 16-bit numbers with the low byte first: 14 becomes 0E 00 and 300 becomes 2C 01.
void AppendLittleEndian16(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

// LZW data with a clear code before every second pixel: the code width never grows past three
// bits, so no real compressor is needed for an icon.
QByteArray LzwPixels(const QByteArray& pixels) {
    constexpr unsigned kClear = 4;
    constexpr unsigned kEnd = 5;
    constexpr unsigned kWidth = 3;
    QByteArray packed;
    std::uint32_t buffer = 0;
    unsigned bits = 0;
    // Codes are packed from the lowest bit up. Clear, 1, 1 gives 4 + (1 << 3) + (1 << 6) = 76, so
    // byte 0x4C is written and one bit stays behind. At most seven bits wait between calls, so the
    // 32-bit buffer cannot overflow.
    const auto put = [&](unsigned code) {
        buffer |= code << bits;
        bits += kWidth;
        while (bits >= 8) {
            packed.append(static_cast<char>(buffer & 0xFFU));
            buffer >>= 8;
            bits -= 8;
        }
    };
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        if (i % 2 == 0) {
            put(kClear);
        }
        put(static_cast<unsigned char>(pixels[i]));
    }
    put(kEnd);
    // Leftover bits go out as a last byte padded with zeros; without it the end code could be cut.
    if (bits > 0) {
        packed.append(static_cast<char>(buffer & 0xFFU));
    }
    QByteArray blocks;
    // GIF wants the data in blocks led by a one-byte length, hence the limit of 255, and a block
    // of length zero closes the list. The 154 pixels of an icon need 77 clears and one end code:
    // 232 codes, 696 bits, 87 bytes, a single block.
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const qsizetype length = std::min<qsizetype>(255, packed.size() - at);
        blocks.append(static_cast<char>(length));
        blocks.append(packed.mid(at, length));
    }
    blocks.append('\0');
    return blocks;
}

} // namespace

QByteArray ListingPage(const QString& band, const QString& region, QDate date, QDate today,
                       int horizonDays, Vocabulary vocabulary) {
    const BandRow* bandRow = FindBand(band);
    const RegionRow* regionRow = FindRegion(region);
    if (bandRow == nullptr || regionRow == nullptr || !date.isValid()) {
        return {};
    }
    if (today.isValid() && date > today.addDays(horizonDays)) {
        return NoListingPage(*bandRow, *regionRow, date, today);
    }
    return FullPage(*bandRow, *regionRow, date, vocabulary);
}

// The number sits between the brackets, so successive changes give different titles for the same
// programme.
QByteArray ChangedTitleMark(int change) {
    // （変更 and ）
    return QByteArray("\x81\x69\x95\xcf\x8d\x58") + QByteArray::number(change) + "\x81\x6a";
}

// Marks the first programme of the first channel in each given hour. The page is a copy, so the
// caller's bytes stay as they were. It has to run before RedesignedPage, which replaces the markup
// searched for here.
QByteArray WithChangedProgrammes(QByteArray page, const QList<int>& hours, int change) {
    for (const int hour : hours) {
        // The closing br is part of the search text so that hour 1 does not match the rows of 10
        // to 19.
        const QByteArray cell = "<font color=''><small>" + QByteArray::number(hour) + "<br>";
        const qsizetype row = page.indexOf(cell);
        // Searching from the row onwards finds the end of its first link, and the mark goes in
        // just before it, at the end of the title. An hour that is not on the page is skipped.
        const qsizetype title = row < 0 ? -1 : page.indexOf("</a>", row);
        if (title >= 0) {
            page.insert(title, ChangedTitleMark(change));
        }
    }
    return page;
}

// Swaps the landmarks for others and leaves the programmes as they are, so a reader relying on the
// old markers no longer finds the listing. The search texts have to equal what FullPage and
// WriteHourRow write, since a mismatch replaces nothing and goes unnoticed.
QByteArray RedesignedPage(QByteArray page) {
    page.replace("<!--- HEADER -->", "<!-- site-header -->");
    page.replace("<!--- navi-->", "<!-- listing-start -->");
    page.replace("<!--- link-->", "<!-- listing-end -->");
    page.replace("<font color=''><small>", "<span class=\"hour\">");
    return page;
}

QByteArray MaintenancePage() {
    QByteArray page = QByteArray(kHead.data(), static_cast<qsizetype>(kHead.size())) +
                      // メンテナンス中
                      "<title>\x83\x81\x83\x93\x83\x65\x83\x69\x83\x93\x83\x58\x92\x86"
                      "</title>\r\n</head>\r\n<body>\r\n";
    // The size is tested before each paragraph, so the body grows past 6000 bytes by less than one
    // paragraph before the closing tags are added.
    while (page.size() < 6000) {
        // ただいまメンテナンス中です。
        page += "<p>\x82\xbd\x82\xbe\x82\xa2\x82\xdc\x83\x81\x83\x93\x83\x65\x83\x69"
                "\x83\x93\x83\x58\x92\x86\x82\xc5\x82\xb7\x81\x42</p>\r\n";
    }
    return page + "</body>\r\n</html>\r\n";
}

// Writes a complete GIF in the order the format demands: header, screen size, colour table, image
// descriptor, pixel data, trailer. Colours and stripe come from a hash of the name, so each
// request for a name gets the same bytes. An unknown name gives empty bytes.
QByteArray PictureBytes(const QString& name) {
    if (!IsPictureName(name)) {
        return {};
    }
    constexpr int kWidth = 14;
    constexpr int kHeight = 11;
    // Nothing is lost in this conversion, as the names that pass the check above are plain ASCII.
    const QByteArray latin = name.toLatin1();
    const std::uint64_t hash =
        Fnv1a(std::string_view(latin.constData(), std::size_t(latin.size())));
    const auto channel = [hash](int shift) {
        // Bit 6 is set in every channel, so none falls below 0x40 and the tile does not turn out
        // nearly black: a hash byte of 0x00 gives 0x40, and 0x85 gives 0xC5.
        return static_cast<char>(0x40U | ((hash >> shift) & 0xBFU));
    };

    QByteArray gif("GIF89a");
    AppendLittleEndian16(gif, kWidth);
    AppendLittleEndian16(gif, kHeight);
    // The top bit announces the table and the low three bits hold n for 2^(n+1) entries, so 1
    // means four. That has to agree with the twelve palette bytes below.
    gif.append(static_cast<char>(0x81)); // global colour table of four entries
    gif.append('\0');                    // background colour
    gif.append('\0');                    // square pixels
    const char red = channel(0);
    const char green = channel(8);
    const char blue = channel(16);
    // Entry 0 is the tile, 1 its half-bright frame, 2 the white stripe; 3 is black and just fills
    // up the table. Masking with 0xFF undoes the sign where char is signed: 0xC5 is then 197 and
    // halves to 98, not to a negative number.
    const char palette[12] = {red,
                              green,
                              blue,
                              static_cast<char>((red & 0xFF) / 2),
                              static_cast<char>((green & 0xFF) / 2),
                              static_cast<char>((blue & 0xFF) / 2),
                              '\xFF',
                              '\xFF',
                              '\xFF',
                              '\0',
                              '\0',
                              '\0'};
    gif.append(palette, sizeof palette);
    // The comma opens the image descriptor; then come the left and top offsets, both zero, and a
    // size equal to the whole screen.
    gif.append(',');
    AppendLittleEndian16(gif, 0);
    AppendLittleEndian16(gif, 0);
    AppendLittleEndian16(gif, kWidth);
    AppendLittleEndian16(gif, kHeight);
    gif.append('\0'); // no local colour table, not interlaced

    // A framed tile with a light stripe whose place depends on the name.
    const int stripe = 2 + static_cast<int>((hash >> 24) % (kWidth - 4));
    QByteArray pixels;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool frame = x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
            // The frame is tested first, so the stripe does not break through the top and bottom
            // edges.
            pixels.append(frame ? '\1' : (x == stripe ? '\2' : '\0'));
        }
    }
    // Has to fit the constants in LzwPixels: a size of 2 makes 4 the clear code, 5 the end code
    // and 3 bits the first code width.
    gif.append('\2'); // minimum code size
    gif.append(LzwPixels(pixels));
    gif.append(';');
    return gif;
}

} // namespace sample
