#include "ui/frmselect.h"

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

const QString kSection = QStringLiteral("Ken");
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption,
                       const QRect& place) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    // Enter in the list must not save and close.
    button->setAutoDefault(false);
    return button;
}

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
    m_command3 = AddButton(this, "Command3", QStringLiteral("設定保存後入力終了"),
                           TwipsRect(120, 120, 1815, 375));
    m_command1 =
        AddButton(this, "Command1", QStringLiteral("全て選択"), TwipsRect(120, 600, 855, 375));
    m_command2 =
        AddButton(this, "Command2", QStringLiteral("全て解除"), TwipsRect(1080, 600, 855, 375));
    m_list1 = new QListWidget(this);
    m_list1->setObjectName(QStringLiteral("List1"));
    m_list1->move(TwipsToPixelsX(kListLeftTwips), TwipsToPixelsY(kListTopTwips));

    connect(m_command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(m_command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(m_command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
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
        const QString value =
            m_ini.ReadIniText(kSection, m_regionCodes[static_cast<std::size_t>(k + 1)], kFalse);
        m_list1->item(k)->setCheckState(value == kTrue ? Qt::Checked : Qt::Unchecked);
    }
}

void frmSelect::SetAllEntries(bool ticked) {
    for (int k = m_list1->count() - 1; k >= 0; --k) {
        m_list1->item(k)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void frmSelect::Command1_Click() {
    SetAllEntries(true);
}

void frmSelect::Command2_Click() {
    SetAllEntries(false);
}

void frmSelect::Command3_Click() {
    for (int k = 0; k < kRegionCount; ++k) {
        const bool ticked = m_list1->item(k)->checkState() == Qt::Checked;
        m_ini.WriteIniText(kSection, m_regionCodes[static_cast<std::size_t>(k + 1)],
                           ticked ? kTrue : kFalse);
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
