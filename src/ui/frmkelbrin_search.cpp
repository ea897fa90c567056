#include "core/atomic_file.h"
#include "index/results_page.h"
#include "index/watch_words.h"
#include "platform/gui/html_view.h"
#include "platform/message_prompter.h"
#include "ui/frmkelbrin.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QUrl>

// Label3 is the window's status area. A harvest or a transfer shows its progress there while it
// runs; otherwise the index's catch-up counts its files while it lasts, and the last harvest's
// note (what it changed, the watch words' new hits) stands until a harvest or an import.
void frmKelbrin::ShowIndexNote() {
    if (m_harvest.IsRunning() || m_transfer.IsRunning()) {
        return;
    }
    const QString note = m_indexKeeper.Note();
    ShowStatusArea(note);
    m_label3->setVisible(!note.isEmpty());
    if (!note.isEmpty()) {
        m_label3->raise();
    }
}

void frmKelbrin::SearchFromAddressBox() {
    Search(m_text1->text(), m_state.RegionNo);
}

void frmKelbrin::Search(const QString& text, RegionNumber region, bool focusPane) {
    if (const std::optional<QByteArray> page =
            m_indexKeeper.SearchPage(text, region, m_state.RegionNo, m_context.clock->Now())) {
        ShowResultsPage(*page, ResultsPageTarget::New, text.simplified(), focusPane);
    }
}

void frmKelbrin::ShowNewHits() {
    if (m_harvest.IsRunning() || m_transfer.IsRunning()) {
        return;
    }
    ShowResultsPage(m_indexKeeper.NewHitsPage(m_harvest.Written(), m_harvest.HasRun()),
                    ResultsPageTarget::New, QString());
}

// The results page in the lower pane, when it is one.
std::optional<QString> frmKelbrin::ResultsPageShown() const {
    const QUrl shown(m_webBrowser1->LocationURL());
    if (!shown.isLocalFile() || !IsResultsPageName(shown.fileName())) {
        return std::nullopt;
    }
    const QString path = shown.toLocalFile();
    if (QFileInfo(path).dir() != QDir(m_context.folder)) {
        return std::nullopt;
    }
    return path;
}

void frmKelbrin::ShowResultsPage(const QByteArray& page, ResultsPageTarget target,
                                 const QString& boxText, bool focusPane) {
    QString reason;
    std::optional<QString> path;
    const std::optional<QString> shown =
        target == ResultsPageTarget::InPlace ? ResultsPageShown() : std::nullopt;
    if (shown) {
        // The same page again, so back and forward keep one entry for it.
        if (WriteFileAtomically(*shown, page, LinkHandling::ReplaceLink, &reason)) {
            path = shown;
        }
    } else {
        path = WriteNewResultsPage(m_context.folder, page, &reason);
    }
    if (!path) {
        m_prompter.Ok(QStringLiteral("検索結果を書き込めません: ") + reason);
        return;
    }
    m_webBrowser1->Navigate2(*path);
    if (focusPane) {
        m_webBrowser1->SetFocus();
    }
    m_label4->setText(QString());
    m_label6->setText(QString());
    SyncAddressAndPanes();
    if (!boxText.isEmpty()) {
        m_text1->setText(boxText);
    }
}

// Only the links of a results page are taken over; any other page's links are its own.
bool frmKelbrin::TakeOverResultsLink(const QUrl& url) {
    if (!ResultsPageShown() || !ParseResultsLink(url)) {
        return false;
    }
    // The engine is in the middle of its notice: the new navigation starts from the event loop.
    QMetaObject::invokeMethod(
        this, [this, url] { FollowResultsLink(url); }, Qt::QueuedConnection);
    return true;
}

void frmKelbrin::FollowResultsLink(const QUrl& url) {
    const std::optional<ResultsLink> link = ParseResultsLink(url);
    if (!link || m_harvest.IsRunning() || m_transfer.IsRunning()) {
        return;
    }
    if (const auto* hit = std::get_if<OpenHit>(&*link)) {
        OpenListingAtHour(hit->file, hit->hour);
    } else if (const auto* again = std::get_if<SearchAgain>(&*link)) {
        Search(again->query, again->region);
    } else if (const auto* watch = std::get_if<WatchLink>(&*link)) {
        if (!AddWatchWord(m_ini, watch->query)) {
            m_prompter.Ok(QStringLiteral("見張り語を登録できませんでした（") +
                          QString::number(kMaxWatchWords) + QStringLiteral("個までです）"));
        }
        if (const std::optional<QByteArray> page = m_indexKeeper.SearchPage(
                watch->query, watch->region, m_state.RegionNo, m_context.clock->Now())) {
            ShowResultsPage(*page, ResultsPageTarget::InPlace, watch->query);
        }
    } else if (const auto* unwatch = std::get_if<UnwatchLink>(&*link)) {
        (void)RemoveWatchWord(m_ini, unwatch->query);
        if (unwatch->fromNewHits) {
            ShowResultsPage(m_indexKeeper.NewHitsPage(m_harvest.Written(), m_harvest.HasRun()),
                            ResultsPageTarget::InPlace, QString());
        } else if (const std::optional<QByteArray> page = m_indexKeeper.SearchPage(
                       unwatch->query, unwatch->region, m_state.RegionNo, m_context.clock->Now())) {
            ShowResultsPage(*page, ResultsPageTarget::InPlace, unwatch->query);
        }
    } else {
        ShowNewHits();
    }
}

// The state an hour button leaves: region, band, day, hour and file of the hit, both panes on it.
void frmKelbrin::OpenListingAtHour(const QString& fileName, int hour) {
    const std::optional<ListingNameParts> parts = ParseListingName(fileName);
    if (!parts) {
        return;
    }
    if (parts->region != m_state.RegionNo) {
        m_state.RegionNo = parts->region;
        // The region list follows without its click, which would go to now.
        const QSignalBlocker quiet(m_list2);
        m_list2->setCurrentRow(parts->region - 1);
        ShowRegionLabels();
    }
    m_state.BandNo = parts->band;
    MarkBand();
    m_state.ViewDate = parts->date;
    m_state.HourIndex = static_cast<std::int16_t>(hour);
    m_state.CurrentFile = fileName;
    RefreshDayButtons(Today());
    ShowListing(m_state.CurrentFile, QString::number(m_state.HourIndex));
    m_webBrowser1->SetFocus();
    SyncAddressAndPanes();
}
