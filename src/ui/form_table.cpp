/*
 * Turns the rows of a form table into widgets and keeps their captions readable in the room they
 * have. ExpandForm flattens rows and control arrays into single designs, and MakeControl builds
 * each design, names it, sizes it and then fits its caption. SetFittingText can be called again
 * whenever a text changes; it leaves what it did in two dynamic properties of the widget, from
 * which FullText and the next fitting recover the whole text and the control's own tooltip.
 * CentreOver and TitleBarWidth serve whole windows and stand apart from this.
 */
#include "ui/form_table.h"

#include "core/text.h"
#include "platform/gui/html_view.h"
#include "platform/gui/program_fonts.h"
#include "ui/twips.h"

#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace {

// A rule wins over fixed text. Fixed text ignores the index, so every member of a control array
// gets the same one.
std::string TextOf(const RowText& text, int index) {
    return text.byIndex != nullptr ? text.byIndex(index) : std::string(text.text);
}

void InstallGothicSubstitute() {
    // The static's initialiser runs once per process, at the first control with a point size of
    // its own, however many follow.
    static const bool installed = [] {
        QFont::insertSubstitutions(Utf8(kGothicFamily), ProgramFontFamilies());
        return true;
    }();
    (void)installed;
}

// The text as given and as shown.
constexpr const char* kFittedTextProperty = "fittedText";
// Holds exactly what was put in front of the tooltip, line break included, so that it can be taken
// off again.
constexpr const char* kTooltipLineProperty = "fullTextTooltipLine";

// Where the control draws its text.
QRect TextRoom(const QWidget* control) {
    // A push button loses room to its bevel and padding, which only the style knows. Either answer
    // depends on the control's present size, so the geometry must be set before a text is fitted.
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    return control->contentsRect();
}

bool Fits(const QFontMetrics& metrics, const QStringList& lines, QRect room) {
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    // The widest line and the height of all lines must both fit: two lines in a font 15 pixels
    // high need 30 pixels.
    return widest <= room.width() && metrics.height() * lines.size() <= room.height();
}

QString Elided(const QFontMetrics& metrics, const QStringList& lines, QRect room) {
    QStringList elided;
    // Each line is shortened by itself and none is dropped, so the line breaks stay where they
    // were.
    for (const QString& line : lines) {
        elided.append(metrics.elidedText(line, Qt::ElideRight, room.width()));
    }
    return elided.join(QLatin1Char('\n'));
}

QString ShownText(const QWidget* control) {
    // QAbstractButton covers check boxes and option buttons as well as push buttons. Controls that
    // are neither button nor label give empty text.
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    return {};
}

void ShowText(QWidget* control, const QString& text) {
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    }
}

// The whole text heads the tooltip while the control shows less of it; the control's own tooltip
// follows it, and is all that remains once the text shows whole again.
void ShowWholeTextInTooltip(QWidget* control, const QString& whole, bool cut) {
    QString own = control->toolTip();
    const QString added = control->property(kTooltipLineProperty).toString();
    // The line added last time comes off first, or repeated calls would pile up lines. With the
    // text "ABC" cut and an own tooltip "Tip", the tooltip is "ABC\nTip" and the property "ABC\n";
    // once the text fits, "Tip" is left. A tooltip replaced in between no longer starts with the
    // added line and is taken whole as the control's own.
    if (!added.isEmpty() && own.startsWith(added)) {
        own.remove(0, added.size());
    }
    const QString line = !cut ? QString() : own.isEmpty() ? whole : whole + QLatin1Char('\n');
    control->setProperty(kTooltipLineProperty, line);
    control->setToolTip(line + own);
}

// A new ControlKind needs a case here: MakeControl uses the returned widget without testing for
// null.
QWidget* MakeWidget(const ControlDesign& design, QWidget* parent) {
    switch (design.kind) {
    case ControlKind::Button: {
        auto* button = new QPushButton(Utf8(design.caption), parent);
        // Enter in a list or a box must not press a button of its own accord.
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::Label:
    case ControlKind::StatusLine: {
        auto* label = new QLabel(parent);
        // Keeps QLabel from guessing the format and reading a text with tags in it as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setText(Utf8(design.caption));
        label->setAlignment((design.align == TextAlign::Centre ? Qt::AlignHCenter : Qt::AlignLeft) |
                            Qt::AlignVCenter);
        // A status line overrides the alignment set above, so the align of its row has no effect.
        if (design.kind == ControlKind::StatusLine) {
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
            label->setLineWidth(1);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        return label;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(parent);
        // A list a few rows high: a horizontal bar would leave room for none.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return list;
    }
    case ControlKind::CheckListBox:
        return new QListWidget(parent);
    case ControlKind::TextBox:
        return new QLineEdit(parent);
    case ControlKind::Pane:
        return new HtmlView(parent);
    case ControlKind::CheckBox:
        return new QCheckBox(Utf8(design.caption), parent);
    case ControlKind::OptionButton:
        return new QRadioButton(Utf8(design.caption), parent);
    }
    return nullptr;
}

} // namespace

std::vector<ControlDesign> ExpandForm(std::span<const FormRow> rows) {
    std::vector<ControlDesign> controls;
    for (const FormRow& row : rows) {
        // A single control keeps its bare name, while an array of one member is still named with
        // "_0".
        if (row.array.count == 0) {
            controls.push_back({std::string(row.name), row.kind, row.place, TextOf(row.caption, 0),
                                TextOf(row.tooltip, 0), row.fontPoints, row.align, row.flags});
            continue;
        }
        for (int index = 0; index < row.array.count; ++index) {
            const int column = row.array.perLine > 0 ? index % row.array.perLine : index;
            const int line = row.array.perLine > 0 ? index / row.array.perLine : 0;
            const TwipsPlace place{row.place.left + row.array.stepLeft * column,
                                   row.place.top + row.array.stepTop * line, row.place.width,
                                   row.place.height};
            controls.push_back({std::string(row.name) + "_" + std::to_string(index), row.kind,
                                place, TextOf(row.caption, index), TextOf(row.tooltip, index),
                                row.fontPoints, row.align, row.flags});
        }
    }
    return controls;
}

// The first match wins. The pointer leads into the caller's array and is good only while that
// array lives and is not reallocated.
const ControlDesign* FindControl(std::span<const ControlDesign> controls, std::string_view name) {
    const auto found =
        std::find_if(controls.begin(), controls.end(),
                     [name](const ControlDesign& design) { return design.name == name; });
    return found == controls.end() ? nullptr : &*found;
}

// Must build names just as ExpandForm does, since widgets are looked up by them.
QString ControlName(std::string_view base, int index) {
    return Utf8(base) + QLatin1Char('_') + QString::number(index);
}

// The order matters: SetFittingText measures with the control's font and size, so both are set
// before it. The parent owns the widget.
QWidget* MakeControl(const ControlDesign& design, QWidget* parent) {
    QWidget* widget = MakeWidget(design, parent);
    widget->setObjectName(Utf8(design.name));
    widget->setToolTip(Utf8(design.tooltip));
    if (design.fontPoints > 0) {
        InstallGothicSubstitute();
        QFont font(Utf8(kGothicFamily));
        font.setPointSizeF(design.fontPoints);
        widget->setFont(font);
    }
    widget->setGeometry(
        TwipsRect(design.place.left, design.place.top, design.place.width, design.place.height));
    // Only buttons and labels with a caption in the table are fitted here; where code sets the
    // text later, that code has to call SetFittingText.
    if (!design.caption.empty() &&
        (design.kind == ControlKind::Button || design.kind == ControlKind::Label)) {
        SetFittingText(widget, Utf8(design.caption), design.fontPoints);
    }
    widget->setEnabled((design.flags & kDisabled) == 0);
    // Said outright both ways: a child explicitly hidden stays hidden when its parent is shown,
    // and one set visible appears together with the parent.
    widget->setVisible((design.flags & kHidden) == 0);
    return widget;
}

void MakeControls(std::span<const ControlDesign> controls, QWidget* parent) {
    for (const ControlDesign& design : controls) {
        MakeControl(design, parent);
    }
}

void CentreOver(QWidget& dialog, const QWidget* owner) {
    const QScreen* screen = owner != nullptr && owner->screen() != nullptr
                                ? owner->screen()
                                : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // A hidden owner still decides the screen, but the dialog is then centred on the screen's free
    // area instead of on the owner.
    const QRect over = owner != nullptr && owner->isVisible() ? owner->frameGeometry() : area;
    QRect place(QPoint(), dialog.frameGeometry().size());
    place.moveCenter(over.center());
    // QRect::right() is left + width - 1, hence the + 1: on an area 1920 wide from 0, a dialog of
    // 400 goes no further than 1520. A dialog wider than the area would give an upper bound below
    // the lower one, which std::clamp does not allow; the max then pins it to the left edge.
    place.moveLeft(std::clamp(place.left(), area.left(),
                              std::max(area.left(), area.right() - place.width() + 1)));
    place.moveTop(std::clamp(place.top(), area.top(),
                             std::max(area.top(), area.bottom() - place.height() + 1)));
    dialog.move(place.topLeft());
}

int TitleBarWidth(const QWidget& window) {
    // Title bars draw their text in a bold font; an icon and up to three buttons sit beside it.
    constexpr int kButtonsAndIconAt96Dpi = 4 * 28 + 24;
    QFont bold = window.font();
    bold.setBold(true);
    // The allowance of 136 pixels holds at 96 dpi and grows with the resolution, to 204 at 144
    // dpi.
    const double scale = window.logicalDpiX() / 96.0;
    return QFontMetrics(bold).horizontalAdvance(window.windowTitle()) +
           qRound(kButtonsAndIconAt96Dpi * scale);
}

void SetFittingText(QWidget* control, const QString& text, double designPoints) {
    constexpr double kStep = 0.5;
    const double design = designPoints > 0 ? designPoints : kProgramFontPoints;
    // A design size below the program's own is its own lower limit, so such a text is never
    // shrunk, only elided.
    const double smallest = std::min(design, kProgramFontPoints);
    QFont font = control->font();
    // Each call starts from the design size again, not from the present one, so a shorter text
    // gets back the size that a longer one had lost. The family and a bold mark are kept from the
    // control's font.
    font.setPointSizeF(design);
    const QRect room = TextRoom(control);
    const QStringList lines = text.split(QLatin1Char('\n'));
    while (font.pointSizeF() > smallest && !Fits(QFontMetrics(font, control), lines, room)) {
        // The max makes the last step land on the limit exactly even when the distance is no
        // multiple of half a point; the loop ends there, fit or not.
        font.setPointSizeF(std::max(smallest, font.pointSizeF() - kStep));
    }
    // An unchanged font is not set again, which spares the control a needless update.
    if (font != control->font()) {
        control->setFont(font);
    }
    const QFontMetrics metrics(font, control);
    const bool cut = !Fits(metrics, lines, room);
    const QString shown = cut ? Elided(metrics, lines, room) : text;
    ShowText(control, shown);
    // Whole text first, shown text second: FullText relies on this order and compares the second
    // with what the control shows now.
    control->setProperty(kFittedTextProperty, QStringList{text, shown});
    ShowWholeTextInTooltip(control, text, cut);
}

QString FullText(const QWidget* control) {
    const QString shown = ShownText(control);
    // On a control that was never fitted the property is unset and the list empty; the size test
    // keeps fitted[1] from being read then.
    const QStringList fitted = control->property(kFittedTextProperty).toStringList();
    // A text set since by other means stands as it is.
    return fitted.size() == 2 && fitted[1] == shown ? fitted[0] : shown;
}
