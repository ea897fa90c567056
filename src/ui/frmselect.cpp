#include "ui/frmselect.h"

#include "core/settings_table.h"
#include "ui/form_table.h"
#include "ui/twips.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace {

constexpr int kClientWidthTwips = 2085;
constexpr int kClientHeightTwips = 4560;
constexpr int kOuterWidthTwips = 2200;
constexpr int kListWidthMarginTwips = 300;
constexpr int kListHeightMarginTwips = 1550;
constexpr int kListLeftTwips = 120;
constexpr int kListTopTwips = 1080;

using enum ControlKind;

// List1's size comes from the resize rule.
// clang-format off
constexpr FormRow kSelectRows[] = {
    {"Command3", Button,       {120, 120, 1815, 375}, "設定保存後入力終了"},
    {"Command1", Button,       {120, 600, 855, 375},  "全て選択"},
    {"Command2", Button,       {1080, 600, 855, 375}, "全て解除"},
    {"List1",    CheckListBox, {kListLeftTwips, kListTopTwips, 0, 0}, ""},
};
// clang-format on

} // namespace

frmSelect::frmSelect(const modIniFile& ini, QWidget* parent) : QDialog(parent), m_ini(ini) {
    setWindowTitle(QStringLiteral("取込み地域"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(TwipsToPixelsX(kClientWidthTwips), TwipsToPixelsY(kClientHeightTwips));
    BuildControls();

    const QScreen* screen = QGuiApplication::primaryScreen();
    move(screen != nullptr ? screen->availableGeometry().topLeft() : QPoint(0, 0));
    FillRegionList();
    for (RegionNumber row = 1; row <= kRegionCount; ++row) {
        auto* entry = new QListWidgetItem(m_regionNames[static_cast<std::size_t>(row)], m_list1);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Unchecked);
    }
    LoadChoice();
    ApplyResizeRule();
}

void frmSelect::BuildControls() {
    MakeControls(ExpandForm(kSelectRows), this);
    m_command1 = findChild<QPushButton*>(QStringLiteral("Command1"));
    m_command2 = findChild<QPushButton*>(QStringLiteral("Command2"));
    m_command3 = findChild<QPushButton*>(QStringLiteral("Command3"));
    m_list1 = findChild<QListWidget*>(QStringLiteral("List1"));

    connect(m_command1, &QPushButton::clicked, this, [this] { Command1Click(); });
    connect(m_command2, &QPushButton::clicked, this, [this] { Command2Click(); });
    connect(m_command3, &QPushButton::clicked, this, [this] { Command3Click(); });
}

void frmSelect::FillRegionList() {
    for (RegionNumber row = 1; row <= kRegionCount; ++row) {
        m_regionNames[static_cast<std::size_t>(row)] = RegionNames(row);
        m_regionCodes[static_cast<std::size_t>(row)] = RegionCodes(row);
    }
}

void frmSelect::LoadChoice() {
    // Only the exact "True" ticks an entry: that is the one value the harvest counts, so the
    // list never shows a region as chosen that the harvest would leave out.
    for (int k = m_list1->count() - 1; k >= 0; --k) {
        const bool chosen = ReadRegionChosen(m_ini, static_cast<RegionNumber>(k + 1));
        m_list1->item(k)->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
    }
}

void frmSelect::SetAllEntries(bool ticked) {
    for (int k = m_list1->count() - 1; k >= 0; --k) {
        m_list1->item(k)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void frmSelect::Command1Click() {
    SetAllEntries(true);
}

void frmSelect::Command2Click() {
    SetAllEntries(false);
}

void frmSelect::Command3Click() {
    for (int k = 0; k < kRegionCount; ++k) {
        const bool ticked = m_list1->item(k)->checkState() == Qt::Checked;
        WriteRegionChosen(m_ini, static_cast<RegionNumber>(k + 1), ticked);
    }
    accept();
}

void frmSelect::ApplyResizeRule() {
    if (m_applyingResizeRule) {
        return;
    }
    m_applyingResizeRule = true;
    // Outer size: the window with its frame and title bar.
    const int frameWidth = frameGeometry().width() - width();
    const int clientWidth = TwipsToPixelsX(kOuterWidthTwips) - frameWidth;
    if (minimumWidth() != clientWidth || maximumWidth() != clientWidth) {
        // Holding the width as a constraint takes a dragged width back at once.
        setFixedWidth(clientWidth);
    }
    const QRect outer = frameGeometry();
    const int listWidth = outer.width() - TwipsToPixelsX(kListWidthMarginTwips);
    // A window shorter than the list's margin leaves an empty list rather than a negative size.
    const int listHeight = std::max(0, outer.height() - TwipsToPixelsY(kListHeightMarginTwips));
    m_list1->resize(std::max(0, listWidth), listHeight);
    m_applyingResizeRule = false;
}

void frmSelect::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ApplyResizeRule();
}

void frmSelect::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ApplyResizeRule();
}
