/*
 * Builds the title and cast of a programme slot, as Shift_JIS bytes, from word tables and
 * repeatable pseudo-random draws. RealisticProgramme turns the slot's place in the schedule into a
 * key and adds the weekday or the date, depending on how often that kind of show changes. KindOf
 * picks the kind, and the function for that kind makes its further draws from a copy of the key.
 * The tables are converted once, on first use, and shared by later calls. A draw moves its state
 * on, so an added or removed draw changes the ones after it.
 */
#include "realistic_programmes.h"

#include "core/posix/cp932.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sample {
namespace {

// Every draw below starts from this, so a page's bytes are the same on every run and platform.
constexpr std::uint64_t kSeed = 0x2027'0105'C0'4B'5EEDULL;

// The SplitMix64 step. It relies on unsigned arithmetic wrapping around. Each operation in it can
// be undone, so two different inputs never give the same output, and close inputs such as hours 7
// and 8 end up far apart.
constexpr std::uint64_t Mix(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A sequence of draws from a key made of the things a programme depends on: the same key, the
// same programme, whatever else the page holds.
class Draw {
public:
    // Starts from kSeed, so two fresh objects give the same sequence.
    Draw() = default;
    // Derives a new key and leaves this one where it was. The result depends on the present state:
    // draws made before the call count, and so does the order in which values are added.
    Draw With(std::uint64_t value) const {
        Draw next;
        next.m_state = Mix(m_state ^ Mix(value ^ 0x51ED27ULL));
        return next;
    }
    // The new state is also the value returned.
    std::uint64_t Next() {
        m_state = Mix(m_state);
        return m_state;
    }
    // Gives 0 to bound - 1. bound must be at least 1, as 0 would divide by zero.
    int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }
    // Keeps the upper 53 bits, as many as a double holds exactly, and scales them to the range
    // from 0 up to but not including 1.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t m_state = kSeed;
};

// Words in UTF-8 here, in Shift_JIS on the page.
constexpr std::string_view kFamilyNames[] = {
    "佐藤", "鈴木",   "高橋", "田中", "伊藤", "渡辺", "山本", "中村",  "小林", "加藤", "吉田",
    "山田", "佐々木", "山口", "松本", "井上", "木村", "林",   "斎藤",  "清水", "山崎", "森",
    "池田", "橋本",   "阿部", "石川", "山下", "中島", "石井", "小川",  "前田", "岡田", "長谷川",
    "藤田", "後藤",   "近藤", "村上", "遠藤", "青木", "坂本", "福田",  "太田", "西村", "藤井",
    "金子", "岡本",   "藤原", "中野", "三浦", "原田", "中川", "松田",  "竹内", "小野", "田村",
    "中山", "和田",   "石田", "上田", "森田", "柴田", "酒井", "工藤",  "横山", "宮崎", "宮本",
    "内田", "高木",   "安藤", "島田", "谷口", "大野", "高田", "丸山",  "今井", "河野", "藤本",
    "村田", "武田",   "上野", "杉山", "増田", "小山", "平野", "大塚",  "千葉", "久保", "松井",
    "岩崎", "桜井",   "野口", "菅原", "木下", "野村", "東",   "大和田"};

// Person divides by the lengths of the name lists, so adding or removing a name changes who stands
// behind nearly every rank.
constexpr std::string_view kGivenNames[] = {
    "太郎",   "花子",   "一郎", "美咲",   "健",   "直美",  "翔太", "陽菜", "大輔", "結衣",
    "拓也",   "さくら", "健太", "愛",     "誠",   "由美",  "浩二", "恵",   "学",   "彩",
    "剛",     "真由美", "亮",   "優子",   "隆",   "明美",  "達也", "麻衣", "修",   "香織",
    "勇気",   "千尋",   "蓮",   "葵",     "湊",   "凛",    "悠真", "美月", "颯太", "結菜",
    "大和",   "七海",   "陸",   "芽依",   "樹",   "楓",    "蒼",   "莉子", "海斗", "ひなた",
    "慎吾",   "みゆき", "康介", "あかり", "和也", "舞",    "智也", "梨花", "直樹", "里美",
    "雄一",   "恭子",   "賢治", "しおり", "秀樹", "瞳",    "光",   "京子", "正人", "奈々",
    "ケンジ", "エミ",   "譲",   "忠",     "まゆ", "ジョー"};

constexpr std::string_view kPlaces[] = {
    "札幌",        "函館",         "小樽",   "富良野",   "知床",       "仙台",   "盛岡",
    "平泉",        "角館",         "会津",   "日光",     "草津",       "軽井沢", "鎌倉",
    "箱根",        "熱海",         "伊豆",   "横浜",     "浅草",       "銀座",   "新潟",
    "佐渡",        "金沢",         "能登",   "富山",     "高山",       "白川郷", "名古屋",
    "伊勢",        "京都",         "奈良",   "大阪",     "神戸",       "姫路",   "倉敷",
    "尾道",        "宮島",         "出雲",   "松江",     "萩",         "道後",   "高松",
    "高知",        "博多",         "長崎",   "五島列島", "別府",       "湯布院", "熊本",
    "阿蘇",        "鹿児島",       "屋久島", "那覇",     "石垣島",     "宮古島", "パリ",
    "ロンドン",    "ニューヨーク", "ローマ", "ウィーン", "バルセロナ", "ハワイ", "台湾",
    "シンガポール"};

// Nouns of titles, subtitles and films.
constexpr std::string_view kNouns[] = {
    "刑事",     "家政婦",   "弁護士",     "料理人",   "探偵",     "教師",     "医者",
    "少女",     "侍",       "忍者",       "将軍",     "鉄道",     "温泉",     "商店街",
    "花火",     "桜",       "海峡",       "雪国",     "動物園",   "列車",     "宇宙船",
    "野球部",   "吹奏楽部", "旅館",       "喫茶店",   "屋台",     "港町",     "城下町",
    "灯台",     "図書館",   "病院",       "交番",     "法廷",     "厨房",     "遊園地",
    "観覧車",   "夜行バス", "蒸気機関車", "古民家",   "棚田",     "漁港",     "市場",
    "銭湯",     "路地裏",   "坂道",       "秘密",     "約束",     "奇跡",     "記憶",
    "手紙",     "指輪",     "鍵",         "地図",     "宝石",     "時計",     "写真",
    "日記",     "誘拐",     "密室",       "暗号",     "遺言",     "アリバイ", "トリック",
    "ライバル", "ヒーロー", "ロボット",   "ドラゴン", "ペンギン", "ネコ",     "イヌ",
    "パンダ",   "カレー",   "ラーメン",   "お弁当",   "おにぎり", "天ぷら",   "寿司",
    "餃子",     "たこ焼き", "そば",       "うどん",   "ケーキ",   "パン屋",   "八百屋",
    "魚屋",     "花屋",     "本屋",       "嫁",       "姑",       "兄弟",     "姉妹",
    "父",       "母",       "恋人",       "幼なじみ", "先輩",     "後輩",     "社長",
    "課長",     "新人",     "天才",       "怪盗",     "魔女",     "王子",     "姫",
    "海賊",     "宇宙人",   "幽霊",       "妖怪",     "番長",     "名人",     "職人",
    "達人",     "夜明け",   "夕焼け",     "流れ星",   "雪",       "嵐",       "春",
    "夏",       "秋",       "冬"};

// Drama titles: prefix + noun + ending.
constexpr std::string_view kDramaPrefixes[] = {
    "名探偵",         "新・",       "真夜中の", "京都",   "夜明けの",   "走れ",     "青春",
    "恋する",         "最後の",     "伝説の",   "秘密の", "帰ってきた", "熱血",     "深夜",
    "天才",           "元祖",       "激走",     "極上",   "幻の",       "東京",     "浪速の",
    "下町",           "銀河",       "未来",     "魔法の", "ぼくらの",   "わたしの", "となりの",
    "ひとりぼっちの", "さすらいの", "流浪の",   "女",     "男",         "スーパー", "ザ・",
    "令和",           "昭和",       "明日の",   "家族の", "それゆけ"};
// The heart is written as an HTML character reference because Shift_JIS has no code for it, and
// Sjis aborts on what it cannot convert.
constexpr std::string_view kDramaEndings[] = {
    "物語",   "の事件簿", "日記",   "伝説",       "ファイル",
    "奮闘記", "捜査線",   "診療所", "大作戦",     "～愛と涙の日々～",
    "２４時", "の休日",   "食堂",   "ものがたり", "繁盛記",
    "ライフ", "クラブ",   "ＳＰ",   "２",         "ＺＥＲＯ",
    "の秘密", "見習い",   "一代記", "放浪記",     "ラブ&#9825;ストーリー",
    "白書",   "の恋",     "を探せ", "危機一髪",   "ＤＸ"};

// Anime titles: prefix + a name in kana.
constexpr std::string_view kAnimePrefixes[] = {
    "魔法少女", "宇宙戦士", "機動", "勇者",     "怪盗",     "探偵",     "忍者",
    "名犬",     "ロボット", "妖精", "ちびっこ", "おしりの", "ほしぞら", "はらぺこ",
    "だがしや", "銀河鉄道", "恐竜", "海賊",     "剣士",     "ひみつの"};
constexpr std::string_view kKanaNames[] = {
    "ルナ",   "ガルム", "ミライ",   "ソラ",   "ハヤテ",   "ココ",     "ポポ",   "ミミ",
    "タロウ", "ハナ",   "リン",     "レオ",   "ノア",     "カイ",     "ユウキ", "アオイ",
    "ヒカリ", "ツバサ", "コロ",     "モモ",   "チャチャ", "ピピ",     "ゴン",   "トト",
    "キキ",   "ララ",   "ナナ",     "ジン",   "ロイ",     "マックス", "ぽんた", "ちゃちゃまる",
    "こてつ", "さすけ", "ぴょん吉", "たまこ", "まめ",     "こむぎ",   "はるる", "ふうた",
    "ゼロ",   "アトム", "ギン",     "ケン",   "ミュウ",   "ルル",     "ダイチ", "シズク",
    "ホムラ", "ヤマト"};
// The empty ending is an entry like the others: a quarter of the possible titles are just prefix
// and name.
constexpr std::string_view kAnimeEndings[] = {"", "！", "の大冒険", "ＤＸ"};

// Variety and information titles: prefix + core.
constexpr std::string_view kVarietyPrefixes[] = {
    "世界の",   "ニッポンの", "ぶらり",   "発見！",   "カズオの", "激突！", "全力",     "突撃！",
    "日曜",     "土曜",       "金曜",     "ふしぎ",   "開運",     "満天",   "ぐるっと", "あなたの",
    "みんなの", "しらべて",   "ためして", "なるほど", "びっくり", "お宝",   "クイズ",   "ザ・",
    "ミチコの", "和風",       "極楽",     "大人の",   "こども",   "ご当地"};
// Entries are already HTML text, so an ampersand has to be written as its entity here.
constexpr std::string_view kVarietyCores[] = {"絶景",
                                              "途中下車",
                                              "鑑定団",
                                              "グルメ旅",
                                              "ものしり館",
                                              "人生相談",
                                              "歌謡祭",
                                              "お笑い劇場",
                                              "トーク&amp;ライブ",
                                              "料理教室",
                                              "家電ランキング",
                                              "ミステリー",
                                              "動物ふれあい",
                                              "街道",
                                              "職人列伝",
                                              "温泉めぐり",
                                              "駅弁",
                                              "科学の時間",
                                              "歴史探訪",
                                              "昭和歌謡",
                                              "大百科",
                                              "珍百景",
                                              "ＭＵＳＩＣ　ＢＯＸ",
                                              "SPORTS ZONE",
                                              "CITY NAVI",
                                              "ヒットパレード",
                                              "ドキュメント",
                                              "ハイライト",
                                              "紀行",
                                              "バラエティー"};

// Shows of every weekday at the same hour.
constexpr std::string_view kStripPrefixes[] = {
    "あさ",     "ひる",       "ゆうがた", "よる",     "まいにち", "ごごの",   "ザ・",
    "スーパー", "シティ",     "みんなの", "わくわく", "ときめき", "はつらつ", "さわやか",
    "ぴったん", "ＴＯＫＹＯ", "いきいき", "ほっと",   "ジャスト", "ぐっど"};
constexpr std::string_view kStripCores[] = {"情報ワイド",
                                            "ワイドショー",
                                            "ライブ",
                                            "ステーション",
                                            "タイム",
                                            "サタデー",
                                            "カフェ&amp;ダイナー",
                                            "ひろば",
                                            "ジャーナル",
                                            "ナビ",
                                            "スクランブル",
                                            "プラス",
                                            "通信",
                                            "便り",
                                            "ラジオ",
                                            "モーニング"};

// An empty prefix can meet an empty ending in the next list, which leaves the bare word for news
// as the title: one of 12 × 8 = 96 combinations.
constexpr std::string_view kNewsPrefixes[] = {"",       "おはよう", "ひるの", "イブニング",
                                              "ナイト", "ワールド", "列島",   "首都圏",
                                              "ＪＮ",   "ＮＥＷＳ", "ＢＳ",   "ニッポン"};
constexpr std::string_view kNewsEndings[] = {"",       "７",       "プラス", "ライブ",
                                             "ワイド", "ＺＥＲＯ", "２３",   "・気象情報"};
constexpr std::string_view kWeatherTitles[] = {"天気予報", "気象情報", "お天気",
                                               "ウェザーニュース"};

// Sports draws an opponent from the teams that are left, so this list and the next need at least
// two entries.
constexpr std::string_view kBaseballTeams[] = {
    "札幌ベアーズ",     "仙台イーグレッツ",   "東京スワンズ",     "千葉マリナーズ",
    "横浜ドルフィンズ", "名古屋ドラグーンズ", "大阪ジャガーズ",   "神戸ブレーブス",
    "広島レッズ",       "福岡ファルコンズ",   "埼玉ライオネルズ", "新潟アルビレオ"};
constexpr std::string_view kFootballTeams[] = {
    "ＦＣ仙台ブルー", "鹿島ユナイテッド", "浦和シティ",   "川崎ＳＣ",
    "横浜ＦＣマリン", "清水オーシャンズ", "名古屋ＦＣ",   "大阪ユナイテッド",
    "堺ＳＣ",         "神戸ヴィクトリー", "広島ＦＣ",     "福岡アビス",
    "甲府ＦＣ",       "札幌ＦＣノース",   "新潟オレンジ", "磐田ＦＣ"};
constexpr std::string_view kSumoBasho[] = {"初", "春", "夏", "名古屋", "秋", "九州"};
constexpr std::string_view kRounds[] = {"２回戦", "３回戦", "準々決勝", "準決勝", "決勝"};
constexpr std::string_view kOtherSports[] = {
    "ゴルフ", "フィギュアスケート", "ラグビー", "バレーボール",
    "卓球",   "マラソン",           "駅伝",     "ボクシング"};

// One-off programmes: a film or a special.
constexpr std::string_view kSpecialForms[] = {"の旅",     "ぶらり散歩", "絶景紀行", "秘境探訪",
                                              "世界遺産", "食べ歩き",   "の朝市",   "夜景ドライブ",
                                              "温泉宿",   "の祭り"};

// A word that cannot be converted is a mistake in the tables or literals of this program, so it
// ends the process instead of giving a damaged page. The length goes to the format because a
// string_view need not end in a null byte.
void Fail(std::string_view word) {
    std::fprintf(stderr, "listing-service: no Shift_JIS for %.*s\n", int(word.size()), word.data());
    std::abort();
}

// Fail does not return, so bytes holds a value from there on.
QByteArray Sjis(std::string_view utf8) {
    const std::optional<std::string> bytes = posix::Utf8ToCp932(utf8);
    if (!bytes) {
        Fail(utf8);
    }
    return QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size()));
}

// The array's length is deduced, and the order is kept: index i means the same word in both lists.
template <std::size_t N> std::vector<QByteArray> SjisAll(const std::string_view (&words)[N]) {
    std::vector<QByteArray> out;
    out.reserve(N);
    for (const std::string_view word : words) {
        out.push_back(Sjis(word));
    }
    return out;
}

// Ranks drawn with a weight of 1 / rank^exponent: the first few often, most seldom.
class Zipf {
public:
    // Stores running totals of the weights. For size 3 and exponent 1 the weights 1, 0.5 and 0.333
    // give 1, 1.5 and 1.833. size must be at least 1, because Rank reads the last total.
    Zipf(int size, double exponent) {
        m_cumulative.reserve(static_cast<std::size_t>(size));
        double total = 0;
        for (int rank = 1; rank <= size; ++rank) {
            total += 1.0 / std::pow(rank, exponent);
            m_cumulative.push_back(total);
        }
    }
    // Returns a rank counted from 0. With the totals 1, 1.5 and 1.833, a draw of 0.6 lands at 1.1;
    // the first total above that is 1.5, so the result is 1. The upper limit guards against
    // rounding that puts the point on the last total, where the search would end past the list.
    int Rank(Draw& draw) const {
        const double at = draw.Unit() * m_cumulative.back();
        const auto found = std::upper_bound(m_cumulative.cbegin(), m_cumulative.cend(), at);
        return std::min(static_cast<int>(found - m_cumulative.cbegin()),
                        static_cast<int>(m_cumulative.size()) - 1);
    }

private:
    // Ascending, as the binary search in Rank needs; the last entry is the sum of all weights.
    std::vector<double> m_cumulative;
};

constexpr int kPersons = int(std::size(kFamilyNames) * std::size(kGivenNames)); // 7,296
// The number of combinations of the three lists, which SeriesName takes apart again into one index
// for each list.
constexpr int kDramaTitles =
    int(std::size(kDramaPrefixes) * std::size(kNouns) * std::size(kDramaEndings));
constexpr int kAnimeTitles =
    int(std::size(kAnimePrefixes) * std::size(kKanaNames) * std::size(kAnimeEndings));
constexpr int kVarietyTitles = int(std::size(kVarietyPrefixes) * std::size(kVarietyCores));
// The series on the air; each drawn by popularity, so a few run on many channels (reruns).
constexpr int kSeries = 5000;
// Spread over a space of names by a multiplier prime to its size, so no two share one.
constexpr std::uint64_t kSpread = 7919;

// Building one object converts all the lists, so a word in them without a Shift_JIS form shows up
// at the first use and not on some rare page.
struct Tables {
    std::vector<QByteArray> family = SjisAll(kFamilyNames);
    std::vector<QByteArray> given = SjisAll(kGivenNames);
    std::vector<QByteArray> places = SjisAll(kPlaces);
    std::vector<QByteArray> nouns = SjisAll(kNouns);
    std::vector<QByteArray> dramaPrefixes = SjisAll(kDramaPrefixes);
    std::vector<QByteArray> dramaEndings = SjisAll(kDramaEndings);
    std::vector<QByteArray> animePrefixes = SjisAll(kAnimePrefixes);
    std::vector<QByteArray> kanaNames = SjisAll(kKanaNames);
    std::vector<QByteArray> animeEndings = SjisAll(kAnimeEndings);
    std::vector<QByteArray> varietyPrefixes = SjisAll(kVarietyPrefixes);
    std::vector<QByteArray> varietyCores = SjisAll(kVarietyCores);
    std::vector<QByteArray> stripPrefixes = SjisAll(kStripPrefixes);
    std::vector<QByteArray> stripCores = SjisAll(kStripCores);
    std::vector<QByteArray> newsPrefixes = SjisAll(kNewsPrefixes);
    std::vector<QByteArray> newsEndings = SjisAll(kNewsEndings);
    std::vector<QByteArray> weather = SjisAll(kWeatherTitles);
    std::vector<QByteArray> baseball = SjisAll(kBaseballTeams);
    std::vector<QByteArray> football = SjisAll(kFootballTeams);
    std::vector<QByteArray> basho = SjisAll(kSumoBasho);
    std::vector<QByteArray> rounds = SjisAll(kRounds);
    std::vector<QByteArray> otherSports = SjisAll(kOtherSports);
    std::vector<QByteArray> specialForms = SjisAll(kSpecialForms);
    // The sizes must match what the ranks are used for: Person here, SeriesName below. A larger
    // exponent favours the front more: with 0.8, the first rank comes up about 6.3 times as often
    // as the tenth; with 0.7, about 5 times.
    Zipf persons{kPersons, 0.8};
    Zipf series{kSeries, 0.7};
};

// Built at the first call. C++ makes other threads wait until the static is complete, and after
// that it is just read, so requests can share it without a lock.
const Tables& TheTables() {
    static const Tables tables;
    return tables;
}

// Gives every entry the same chance, unlike Zipf. The list must not be empty. The result refers
// into the list, so no word is copied.
template <typename T> const T& Pick(Draw& draw, const std::vector<T>& items) {
    return items[static_cast<std::size_t>(draw.Below(static_cast<int>(items.size())))];
}

// Digits as ASCII or in full width, as listings write them both ways.
QByteArray Number(int value, bool fullWidth) {
    QByteArray ascii = QByteArray::number(value);
    if (!fullWidth) {
        return ascii;
    }
    QByteArray wide;
    for (const char digit : ascii) {
        // In Shift_JIS the full-width digits are the byte 0x82 followed by 0x4F for 0 up to 0x58
        // for 9: 12 becomes 82 50 82 51. A minus sign has no place in this scheme, so value must
        // not be negative.
        wide.append('\x82');
        wide.append(static_cast<char>(0x4F + (digit - '0')));
    }
    return wide;
}

QByteArray Person(int rank) {
    const Tables& t = TheTables();
    // Scatters neighbouring ranks over all pairs of names; the remainder then picks the family
    // name and the quotient the given name. Rank 0 gives 11, so family 11 and given 0. Rank 1
    // gives 7930 % 7296 = 634, so family 634 % 96 = 58 and given 634 / 96 = 6. The product is
    // formed in 64 bits, so it cannot overflow an int.
    const auto person = static_cast<std::size_t>((std::uint64_t(rank) * kSpread + 11) % kPersons);
    return t.family[person % t.family.size()] + t.given[person / t.family.size()];
}

// Favours low ranks, so the same few people turn up in many casts. Person with a plain Below
// spreads its choice evenly instead.
QByteArray PopularPerson(Draw& draw) {
    return Person(TheTables().persons.Rank(draw));
}

// "出演：A, B ほか" and the like: label and one to three people.
QByteArray People(Draw& draw, std::string_view label, int count) {
    QByteArray line = Sjis(label);
    for (int i = 0; i < count; ++i) {
        // The separator goes before every name but the first, so the line ends in a name and
        // callers can append to it.
        line += (i == 0 ? QByteArray() : QByteArray(", ")) + PopularPerson(draw);
    }
    return line;
}

// Six in ten series are dramas, two anime, two variety shows.
QByteArray SeriesName(int series) {
    const Tables& t = TheTables();
    // The last digit chooses the sort of show and the rest counts on, so each sort numbers its own
    // series without gaps: dramas take tens * 6 + kind, the other two tens * 2 plus 0 or 1.
    const int kind = series % 10;
    const auto spread = [](std::uint64_t at, int space) {
        return static_cast<std::size_t>((at * kSpread + 101) % std::uint64_t(space));
    };
    const auto tens = static_cast<std::uint64_t>(series / 10);
    if (kind < 6) {
        // Reads the position as three digits of different bases. Series 13 is drama 1 * 6 + 3 = 9,
        // at position 9 * 7919 + 101 = 71372 of 146,400: prefix 71372 % 40 = 12, then 1784 is
        // left, which gives noun 1784 % 122 = 76 and ending 1784 / 122 = 14.
        std::size_t at = spread(tens * 6 + std::uint64_t(kind), kDramaTitles);
        const std::size_t p = at % t.dramaPrefixes.size();
        at /= t.dramaPrefixes.size();
        return t.dramaPrefixes[p] + t.nouns[at % t.nouns.size()] +
               t.dramaEndings[at / t.nouns.size()];
    }
    if (kind < 8) {
        // Series 27 is anime 2 * 2 + 1 = 5, at position 39696 % 4000 = 3696: prefix 16, then 184
        // is left, which gives name 34 and ending 3.
        std::size_t at = spread(tens * 2 + std::uint64_t(kind - 6), kAnimeTitles);
        const std::size_t p = at % t.animePrefixes.size();
        at /= t.animePrefixes.size();
        return t.animePrefixes[p] + t.kanaNames[at % t.kanaNames.size()] +
               t.animeEndings[at / t.kanaNames.size()];
    }
    // Just two lists here, so the quotient is the core's index directly.
    const std::size_t at = spread(tens * 2 + std::uint64_t(kind - 8), kVarietyTitles);
    return t.varietyPrefixes[at % t.varietyPrefixes.size()] +
           t.varietyCores[at / t.varietyPrefixes.size()];
}

// An episode's own subtitle: most are said once.
QByteArray Subtitle(Draw& draw) {
    const Tables& t = TheTables();
    // Both nouns are drawn before the form is known, so the form comes from the same draw whether
    // or not it uses the second noun.
    const QByteArray& a = Pick(draw, t.nouns);
    const QByteArray& b = Pick(draw, t.nouns);
    switch (draw.Below(6)) {
    case 0:
        return a + Sjis("の") + b;
    case 1:
        return a + Sjis("と") + b;
    case 2:
        return Sjis("消えた") + a;
    case 3:
        return a + Sjis("が来た！");
    case 4:
        return Pick(draw, t.places) + Sjis("の") + a;
    default:
        return Sjis("さよなら") + a;
    }
}

// A new kind needs a weight in KindOf and a case in RealisticProgramme.
enum class Kind { News, Weather, Strip, Series, Sports, Film, Special };

// How often each kind fills a slot at an hour.
Kind KindOf(Draw draw, int hour) {
    // The draw comes by value, so choosing the kind does not move the caller's key on.
    const bool newsHour =
        hour == 5 || hour == 6 || hour == 7 || hour == 12 || hour == 18 || hour == 19 || hour >= 21;
    const bool day = hour >= 8 && hour <= 17;
    const bool evening = hour >= 19 && hour <= 23;
    // Shares, not percentages; their sum changes with the hour. At 21 they are 30, 5, 5, 40, 12,
    // 10 and 8, together 110, so a series fills 40 slots in 110.
    const std::array<std::pair<Kind, int>, 7> weights = {{
        {Kind::News, newsHour ? 30 : 8},
        {Kind::Weather, 5},
        {Kind::Strip, day ? 25 : (hour >= 5 && hour <= 7 ? 15 : 5)},
        {Kind::Series, evening ? 40 : 28},
        {Kind::Sports, (hour >= 13 && hour <= 15) || (hour >= 18 && hour <= 21) ? 12 : 5},
        {Kind::Film, hour >= 21 || hour == 13 || hour == 14 ? 10 : 3},
        {Kind::Special, 8},
    }};
    int total = 0;
    for (const auto& [kind, weight] : weights) {
        total += weight;
    }
    // Walks through the weights, taking off each one passed. At 21, a draw of 50 goes to 20, 15
    // and 10 after news, weather and strip, and 10 is below 40, so the slot gets a series.
    int at = draw.Below(total);
    for (const auto& [kind, weight] : weights) {
        if (at < weight) {
            return kind;
        }
        at -= weight;
    }
    // Not reached: the draw is below the sum of the same weights, so the loop returns first.
    return Kind::Series;
}

ProgrammeWords News(Draw slot, const ProgrammeSlot& where, bool local) {
    const Tables& t = TheTables();
    // Copied as it stands, without Sjis, so the name has to arrive in Shift_JIS already.
    const QByteArray regionName(where.regionName.data(),
                                static_cast<qsizetype>(where.regionName.size()));
    QByteArray title;
    // The region's name appears just in local slots; in a network slot it would make the title
    // differ between regions.
    if (!local) {
        title = Pick(slot, t.newsPrefixes) + Sjis("ニュース") + Pick(slot, t.newsEndings);
    } else if (slot.Below(2) == 0) {
        title = regionName + Sjis("ニュース");
    } else {
        title = Sjis("ニュース") + regionName;
    }
    // The same presenters every day at this hour; the weather's forecaster too.
    QByteArray cast =
        Sjis("キャスター：") + Person(slot.Below(400)) + Sjis("　気象：") + Person(slot.Below(400));
    return {std::move(title), std::move(cast)};
}

ProgrammeWords Sports(Draw day) {
    const Tables& t = TheTables();
    QByteArray title;
    switch (day.Below(5)) {
    // Two of the five values lead to baseball, so it is twice as likely as any other case.
    case 0:
    case 1: {
        // The away team is found by going 1 to size - 1 places on from the home team, around the
        // end of the list, so a team cannot meet itself. With 12 teams, home 10 and a draw of 3
        // give (10 + 1 + 3) % 12 = 2.
        const int home = day.Below(int(t.baseball.size()));
        const int away =
            (home + 1 + day.Below(int(t.baseball.size()) - 1)) % int(t.baseball.size());
        title = Sjis("プロ野球　") + t.baseball[std::size_t(home)] + Sjis("×") +
                t.baseball[std::size_t(away)] + Sjis("（") + Pick(day, t.places) +
                Sjis(day.Below(2) == 0 ? "球場）" : "ドーム）");
        break;
    }
    case 2: {
        const int home = day.Below(int(t.football.size()));
        const int away =
            (home + 1 + day.Below(int(t.football.size()) - 1)) % int(t.football.size());
        title = Sjis(day.Below(3) == 0 ? "J2リーグ　" : "Ｊ１リーグ　") +
                t.football[std::size_t(home)] + Sjis("×") + t.football[std::size_t(away)];
        break;
    }
    case 3:
        // The day runs from 1 to 15.
        title = Sjis("大相撲") + Pick(day, t.basho) + Sjis("場所　") +
                Number(1 + day.Below(15), true) + Sjis("日目");
        break;
    default:
        title = Pick(day, t.otherSports) + Sjis("　") + Pick(day, t.places) + Sjis("大会　") +
                Pick(day, t.rounds);
        break;
    }
    // Both people are drawn by popularity, from a key that holds the date, so they change with the
    // event.
    QByteArray cast = Sjis("解説：") + PopularPerson(day) + Sjis("　実況：") + PopularPerson(day);
    return {std::move(title), std::move(cast)};
}

ProgrammeWords Film(Draw day) {
    const Tables& t = TheTables();
    const QByteArray& a = Pick(day, t.nouns);
    const QByteArray& b = Pick(day, t.nouns);
    QByteArray name;
    // The name is settled first, and the words and brackets around it are drawn after the switch,
    // so any name can meet either form.
    switch (day.Below(5)) {
    case 0:
        name = a + Sjis("の") + b;
        break;
    case 1:
        name = Pick(day, t.places) + Sjis("の") + a;
        break;
    case 2:
        name = Sjis("さらば") + a;
        break;
    case 3:
        name = a + Sjis("よ永遠に");
        break;
    default:
        name = Pick(day, t.kanaNames) + Sjis("と") + a;
        break;
    }
    QByteArray title = Sjis(day.Below(3) == 0 ? "ロードショー「" : "映画「") + name + Sjis("」");
    // Two or three actors, then the director.
    QByteArray cast =
        People(day, "出演：", 2 + day.Below(2)) + Sjis(" ほか　監督：") + PopularPerson(day);
    return {std::move(title), std::move(cast)};
}

ProgrammeWords Special(Draw day) {
    const Tables& t = TheTables();
    // Chosen before the form because all three forms use it.
    const QByteArray& place = Pick(day, t.places);
    QByteArray title;
    switch (day.Below(3)) {
    case 0:
        title = place + Pick(day, t.specialForms);
        break;
    case 1:
        title = PopularPerson(day) + Sjis("が行く！") + place + Pick(day, t.specialForms);
        break;
    default:
        title = Sjis("特集・") + place + Sjis("の") + Pick(day, t.nouns);
        break;
    }
    QByteArray cast = Sjis("語り：") + PopularPerson(day);
    return {std::move(title), std::move(cast)};
}

ProgrammeWords Strip(Draw slot, const QDate& date) {
    const Tables& t = TheTables();
    // The key is the same from Monday to Friday, so the title stays through the week; the date
    // comes in through the parts below.
    QByteArray title = Pick(slot, t.stripPrefixes) + Pick(slot, t.stripCores);
    // Drawn from the key without the date: a show carries the date in its title on all its
    // weekdays or on none.
    if (slot.Below(3) == 0) {
        title += Sjis("（") + Number(date.month(), false) + Sjis("月") + Number(date.day(), false) +
                 Sjis("日）");
    }
    // A separate key that includes the day, for the guests alone. The host is drawn from slot and
    // stays the same from one weekday to the next.
    Draw today = slot.With(static_cast<std::uint64_t>(date.toJulianDay()));
    QByteArray cast = Sjis("司会：") + Person(slot.Below(1500)) + Sjis("　") +
                      People(today, "ゲスト：", 1 + today.Below(2));
    return {std::move(title), std::move(cast)};
}

ProgrammeWords Series(Draw slot, const QDate& date) {
    const Tables& t = TheTables();
    // The key holds the weekday but not the date, so the same series returns to this slot every
    // week.
    const int series = t.series.Rank(slot);
    const QByteArray name = SeriesName(series);
    // Weeks since a fixed day: the episode number counts on by one each week.
    const int week = static_cast<int>(date.toJulianDay() / 7);
    // Made from the series number alone, without the slot: a rerun on another channel shows the
    // same episode, title form and regulars in the same week.
    Draw own = Draw().With(0x5E21E5).With(static_cast<std::uint64_t>(series));
    // The offset is 0 to 39 and the run 12 to 51 episodes long. In week 100, with offset 7 and a
    // run of 20, the episode is 1 + 107 % 20 = 8; the week after it is 9, and after 20 it starts
    // again at 1.
    const int episode = 1 + (week + own.Below(40)) % (12 + own.Below(40));
    // Depends on the series and the episode number, so the same episode has the same subtitle and
    // guest whenever it comes round.
    Draw thisEpisode = own.With(static_cast<std::uint64_t>(episode));
    QByteArray title = name;
    // Drawn from own, so a series keeps one way of writing its titles through all its episodes.
    // The cases draw from thisEpisode alone, which leaves own in the same state for the regulars
    // below.
    switch (own.Below(6)) {
    case 0:
        title += Sjis(" 第") + Number(episode, false) + Sjis("話");
        break;
    case 1:
        title += Sjis("（") + Number(episode, true) + Sjis("）");
        break;
    case 2:
        title += " #" + Number(episode, false) + Sjis("「") + Subtitle(thisEpisode) + Sjis("」");
        break;
    case 3:
        title += Sjis(" ＃") + Number(episode, true);
        break;
    case 4:
        title +=
            Sjis(" 第") + Number(episode, true) + Sjis("回「") + Subtitle(thisEpisode) + Sjis("」");
        break;
    default:
        title += Sjis("「") + Subtitle(thisEpisode) + Sjis("」");
        break;
    }
    // The regulars of the series, then the episode's guest.
    QByteArray cast = Sjis("出演：") + Person(own.Below(kPersons)) + ", " + PopularPerson(own) +
                      ", " + PopularPerson(thisEpisode) + Sjis(" ほか");
    return {std::move(title), std::move(cast)};
}

} // namespace

// The result is the title, then the cast. The place in the schedule goes into the key first and
// the day last, so that shows can stay the same over days or weeks. The values have to be added in
// a fixed order, since a different order gives a different key.
ProgrammeWords RealisticProgramme(const ProgrammeSlot& where) {
    // The network's slot: the same in every region, unless it is one of the local ones.
    Draw slot = Draw()
                    .With(static_cast<std::uint64_t>(where.band))
                    .With(static_cast<std::uint64_t>(where.channel))
                    .With(static_cast<std::uint64_t>(where.hour))
                    .With(static_cast<std::uint64_t>(where.index));
    // One slot in four. Decided on a side key that leaves slot as it was and holds no region, so
    // all regions agree on which slots are local.
    const bool local = slot.With(0x10CA1).Below(4) == 0;
    if (local) {
        // From here on the region is part of the key, so even the kind of show can differ between
        // regions in this slot.
        slot = slot.With(0x10CA1 + static_cast<std::uint64_t>(where.region));
    }
    // 1 is Monday and 7 is Sunday.
    const int weekday = where.date.dayOfWeek();
    // Weekdays share their daily shows; weekends have their own.
    const Draw days = slot.With(weekday >= 6 ? static_cast<std::uint64_t>(weekday) : 0U);
    // Adding 100 gives 101 to 107, apart from the 0, 6 and 7 used for days, so the two keys do not
    // coincide on a weekend.
    const Draw weekly = slot.With(100U + static_cast<std::uint64_t>(weekday));
    // Holds the date as well, for programmes that are new each time.
    const Draw once = weekly.With(static_cast<std::uint64_t>(where.date.toJulianDay()));
    // The kind comes from days, not from the date: a slot that shows a film on Monday shows one on
    // every weekday, with the film itself drawn anew from once.
    switch (KindOf(days, where.hour)) {
    case Kind::News:
        return News(days, where, local);
    case Kind::Weather: {
        // A copy, because Pick moves its draw on and days is const.
        Draw weather = days;
        QByteArray title = Pick(weather, TheTables().weather);
        return {std::move(title), Sjis("気象予報士：") + Person(weather.Below(200))};
    }
    case Kind::Strip:
        return Strip(days, where.date);
    case Kind::Series:
        // Gets the weekly key, so each weekday has its own series in this slot.
        return Series(weekly, where.date);
    case Kind::Sports:
        return Sports(once);
    case Kind::Film:
        return Film(once);
    case Kind::Special:
        return Special(once);
    }
    // Every kind returns above; this just gives the function a result on all paths.
    return Series(weekly, where.date);
}

} // namespace sample
