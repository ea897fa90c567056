/*
 * Holds the main window's fixed design as a table of rows and turns it into the list of single
 * controls that the lookup and the measurement below work on. A row with a count stands for a run
 * of buttons, and the small functions above the table make a caption or tooltip from a button's
 * index. KelbrinControls expands the table once, and FindControlDesign and MinimumClientArea both
 * read that one list. LockedControlNames works from kLockOrder instead, so a control renamed in
 * the table must be renamed there too.
 */
#include "ui/kelbrin_layout.h"

#include "core/catalogue.h"
#include "core/text.h"

#include <algorithm>
#include <vector>

namespace {

// Captions and tooltips pair by position, so both arrays need an entry for each of the four
// Command20 buttons: index 1 joins "更新" with the tooltip that names F5.
constexpr std::string_view kCommand20Captions[] = {"Home", "更新", "天気", "週天"};
constexpr std::string_view kCommand20Tooltips[] = {
    "ホームを表示します", "表示ページを更新します (F5)", "天気予報を表示します",
    "週間天気予報を表示します"};
// Entries for indices 0 to 2 only. Index 3 belongs to Command13_3, which has a row and texts of
// its own.
constexpr std::string_view kCommand13Captions[] = {"<", ">", "F"};
constexpr std::string_view kCommand13Tooltips[] = {"戻る (Alt+←)", "進む (Alt+→)",
                                                   "HTMLファイルを一覧表示"};
// The keys that step through the day and hour buttons, named under each button's own text.
constexpr std::string_view kDayKeys = "\n前の日 Ctrl+PageUp／次の日 Ctrl+PageDown";
constexpr std::string_view kHourKeys = "\n前の時間 Ctrl+↑／次の時間 Ctrl+↓";
// Index 0 is the day before and index 1 today, so an entry lies index - 1 days from today: index 8
// is a week ahead, index 12 eleven days. The array must hold at least kDayButtonCount entries,
// because DayTooltip reads it without a range check.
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

std::string DayTooltip(int index) {
    return std::string(kDayTooltips[static_cast<std::size_t>(index)]) + std::string(kDayKeys);
}

// Indices count from 0 and the captions from 1, so the first favourite button shows "1".
std::string FavouriteCaption(int index) {
    return std::to_string(index + 1);
}

// "午前4時" .. "午前11時", "午後12時", "午後1時" .. "午後11時", "午前0時" .. "午前3時", and the
// keys.
std::string HourTooltip(int index) {
    // The row of hour buttons starts at 4 in the morning and wraps past midnight: index 0 is hour
    // 4, index 19 is hour 23, index 20 is hour 0 and index 23 is hour 3.
    const int hour = (index + 4) % 24;
    const std::string keys(kHourKeys);
    if (hour < 12) {
        return "午前" + std::to_string(hour) + "時" + keys;
    }
    // Noon stays 12, where the plain subtraction would give 0; hour 13 becomes 1 and hour 23
    // becomes 11.
    return "午後" + std::to_string(hour == 12 ? 12 : hour - 12) + "時" + keys;
}

// The index is checked by at(), so kBands needs an entry for each of the kBandButtonCount buttons;
// a missing one throws instead of reading past the end.
std::string BandCaption(int index) {
    return std::string(kBands.at(static_cast<std::size_t>(index)).caption);
}
std::string BandTooltip(int index) {
    return std::string(kBands.at(static_cast<std::size_t>(index)).tooltip);
}

using enum ControlKind;
using enum TextAlign;

// In the window's order. Day captions come from the dates shown, hour captions from the viewer
// set-up, a favourite's tooltip is its name; Command13's fourth member stands apart. List2 and
// Label1 are wider, Label2 narrower and the 18-point labels taller than first drawn, so that
// every name, two-digit number and line shows whole in the Gothic substitute.
// clang-format off
constexpr FormRow kKelbrinRows[] = {
    {"Command12",   Button,     {120, 120, 855, 495},    "取込地域", "取込む地域を指定する時にクリックします"},
    {"List2",       ListBox,    {1080, 120, 900, 420},   "", "放送地域を指定してください"},
    {"Label1",      Label,      {2025, 120, 465, 405},   "", "", kGothic18},
    {"Label2",      Label,      {2490, 120, 1125, 405},  "", "", kGothic18},
    {"Label4",      Label,      {3720, 120, 1935, 405},  "", "", kGothic18, Centre},
    {"Label6",      Label,      {5640, 120, 615, 405},   "", "", kGothic18},
    {"Command1",    Button,     {6360, 120, 855, 375},   "取込む", "手動で取り込みを開始します"},
    {"Command3",    Button,     {7200, 120, 615, 375},   "消去", "取り込んだ番組表を全て削除します"},
    {"Command18",   Button,     {7800, 120, 615, 375},   "設定", "設定変更フォームを表示"},
    {"Command20",   Button,     {8520, 120, 615, 375},   Pick<kCommand20Captions>, Pick<kCommand20Tooltips>, kSystemFont, Left, kShown, {.count = 4, .stepLeft = 600}},
    {"Command13",   Button,     {10920, 120, 495, 375},  Pick<kCommand13Captions>, Pick<kCommand13Tooltips>, kSystemFont, Left, kShown, {.count = 3, .stepLeft = 480}},
    {"Command24",   Button,     {12480, 120, 375, 375},  FavouriteCaption, "", kSystemFont, Left, kShown, {.count = kFavouriteButtonCount, .stepLeft = 360}},
    {"Command19",   Button,     {14400, 120, 495, 375},  "変更", ""},
    {"Command5",    Button,     {1080, 600, 975, 255},   "", DayTooltip, kSystemFont, Left, kShown, {.count = kDayButtonCount, .stepLeft = 960}},
    {"Command7",    Button,     {13680, 600, 615, 255},  "書込", "リムーバブルディスク等にデータを保存する時に使います"},
    {"Command8",    Button,     {14280, 600, 615, 255},  "読込", "リムーバブルディスク等からデータを取込む時に使います"},
    {"Command14",   Button,     {120, 720, 855, 735},    "現在", "現在の時間帯へ移動します"},
    {"Command6",    Button,     {1080, 960, 495, 255},   "", HourTooltip, kSystemFont, Left, kShown, {.count = kHourButtonCount, .stepLeft = 480, .perLine = 12, .stepTop = 240}},
    {"Command15",   Button,     {6960, 960, 615, 495},   BandCaption, BandTooltip, kGothic12, Left, kShown, {.count = kBandButtonCount, .stepLeft = 600}},
    {"Command13_3", Button,     {9480, 960, 615, 495},   "移動", "右のアドレスに移動します"},
    {"Text1",       TextBox,    {10080, 960, 4695, 495}, "",
     "アドレスか探す語を入れます。語は Enter か「移動」で探します(Ctrl+F でここへ、F3 で見張り語の新しい番組)"},
    {"Label5",      StatusLine, {10080, 960, 4695, 495}, "", "", kSystemFont, Left, kHidden},
    {"WebBrowser2", Pane,       {120, 1560, 4815, 855},  "", ""},
    {"WebBrowser1", Pane,       {120, 2400, 4815, 1215}, "", ""},
    {"Label3",      Label,      {120, 1920, 4215, 375},  "", "", kGothic15_75, Centre, kHidden},
    {"Command4",    Button,     {6960, 1920, 615, 375},  "調査", "現在のサイトの状況を調べます", kSystemFont, Left, kHidden},
    {"Command2",    Button,     {6120, 1920, 375, 255},  "<", "日付をさかのぼります", kSystemFont, Left, kHidden},
    {"Command9",    Button,     {6480, 1920, 375, 255},  ">", "日付を進めます", kSystemFont, Left, kHidden},
    {"Command10",   Button,     {6120, 2280, 375, 255},  "↑", "時間帯をさかのぼります", kSystemFont, Left, kHidden},
    {"Command11",   Button,     {6480, 2280, 375, 255},  "↓", "時間帯を進めます", kSystemFont, Left, kHidden},
};
// clang-format on

} // namespace

// The vector is static because the span does not own its elements: callers may keep the span, or
// pointers to its elements, after the call. It is built on the first call and never changed
// afterwards.
std::span<const ControlDesign> KelbrinControls() {
    static const std::vector<ControlDesign> controls = ExpandForm(kKelbrinRows);
    return controls;
}

TwipsPlace MinimumClientArea() {
    constexpr int kMargin = 120;
    int right = 0;
    for (const ControlDesign& design : KelbrinControls()) {
        // Hidden controls take no part, so moving one further right does not widen the window.
        // Among the shown ones Command8 and Command19 reach furthest, to 14895, which makes the
        // width 15015.
        if ((design.flags & kHidden) == 0) {
            right = std::max(right, design.place.left + design.place.width);
        }
    }
    // Used without a null check, so the table must keep a row named WebBrowser1. Its design height
    // of 1215 gives a minimum height of 2900 + 1215 = 4115.
    const TwipsPlace lower = FindControlDesign("WebBrowser1")->place;
    // The resize rule gives the lower pane the outer height less its margin.
    return {0, 0, right + kMargin, kLowerPaneHeightMargin + lower.height};
}

const ControlDesign* FindControlDesign(std::string_view name) {
    return FindControl(KelbrinControls(), name);
}

QStringList LockedControlNames() {
    QStringList names;
    for (const LockedControl& entry : kLockOrder) {
        if (entry.count == 0) {
            names.append(Utf8(entry.name));
        }
        // A count of 0 skips this loop, so a single control is added once, under its plain name.
        // Command13's count of 4 runs on to index 3 and so takes in Command13_3, though that
        // button has a separate row in the table.
        for (int index = 0; index < entry.count; ++index) {
            names.append(ControlName(entry.name, index));
        }
    }
    return names;
}
