#include "ui/kelbrin_layout.h"

#include "core/catalogue.h"

#include <algorithm>
#include <vector>

namespace {

// The single controls, in the window's order; the rows of like buttons are made by their rule
// below. Between the groups of singles stand the button rows.
struct SingleDesign {
    std::string_view name;
    ControlKind kind;
    TwipsPlace place;
    std::string_view caption;
    std::string_view tooltip;
    double fontPoints;
    TextAlign align;
    bool hidden;
};

constexpr SingleDesign kTopRowStart[] = {
    {"Command12",
     ControlKind::Button,
     {120, 120, 855, 495},
     "取込地域",
     "取込む地域を指定する時にクリックします",
     kSystemFont,
     TextAlign::Left,
     false},
    {"List2",
     ControlKind::ListBox,
     {1080, 120, 855, 420},
     "",
     "放送地域を指定してください",
     kSystemFont,
     TextAlign::Left,
     false},
    {"Label1",
     ControlKind::Label,
     {2040, 120, 375, 375},
     "",
     "",
     kGothic18,
     TextAlign::Left,
     false},
    {"Label2",
     ControlKind::Label,
     {2400, 120, 1215, 375},
     "",
     "",
     kGothic18,
     TextAlign::Left,
     false},
    {"Label4",
     ControlKind::Label,
     {3720, 120, 1935, 375},
     "",
     "",
     kGothic18,
     TextAlign::Centre,
     false},
    {"Label6",
     ControlKind::Label,
     {5640, 120, 615, 375},
     "",
     "",
     kGothic18,
     TextAlign::Left,
     false},
    {"Command1",
     ControlKind::Button,
     {6360, 120, 855, 375},
     "取込む",
     "手動で取り込みを開始します",
     kSystemFont,
     TextAlign::Left,
     false},
    {"Command3",
     ControlKind::Button,
     {7200, 120, 615, 375},
     "消去",
     "取り込んだ番組表を全て削除します",
     kSystemFont,
     TextAlign::Left,
     false},
    {"Command18",
     ControlKind::Button,
     {7800, 120, 615, 375},
     "設定",
     "設定変更フォームを表示",
     kSystemFont,
     TextAlign::Left,
     false},
};

constexpr SingleDesign kTopRowEnd[] = {
    {"Command19",
     ControlKind::Button,
     {14400, 120, 495, 375},
     "変更",
     "",
     kSystemFont,
     TextAlign::Left,
     false},
};

constexpr SingleDesign kDayRowEnd[] = {
    {"Command7",
     ControlKind::Button,
     {13680, 600, 615, 255},
     "書込",
     "リムーバブルディスク等にデータを保存する時に使います",
     kSystemFont,
     TextAlign::Left,
     false},
    {"Command8",
     ControlKind::Button,
     {14280, 600, 615, 255},
     "読込",
     "リムーバブルディスク等からデータを取込む時に使います",
     kSystemFont,
     TextAlign::Left,
     false},
    {"Command14",
     ControlKind::Button,
     {120, 720, 855, 735},
     "現在",
     "現在の時間帯へ移動します",
     kSystemFont,
     TextAlign::Left,
     false},
};

constexpr SingleDesign kBelowHourButtons[] = {
    {"Command13_3",
     ControlKind::Button,
     {9480, 960, 615, 495},
     "移動",
     "右のアドレスに移動します",
     kSystemFont,
     TextAlign::Left,
     false},
    {"Text1",
     ControlKind::TextBox,
     {10080, 960, 4695, 495},
     "",
     "",
     kSystemFont,
     TextAlign::Left,
     false},
    {"Label5",
     ControlKind::StatusLine,
     {10080, 960, 4695, 495},
     "",
     "",
     kSystemFont,
     TextAlign::Left,
     true},
    {"WebBrowser2",
     ControlKind::Pane,
     {120, 1560, 4815, 855},
     "",
     "",
     kSystemFont,
     TextAlign::Left,
     false},
    {"WebBrowser1",
     ControlKind::Pane,
     {120, 2400, 4815, 1215},
     "",
     "",
     kSystemFont,
     TextAlign::Left,
     false},
    {"Label3",
     ControlKind::Label,
     {120, 1920, 4215, 375},
     "",
     "",
     kGothic15_75,
     TextAlign::Centre,
     true},
    {"Command4",
     ControlKind::Button,
     {6960, 1920, 615, 375},
     "調査",
     "現在のサイトの状況を調べます",
     kSystemFont,
     TextAlign::Left,
     true},
    {"Command2",
     ControlKind::Button,
     {6120, 1920, 375, 255},
     "<",
     "日付をさかのぼります",
     kSystemFont,
     TextAlign::Left,
     true},
    {"Command9",
     ControlKind::Button,
     {6480, 1920, 375, 255},
     ">",
     "日付を進めます",
     kSystemFont,
     TextAlign::Left,
     true},
    {"Command10",
     ControlKind::Button,
     {6120, 2280, 375, 255},
     "↑",
     "時間帯をさかのぼります",
     kSystemFont,
     TextAlign::Left,
     true},
    {"Command11",
     ControlKind::Button,
     {6480, 2280, 375, 255},
     "↓",
     "時間帯を進めます",
     kSystemFont,
     TextAlign::Left,
     true},
};

constexpr std::string_view kCommand20Captions[] = {"Home", "更新", "天気", "週天"};
constexpr std::string_view kCommand20Tooltips[] = {"ホームを表示します", "表示ページを更新します",
                                                   "天気予報を表示します",
                                                   "週間天気予報を表示します"};
constexpr std::string_view kCommand13Captions[] = {"<", ">", "F"};
constexpr std::string_view kCommand13Tooltips[] = {"戻る", "進む", "HTMLファイルを一覧表示"};
constexpr std::string_view kDayTooltips[] = {"前日の同時間帯へ移動します",
                                             "今日の同時間帯へ移動します",
                                             "明日",
                                             "あさって",
                                             "三日後",
                                             "四日後",
                                             "五日後",
                                             "六日後",
                                             "一週間後",
                                             "八日後",
                                             "九日後",
                                             "十日後",
                                             "十一日後"};

std::string Text(std::string_view text) {
    return std::string(text);
}

ControlDesign FromSingle(const SingleDesign& s) {
    return {Text(s.name),    s.kind,       s.place, Text(s.caption),
            Text(s.tooltip), s.fontPoints, s.align, s.hidden};
}

ControlDesign Button(std::string_view base, int index, TwipsPlace place, std::string caption,
                     std::string tooltip, double fontPoints = kSystemFont) {
    return {Text(base) + "_" + std::to_string(index),
            ControlKind::Button,
            place,
            std::move(caption),
            std::move(tooltip),
            fontPoints,
            TextAlign::Left,
            false};
}

// "午前4時" .. "午前11時", "午後12時", "午後1時" .. "午後11時", "午前0時" .. "午前3時".
std::string HourTooltip(int hour) {
    if (hour < 12) {
        return "午前" + std::to_string(hour) + "時";
    }
    return "午後" + std::to_string(hour == 12 ? 12 : hour - 12) + "時";
}

void AppendSingles(std::vector<ControlDesign>& controls, std::span<const SingleDesign> singles) {
    for (const SingleDesign& single : singles) {
        controls.push_back(FromSingle(single));
    }
}

std::vector<ControlDesign> BuildControls() {
    std::vector<ControlDesign> controls;
    AppendSingles(controls, kTopRowStart);
    for (int i = 0; i < 4; ++i) {
        controls.push_back(Button("Command20", i, {8520 + 600 * i, 120, 615, 375},
                                  Text(kCommand20Captions[i]), Text(kCommand20Tooltips[i])));
    }
    for (int i = 0; i < 3; ++i) {
        controls.push_back(Button("Command13", i, {10920 + 480 * i, 120, 495, 375},
                                  Text(kCommand13Captions[i]), Text(kCommand13Tooltips[i])));
    }
    // A favourite's tooltip is its name, set at start-up.
    for (int i = 0; i < kFavouriteButtonCount; ++i) {
        controls.push_back(
            Button("Command24", i, {12480 + 360 * i, 120, 375, 375}, std::to_string(i + 1), {}));
    }
    AppendSingles(controls, kTopRowEnd);
    // Captions come from the dates shown.
    for (int i = 0; i < kDayButtonCount; ++i) {
        controls.push_back(
            Button("Command5", i, {1080 + 960 * i, 600, 975, 255}, {}, Text(kDayTooltips[i])));
    }
    AppendSingles(controls, kDayRowEnd);
    // Captions are set by the viewer set-up; the tooltips name the hour each button stands for.
    for (int k = 0; k < kHourButtonCount; ++k) {
        controls.push_back(Button("Command6", k,
                                  {1080 + 480 * (k % 12), k < 12 ? 960 : 1200, 495, 255}, {},
                                  HourTooltip((k + 4) % 24)));
    }
    for (int i = 0; i < kBandButtonCount; ++i) {
        const BandRow& band = kBands.at(static_cast<std::size_t>(i));
        controls.push_back(Button("Command15", i, {6960 + 600 * i, 960, 615, 495},
                                  Text(band.caption), Text(band.tooltip), kGothic12));
    }
    AppendSingles(controls, kBelowHourButtons);
    return controls;
}

} // namespace

std::span<const ControlDesign> KelbrinControls() {
    static const std::vector<ControlDesign> controls = BuildControls();
    return controls;
}

const ControlDesign* FindControlDesign(std::string_view name) {
    const std::span<const ControlDesign> controls = KelbrinControls();
    const auto found =
        std::find_if(controls.begin(), controls.end(),
                     [name](const ControlDesign& design) { return design.name == name; });
    return found == controls.end() ? nullptr : &*found;
}

QString ControlName(std::string_view base, int index) {
    return QString::fromUtf8(base.data(), static_cast<qsizetype>(base.size())) + QLatin1Char('_') +
           QString::number(index);
}

QStringList LockedControlNames() {
    QStringList names;
    for (const LockedControl& entry : kLockOrder) {
        if (entry.count == 0) {
            names.append(
                QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size())));
        }
        for (int index = 0; index < entry.count; ++index) {
            names.append(ControlName(entry.name, index));
        }
    }
    return names;
}
