#include "ui/frmkillhtmlfile.h"

#include "core/catalogue.h"
#include "core/plain_files.h"
#include "core/program_context.h"
#include "store/listing_files.h"
#include "ui/form_table.h"
#include "ui/twips.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

namespace {

constexpr int kClientWidthTwips = 3120;
constexpr int kClientHeightTwips = 2250;

// Option1's members in tab order, not index order.
constexpr int kAll = 0;
constexpr int kBeforeYesterday = 1;
constexpr int kUpToDate = 2;

using enum ControlKind;

// clang-format off
constexpr FormRow kKillRows[] = {
    {"Option1_1", OptionButton, {120, 120, 1935, 255},   "昨日以前を削除する"},
    {"Option1_0", OptionButton, {120, 480, 1575, 255},   "全てを削除する"},
    {"Option1_2", OptionButton, {120, 840, 2175, 255},   "指定日以前を削除する"},
    {"List1",     ListBox,      {120, 1200, 1695, 960}},
    {"Command1",  Button,       {1920, 1200, 1095, 495}, "削除実行"},
    {"Command2",  Button,       {1920, 1800, 1095, 375}, "キャンセル"},
    {"List2",     ListBox,      {1920, 1440, 1095, 420}, "", "", kSystemFont, TextAlign::Left, kHidden},
};
// clang-format on

} // namespace

frmKillHtmlFile::frmKillHtmlFile(const ProgramContext& context, MessagePrompter& prompter,
                                 QWidget* parent)
    : QDialog(parent), m_context(context), m_prompter(prompter) {
    setWindowTitle(QStringLiteral("ファイル削除"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(TwipsToPixelsX(kClientWidthTwips), TwipsToPixelsY(kClientHeightTwips));
    BuildControls();
    CentreOver(*this, parent);
    Load();
}

void frmKillHtmlFile::BuildControls() {
    MakeControls(ExpandForm(kKillRows), this);
    for (int index = 0; index < static_cast<int>(m_option1.size()); ++index) {
        m_option1[static_cast<std::size_t>(index)] =
            findChild<QRadioButton*>(ControlName("Option1", index));
        // Selection by click, by arrow key or from code runs the handler alike.
        connect(m_option1[static_cast<std::size_t>(index)], &QRadioButton::toggled, this,
                [this, index](bool selected) {
                    if (selected) {
                        Option1Click(index);
                    }
                });
    }
    m_list1 = findChild<QListWidget*>(QStringLiteral("List1"));
    m_list1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list2 = findChild<QListWidget*>(QStringLiteral("List2"));
    m_command1 = findChild<QPushButton*>(QStringLiteral("Command1"));
    m_command2 = findChild<QPushButton*>(QStringLiteral("Command2"));
    // Enter in the date list must not delete.
    m_command1->setAutoDefault(false);
    m_command2->setAutoDefault(false);
    connect(m_command1, &QPushButton::clicked, this, [this] { Command1Click(); });
    connect(m_command2, &QPushButton::clicked, this, [this] { Command2Click(); });
}

void frmKillHtmlFile::Load() {
    m_list1->clear();
    m_list2->clear();
    m_dates.Clear();
    const QStringList names = PlainFilesIn(HtmlFolder(m_context.folder));
    for (const QString& name : names) {
        // Only listing names carry a date; any other file is listed for "全てを削除する" alone.
        if (const std::optional<QDate> date = ListingFileDate(name)) {
            AddListItemUnique(m_dates, date->toString(Qt::ISODate));
        }
        m_list2->addItem(name);
    }
    for (const QString& iso : std::as_const(m_dates.items)) {
        const QDate date = QDate::fromString(iso, Qt::ISODate);
        auto* entry = new QListWidgetItem(ShortDate(date), m_list1);
        // The selected entry's date is read from here, never parsed back from its text.
        entry->setData(Qt::UserRole, date);
    }
}

void frmKillHtmlFile::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_shownOnce) {
        return;
    }
    m_shownOnce = true;
    // The first control of the tab order takes the focus and is thereby selected.
    QRadioButton* first = m_option1[kBeforeYesterday];
    first->setFocus();
    first->setChecked(true);
    // After the dialog is on the screen, so that closing it ends its modal run.
    QMetaObject::invokeMethod(
        this, [this] { Activate(); }, Qt::QueuedConnection);
}

void frmKillHtmlFile::Activate() {
    // An html folder holding only other files still has something for "全てを削除する".
    if (m_list2->count() == 0) {
        m_prompter.Ok(QStringLiteral("削除するファイルがありません"));
        reject();
    }
}

void frmKillHtmlFile::Option1Click(int /*index*/) {
    m_list1->setVisible(m_option1[kUpToDate]->isChecked());
    m_command1->setFocus();
}

QStringList frmKillHtmlFile::List2Names() const {
    QStringList names;
    names.reserve(m_list2->count());
    for (int row = 0; row < m_list2->count(); ++row) {
        names.append(m_list2->item(row)->text());
    }
    return names;
}

qsizetype frmKillHtmlFile::CountListingsBefore(QDate firstKept) const {
    const QStringList names = List2Names();
    return std::count_if(names.cbegin(), names.cend(), [firstKept](const QString& name) {
        const std::optional<QDate> date = ListingFileDate(name);
        return date && *date < firstKept;
    });
}

// Says what goes and how much of it; the question defaults to No.
bool frmKillHtmlFile::Confirm(const QString& what, qsizetype count) {
    if (count == 0) {
        m_prompter.Ok(what + QStringLiteral("のファイルはありません"));
        return false;
    }
    return m_prompter.YesNo(what + QStringLiteral("のファイル（") + QString::number(count) +
                            QStringLiteral("個）を消去します。\nよろしいですか？"));
}

void frmKillHtmlFile::Command1Click() {
    // Failures are passed over without a word: the rest still go and the dialog closes.
    if (m_option1[kAll]->isChecked()) {
        if (!Confirm(QStringLiteral("全て"), m_list2->count())) {
            return;
        }
        (void)DeleteFiles(m_context.folder, List2Names());
    } else if (m_option1[kBeforeYesterday]->isChecked()) {
        const QDate today = m_context.clock->Today();
        const QDate firstKept = today.addDays(-1);
        if (!Confirm(ShortDate(today.addDays(-2)) + QStringLiteral("以前"),
                     CountListingsBefore(firstKept))) {
            return;
        }
        (void)DeleteListingsBefore(m_context.folder, List2Names(), firstKept);
    } else if (m_option1[kUpToDate]->isChecked()) {
        const QList<QListWidgetItem*> selected = m_list1->selectedItems();
        if (selected.isEmpty()) {
            m_prompter.Ok(QStringLiteral("日付を指定してください"));
            return;
        }
        const QDate last = selected.front()->data(Qt::UserRole).toDate();
        if (!Confirm(ShortDate(last) + QStringLiteral("以前"),
                     CountListingsBefore(last.addDays(1)))) {
            return;
        }
        (void)DeleteListingsBefore(m_context.folder, List2Names(), last.addDays(1));
    }
    accept();
}

void frmKillHtmlFile::Command2Click() {
    reject();
}
