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
constexpr int kBottomMarginTwips = 120;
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

    FillRegionList();
    for (RegionNumber row = 1; row <= kRegionCount; ++row) {
        auto* entry = new QListWidgetItem(m_regionNames[static_cast<std::size_t>(row)], m_list1);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Unchecked);
    }
    LoadChoice();
    resize(width(), OpeningHeight());
    ApplyResizeRule();
    CentreOver(*this, parent);
}

// Tall enough for every region where the screen allows, never lower than designed.
int frmSelect::OpeningHeight() const {
    const int allRows = m_list1->sizeHintForRow(0) * m_list1->count() + 2 * m_list1->frameWidth();
    const int wanted = TwipsToPixelsY(kListTopTwips + kBottomMarginTwips) + allRows;
    const QScreen* shown = QGuiApplication::primaryScreen();
    const int room = shown != nullptr ? shown->availableGeometry().height() * 4 / 5 : wanted;
    return std::max(TwipsToPixelsY(kClientHeightTwips), std::min(wanted, room));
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
    // Outer size: the window with its frame and title bar; wide enough for the whole title.
    const int frameWidth = frameGeometry().width() - width();
    const int clientWidth =
        std::max(TwipsToPixelsX(kOuterWidthTwips), TitleBarWidth(*this)) - frameWidth;
    if (minimumWidth() != clientWidth || maximumWidth() != clientWidth) {
        // Holding the width as a constraint takes a dragged width back at once.
        setFixedWidth(clientWidth);
    }
    const int listWidth = clientWidth - 2 * TwipsToPixelsX(kListLeftTwips);
    // Whole rows inside the client area, whatever the frame and title bar take: no row is cut
    // and the scroll bar reaches every region.
    const int room =
        height() - TwipsToPixelsY(kListTopTwips + kBottomMarginTwips) - 2 * m_list1->frameWidth();
    const int row = std::max(1, m_list1->sizeHintForRow(0));
    const int rows = std::max(0, room / row);
    m_list1->resize(std::max(0, listWidth), rows * row + 2 * m_list1->frameWidth());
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
