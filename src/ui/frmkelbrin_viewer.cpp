#include "core/catalogue.h"
#include "core/modsearchfile.h"
#include "core/text.h"
#include "harvest/listing_freshness.h"
#include "harvest/region_harvest.h"
#include "index/results_page.h"
#include "platform/gui/html_view.h"
#include "ui/frmkelbrin.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

namespace {

// When the listing in view was fetched, inside the right end of the address box: it takes the
// status line's place while no harvest runs, without moving any control. It follows the box's
// size itself: one line in the box's right half where it fits, else broken before its notes in
// parentheses (the box holds two lines), taking up to two thirds of the box; only where even
// that is too narrow is it elided, telling the whole in its tooltip.
class FetchStamp final : public QLabel {
public:
    explicit FetchStamp(QLineEdit* box) : QLabel(box), m_box(box) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setObjectName(QStringLiteral("FetchStamp"));
        box->installEventFilter(this);
    }

    void Show(const QString& text, bool stale) {
        m_whole = text;
        setStyleSheet(stale ? QStringLiteral("color: #c00000;") : QStringLiteral("color: gray;"));
        setVisible(!text.isEmpty());
        Place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_box && event->type() == QEvent::Resize) {
            Place();
        }
        return QLabel::eventFilter(watched, event);
    }

private:
    int WidthOf(const QString& text) const {
        int widest = 0;
        for (const QString& line : text.split(u'\n')) {
            widest = std::max(widest, fontMetrics().horizontalAdvance(line));
        }
        return widest + 8;
    }
    // The stamp as it is best read in the box: the shorter of its forms that fits.
    QString LaidOut() const {
        const qsizetype note = m_whole.indexOf(u'（');
        const bool twoLines = note > 0 && m_box->height() >= 2 * fontMetrics().lineSpacing();
        QString broken = twoLines ? m_whole.left(note) + u'\n' + m_whole.mid(note) : m_whole;
        for (const int room : {m_box->width() / 2, m_box->width() * 2 / 3}) {
            for (const QString& form : {m_whole, broken}) {
                if (WidthOf(form) <= room) {
                    return form;
                }
            }
        }
        return broken;
    }

    void Place() {
        const QString shown = LaidOut();
        const int width = isVisible() ? WidthOf(shown) : 0;
        // The address keeps the rest of the box, at least a third of it.
        const int room = std::min(width, m_box->width() * 2 / 3);
        setGeometry(m_box->width() - room - 4, 0, room, m_box->height());
        m_box->setTextMargins(0, 0, room, 0);
        SetFittingText(this, shown, kSystemFont);
        // A whole stamp leaves the pointer to the box; an elided one takes it for its tooltip.
        setAttribute(Qt::WA_TransparentForMouseEvents, text() == shown);
    }

    QLineEdit* m_box;
    QString m_whole;
};

constexpr const char* kChangedHour = "changedHour";
constexpr const char* kPlainTooltip = "plainTooltip";

// Listings run from 04:00 to 03:59 of the next morning, so hour buttons start at 4.
constexpr int kFirstHour = 4;

} // namespace

void frmKelbrin::ConnectViewer() {
    // A choice is a selection (by click, arrow key or code); taking the focus only marks a
    // current row, which chooses nothing.
    connect(m_list2, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_list2->selectedItems().isEmpty()) {
            List2Click();
        }
    });
    connect(m_command14, &QPushButton::clicked, this, [this] { Command14Click(); });
    for (int i = 0; i < kBandButtonCount; ++i) {
        connect(m_command15[i], &QPushButton::clicked, this, [this, i] { Command15Click(i); });
    }
    for (int i = 0; i < kDayButtonCount; ++i) {
        connect(m_command5[i], &QPushButton::clicked, this, [this, i] { Command5Click(i); });
    }
    for (int k = 0; k < kHourButtonCount; ++k) {
        connect(m_command6[k], &QPushButton::clicked, this, [this, k] { Command6Click(k); });
    }
}

void frmKelbrin::ViewerSetUp() {
    SetHtmlViewStore(m_context.folder, IsResultsPageName);
    // The listing at its hour is what the user waits for; the upper pane's copy of its top comes
    // right after.
    m_webBrowser2->FollowLoadsOf(m_webBrowser1);
    // A missing listing's page names the listing and the service; read when it is shown, so a
    // changed service address counts at once. Nothing once this window is gone.
    SetHtmlViewMissingPageContext([window = QPointer<frmKelbrin>(this)] {
        if (!window) {
            return MissingPageContext{};
        }
        return MissingPageContext{window->m_context.folder, ListingBase(window->m_ini),
                                  window->m_context.clock->Now().date()};
    });
    const QSignalBlocker quiet(m_list2);
    m_list2->clear();
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        m_list2->addItem(RegionNames(region));
    }
    for (int k = 0; k < kHourButtonCount; ++k) {
        SetFittingText(m_command6[k], QString::number((k + kFirstHour) % 24), kSystemFont);
    }
    MarkBand();
    // Dated and checked from the start, also while no region is chosen: an undated day button
    // would open a file of no date.
    RefreshDayButtons(Today());
}

// The band shown is the pressed band button; a disabled one would read as "not available".
void frmKelbrin::MarkBand() {
    for (int i = 0; i < kBandButtonCount; ++i) {
        m_command15[static_cast<std::size_t>(i)]->setChecked(i == m_state.BandNo);
    }
}

void frmKelbrin::ShowRegionLabels() {
    SetFittingText(m_label1, QString::number(m_state.RegionNo),
                   FindControlDesign("Label1")->fontPoints);
    SetFittingText(m_label2, RegionNames(m_state.RegionNo),
                   FindControlDesign("Label2")->fontPoints);
}

void frmKelbrin::RefreshDayButtons(QDate base) {
    m_viewer.dayButtonsBase = base;
    for (int i = 0; i < kDayButtonCount; ++i) {
        const QDate day = base.addDays(i - 1);
        QPushButton* button = m_command5[i];
        button->setEnabled(true);
        SetFittingText(button,
                       TwoDigits(day.month()) + QLatin1Char('/') + TwoDigits(day.day()) +
                           WeekdayNames(WeekdayNumber(day)),
                       kSystemFont);
        const QString path =
            ListingPath(m_context.folder, ListingFileName(m_state.BandNo, m_state.RegionNo, day));
        if (IsRegularFile(path) == 0) {
            button->setEnabled(false);
        }
        m_viewer.dayYears[i] = static_cast<std::int16_t>(day.year());
    }
}

void frmKelbrin::ShowListing(const QString& fileName, const QString& hourText) {
    MarkChangedHours(fileName);
    const QString path = ListingPath(m_context.folder, fileName);
    m_webBrowser1->Navigate(path + QStringLiteral("#L") + hourText);
    m_webBrowser2->Navigate(path);
    m_text1->setText(QString());
}

// The hours whose programmes changed when the harvest last replaced the file shown: red, bold
// and underlined, so the mark reads without colour too and scales with the font at any DPI; the
// bold caption is fitted again.
void frmKelbrin::MarkChangedHours(const QString& fileName) {
    const std::optional<ListingFreshness> record = m_viewer.freshness.Find(fileName);
    const QList<int> changed = record ? record->changedHours : QList<int>{};
    for (int k = 0; k < kHourButtonCount; ++k) {
        QPushButton* button = m_command6[k];
        if (!button->property(kPlainTooltip).isValid()) {
            button->setProperty(kPlainTooltip, button->toolTip());
        }
        const bool mark = changed.contains(FullText(button).toInt());
        if (button->property(kChangedHour).toBool() == mark) {
            continue;
        }
        button->setProperty(kChangedHour, mark);
        QFont font;
        if (mark) {
            font = button->font();
            font.setBold(true);
            font.setUnderline(true);
        }
        button->setFont(font); // unmarked: the window's font again
        button->setStyleSheet(mark ? QStringLiteral("QPushButton { color: #c00000; }") : QString());
        const QString plain = button->property(kPlainTooltip).toString();
        button->setToolTip(mark ? plain + QStringLiteral("\n前回の取込みで番組が変わりました")
                                : plain);
        SetFittingText(button, FullText(button), kSystemFont);
    }
}

// The stamp is of the listing the pane shows: after Alt+← that is not the viewer's own file.
void frmKelbrin::ShowFetchStamp(const QString& shownAddress) {
    auto* stamp = m_text1->findChild<FetchStamp*>(QStringLiteral("FetchStamp"));
    if (stamp == nullptr) {
        stamp = new FetchStamp(m_text1);
    }
    const QUrl address(shownAddress);
    const QString file = address.fileName();
    const bool listingShown = shownAddress.contains(QStringLiteral("#L")) &&
                              address.isLocalFile() &&
                              QFileInfo(address.toLocalFile()).absolutePath() ==
                                  QDir(m_context.folder).absoluteFilePath(QStringLiteral("html"));
    const ListingStampText shown =
        listingShown ? ListingStamp(m_context.folder, file, m_context.clock->Now(),
                                    RefreshDayCount(m_ini), m_viewer.freshness.Find(file))
                     : ListingStampText{};
    stamp->Show(shown.text, shown.stale);
}

void frmKelbrin::SyncAddressAndPanes() {
    Yield();
    m_text1->setText(m_webBrowser1->LocationURL());
    m_text1->setCursorPosition(0); // the start of a long address, its host
    Yield();
    const QString shown = m_webBrowser1->LocationURL();
    ShowFetchStamp(shown);
    if (!shown.contains(QStringLiteral("#L"))) {
        m_webBrowser2->setVisible(false);
        PlaceLowerPane();
        return;
    }
    m_webBrowser2->setVisible(true);
    PlaceLowerPane();
    ShowViewedDate();
}

void frmKelbrin::ShowViewedDate() {
    const QDate shown = m_state.HourIndex >= 0 && m_state.HourIndex <= 3
                            ? m_state.ViewDate.addDays(1)
                            : m_state.ViewDate;
    SetFittingText(m_label4, ShortDate(shown), FindControlDesign("Label4")->fontPoints);
    SetFittingText(m_label6,
                   QLatin1Char('(') + WeekdayNames(WeekdayNumber(shown)) + QLatin1Char(')'),
                   FindControlDesign("Label6")->fontPoints);
}

void frmKelbrin::Command14Click() {
    const QDateTime now = m_context.clock->JapanNow();
    const int hour = now.time().hour();
    m_state.ViewDate = hour < kFirstHour ? now.date().addDays(-1) : now.date();
    m_state.HourIndex = static_cast<std::int16_t>(hour);
    m_state.CurrentFile = ListingFileName(m_state.BandNo, m_state.RegionNo, m_state.ViewDate);
    ShowListing(m_state.CurrentFile, QString::number(m_state.HourIndex));
    if (m_state.StartingUp != 1) {
        m_webBrowser1->SetFocus();
        SyncAddressAndPanes();
    }
}

void frmKelbrin::List2Click() {
    // A user stepping through the regions with the arrow keys keeps the list's focus.
    const bool listHadFocus = m_list2->hasFocus();
    m_state.RegionNo =
        static_cast<RegionNumber>(m_list2->row(m_list2->selectedItems().front()) + 1);
    ShowRegionLabels();
    RefreshDayButtons(Today());
    Command14Click();
    if (listHadFocus) {
        m_list2->setFocus(Qt::OtherFocusReason);
    }
    SyncAddressAndPanes();
}

void frmKelbrin::Command15Click(int index) {
    m_state.BandNo = static_cast<BandNumber>(index);
    MarkBand();
    // Same region and date, other band; a page that is no listing gives way to the day in view.
    const std::optional<ListingNameParts> shown = ParseListingName(m_state.CurrentFile);
    m_state.CurrentFile = shown
                              ? ListingFileName(m_state.BandNo, shown->region, shown->date)
                              : ListingFileName(m_state.BandNo, m_state.RegionNo, m_state.ViewDate);
    ShowListing(m_state.CurrentFile, QString::number(m_state.HourIndex));
    m_webBrowser1->SetFocus();
    RefreshDayButtons(Today());
    SyncAddressAndPanes();
}

void frmKelbrin::Command5Click(int index) {
    const QString monthDay = FullText(m_command5[index]).left(5);
    m_state.ViewDate =
        QDate::fromString(QString::number(m_viewer.dayYears[index]) + QLatin1Char('/') + monthDay,
                          QStringLiteral("yyyy/MM/dd"));
    m_state.CurrentFile = ListingFileName(m_state.BandNo, m_state.RegionNo, m_state.ViewDate);
    ShowListing(m_state.CurrentFile, QString::number(m_state.HourIndex));
    m_webBrowser1->SetFocus();
    SyncAddressAndPanes();
}

void frmKelbrin::Command6Click(int index) {
    m_state.HourIndex = static_cast<std::int16_t>(FullText(m_command6[index]).toInt());
    ShowListing(m_state.CurrentFile, QString::number(m_state.HourIndex));
    m_webBrowser1->SetFocus();
    SyncAddressAndPanes();
}

// The day button of the day before or after the one shown; none when that day has no button or
// no listing.
QPushButton* frmKelbrin::DayButtonBeside(int step) const {
    const qint64 index = m_viewer.dayButtonsBase.daysTo(m_state.ViewDate.addDays(step)) + 1;
    if (index < 0 || index >= kDayButtonCount) {
        return nullptr;
    }
    QPushButton* button = m_command5[static_cast<std::size_t>(index)];
    return button->isEnabled() ? button : nullptr;
}

void frmKelbrin::StepDay(int step) {
    if (QPushButton* button = DayButtonBeside(step)) {
        button->click();
    }
}

// Hours run in the buttons' order, 4 .. 23, 0 .. 3; past either end the next or previous
// broadcast day opens at its first or last hour.
void frmKelbrin::StepHour(int step) {
    const int position = (m_state.HourIndex - kFirstHour + 24) % 24 + step;
    if (position >= 0 && position < kHourButtonCount) {
        m_command6[static_cast<std::size_t>(position)]->click();
        return;
    }
    QPushButton* day = DayButtonBeside(step);
    if (day == nullptr || !m_command6[0]->isEnabled()) {
        return;
    }
    m_state.HourIndex = static_cast<std::int16_t>(step > 0 ? kFirstHour : (kFirstHour + 23) % 24);
    day->click();
}
