#pragma once

#include <QString>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

// How every form describes its controls: a table of rows, one control per row, where a row of
// like buttons (a control array) is one row with the rule that places its members. A member of a
// control array is named base + "_" + index ("Command5_0"), which is also its objectName.

enum class ControlKind {
    Button,
    Label,
    ListBox,
    CheckListBox, // entries carry their own tick boxes
    TextBox,
    StatusLine,
    Pane,
    CheckBox,
    OptionButton,
};
enum class TextAlign { Left, Centre };

struct TwipsPlace {
    int left;
    int top;
    int width;
    int height;
};

// Point sizes of the Gothic family; 0 keeps the system's font.
inline constexpr double kSystemFont = 0.0;

// Drawn in the program's fonts (platform/gui/program_fonts.h), which stand in for it.
inline constexpr std::string_view kGothicFamily = "ＭＳ Ｐゴシック";

// A control's text: fixed, or made from the index of a control-array member.
using IndexText = std::string (*)(int index);
struct RowText {
    constexpr RowText() = default;
    constexpr RowText(const char* fixed) : text(fixed) {} // NOLINT: rows read as plain literals
    constexpr RowText(IndexText rule) : byIndex(rule) {}  // NOLINT
    std::string_view text;
    IndexText byIndex = nullptr;
};

// The texts of a literal array by index: RowText(Pick<kCaptions>).
template <const auto& texts> std::string Pick(int index) {
    return std::string(texts[static_cast<std::size_t>(index)]);
}

// count 0: a single control. Otherwise `count` members, each `stepLeft` right of the one before;
// with `perLine` set, a new line begins every `perLine` members, `stepTop` lower.
struct ArrayRule {
    int count = 0;
    int stepLeft = 0;
    int perLine = 0;
    int stepTop = 0;
};

enum ControlFlags : unsigned {
    kShown = 0,
    kHidden = 1u << 0,   // never shown by the form itself
    kDisabled = 1u << 1, // until code enables it
};

struct FormRow {
    std::string_view name; // of the control, or the base of a control array
    ControlKind kind;
    TwipsPlace place;     // of the control, or of the array's first member
    RowText caption = {}; // empty where code sets it
    RowText tooltip = {};
    double fontPoints = kSystemFont;
    TextAlign align = TextAlign::Left;
    unsigned flags = kShown;
    ArrayRule array = {};
};

// One control as built: the rows expanded, arrays into their members.
struct ControlDesign {
    std::string name;
    ControlKind kind;
    TwipsPlace place;
    std::string caption; // UTF-8
    std::string tooltip; // UTF-8
    double fontPoints;
    TextAlign align;
    unsigned flags;
};

std::vector<ControlDesign> ExpandForm(std::span<const FormRow> rows);
// Null when no control carries the name.
const ControlDesign* FindControl(std::span<const ControlDesign> controls, std::string_view name);

// "Command5" + "_" + 3; control arrays are addressed by index in code, by name in the window.
QString ControlName(std::string_view base, int index);

// Makes the widget of one control at its design place (twips at the screen's resolution).
QWidget* MakeControl(const ControlDesign& design, QWidget* parent);
// Makes every control of a form in table order, which is also the tab order.
void MakeControls(std::span<const ControlDesign> controls, QWidget* parent);

// Places a dialog over the middle of its owner (the main window), or of the screen when the
// owner is not on it, and keeps it whole on that screen.
void CentreOver(QWidget& dialog, const QWidget* owner);
// The width a window needs for its whole title in the title bar, beside the bar's buttons.
int TitleBarWidth(const QWidget& window);

// Shows `text` in a label or a push button, measured in the font the control draws in: at the
// design size (kSystemFont: the window's own), half a point smaller at a time where that would cut
// it (a long date form, a bold mark, another font than the design was measured in), never below
// the window's own size; what still would not fit is elided, and the tooltip's first line then
// holds the whole text. Set the control's font (bold, say) before.
void SetFittingText(QWidget* control, const QString& text, double designPoints);
// The text last given to SetFittingText, however it is shown; otherwise the control's text.
QString FullText(const QWidget* control);
