// A caption is fitted by measuring it in the font its control draws in: whole at its design size,
// a smaller size where that would cut it (never below the window's own), elided past that with
// the whole text heading the tooltip. Real controls as the forms make them, in the program's fonts.
#include "platform/gui/program_fonts.h"
#include "ui/form_table.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

enum class Outcome { Whole, Shrunk, Elided };

struct FitCase {
    const char* name;
    ControlKind kind;
    TwipsPlace place;
    double points; // kSystemFont: the window's own
    bool bold;
    const char* text;
    Outcome outcome;
};

// Sizes of the window's own controls: the region name, the status area, an hour button.
const FitCase kCases[] = {
    {"RegionNameAtItsSize",
     ControlKind::Label,
     {0, 0, 1125, 405},
     18.0,
     false,
     "東京",
     Outcome::Whole},
    {"LongerNameSmaller",
     ControlKind::Label,
     {0, 0, 1125, 405},
     18.0,
     false,
     "神奈川県央",
     Outcome::Shrunk},
    {"NameTooLongAtTheFloor",
     ControlKind::Label,
     {0, 0, 1125, 405},
     18.0,
     false,
     "神奈川県横浜市中区",
     Outcome::Elided},
    {"TwoLinesSmallerForTheirHeight",
     ControlKind::Label,
     {0, 0, 4215, 495},
     15.75,
     false,
     "変わった番組表\n4 件",
     Outcome::Shrunk},
    {"BoldHourWhole",
     ControlKind::Button,
     {0, 0, 495, 255},
     kSystemFont,
     true,
     "10",
     Outcome::Whole},
    {"CaptionWiderThanItsButton",
     ControlKind::Button,
     {0, 0, 495, 255},
     kSystemFont,
     true,
     "1234567890",
     Outcome::Elided},
};

// Where the control draws its text, as its style says.
QRect Room(const QWidget* control) {
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    return control->contentsRect();
}

bool Inside(const QFont& font, const QString& text, QRect room) {
    const QFontMetrics metrics(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest <= room.width() && metrics.height() * lines.size() <= room.height();
}

QString Shown(const QWidget* control) {
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        return button->text();
    }
    return qobject_cast<const QLabel*>(control)->text();
}

class FittingText : public ::testing::TestWithParam<FitCase> {};

TEST_P(FittingText, ShowsTheTextWholeSmallerOrElidedWithItsWholeInTheTooltip) {
    const FitCase& row = GetParam();
    QWidget form;
    const QString ownTooltip = QStringLiteral("午前10時");
    QWidget* control = MakeControl(
        {"Control", row.kind, row.place, "", "午前10時", row.points, TextAlign::Left, kShown},
        &form);
    if (row.bold) {
        QFont bold = control->font();
        bold.setBold(true);
        control->setFont(bold);
    }
    const QString text = QString::fromUtf8(row.text);
    const double design = row.points > 0 ? row.points : kProgramFontPoints;
    SetFittingText(control, text, row.points);

    const QFont font = control->font();
    EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(kProgramFont));
    EXPECT_EQ(font.bold(), row.bold);
    EXPECT_EQ(FullText(control), text);
    EXPECT_TRUE(Inside(font, Shown(control), Room(control)))
        << Shown(control).toStdString() << " in " << Room(control).width() << "x"
        << Room(control).height();
    switch (row.outcome) {
    case Outcome::Whole:
        EXPECT_EQ(Shown(control), text);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), design);
        EXPECT_EQ(control->toolTip(), ownTooltip);
        break;
    case Outcome::Shrunk: {
        EXPECT_EQ(Shown(control), text);
        EXPECT_LT(font.pointSizeF(), design);
        EXPECT_GE(font.pointSizeF(), kProgramFontPoints);
        // No smaller than it must be: half a point larger would cut it.
        QFont larger = font;
        larger.setPointSizeF(font.pointSizeF() + 0.5);
        EXPECT_FALSE(Inside(larger, text, Room(control)));
        EXPECT_EQ(control->toolTip(), ownTooltip);
        break;
    }
    case Outcome::Elided:
        EXPECT_DOUBLE_EQ(font.pointSizeF(), kProgramFontPoints);
        EXPECT_TRUE(Shown(control).endsWith(QChar(0x2026))) << Shown(control).toStdString();
        EXPECT_EQ(control->toolTip(), text + QLatin1Char('\n') + ownTooltip);
        break;
    }

    // A text that fits again leaves the control's own tooltip alone.
    SetFittingText(control, QStringLiteral("4"), row.points);
    EXPECT_EQ(Shown(control), QStringLiteral("4"));
    EXPECT_EQ(FullText(control), QStringLiteral("4"));
    EXPECT_EQ(control->toolTip(), ownTooltip);
    EXPECT_DOUBLE_EQ(control->font().pointSizeF(), design);
}

INSTANTIATE_TEST_SUITE_P(Controls, FittingText, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FitCase>& row) {
                             return std::string(row.param.name);
                         });

// A text set by other means since stands for itself.
TEST(FittingTextSetOtherwise, FullTextIsTheTextShown) {
    QWidget form;
    auto* label = qobject_cast<QLabel*>(MakeControl(
        {"Label2", ControlKind::Label, {0, 0, 1125, 405}, "", "", 18.0, TextAlign::Left, kShown},
        &form));
    SetFittingText(label, QStringLiteral("神奈川県横浜市中区"), 18.0);
    ASSERT_NE(label->text(), QStringLiteral("神奈川県横浜市中区"));
    label->setText(QString());
    EXPECT_EQ(FullText(label), QString());
}

} // namespace
