#include "core/atomic_file.h"
#include "core/settings_table.h"
#include "harvest/export_sequence.h"
#include "harvest/region_harvest.h"
#include "index/guide_export.h"
#include "index/results_page.h"
#include "index/watch_words.h"
#include "platform/gui/html_view.h"
#include "platform/gui/save_file_dialog.h"
#include "platform/message_prompter.h"
#include "ui/frmkelbrin.h"
#include "ui/off_thread.h"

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
    // A harvest's note is the harvest button's tooltip: in Label3 it would lie over the panes.
    const QString note = m_indexKeeper.CatchUpNote();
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
    } else if (const auto* save = std::get_if<SaveCalendar>(&*link)) {
        SaveResultsCalendar(save->query, save->region);
    } else if (const auto* follow = std::get_if<FollowInCalendar>(&*link)) {
        FollowWatchWordInCalendar(follow->query, follow->region);
    } else {
        ShowNewHits();
    }
}

std::optional<QString> frmKelbrin::AskCalendarFile(const QString& suggestedName) {
    QString folder = ReadSettingText(m_ini, Setting::ExportSaveDir);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::homePath();
    }
    // A query's text names the file: no separator or control character of it reaches the path.
    QString name;
    for (const QChar c : suggestedName) {
        name.append(c == QLatin1Char('/') || c == QLatin1Char('\\') ||
                            c.category() == QChar::Other_Control
                        ? QLatin1Char('_')
                        : c);
    }
    const SaveFileAnswer answer = m_saves.Choose({QStringLiteral("カレンダーに保存"), this, folder,
                                                  name.trimmed() + QStringLiteral(".ics"),
                                                  QStringLiteral("iCalendar (*.ics)")});
    if (answer.path.isEmpty()) {
        return std::nullopt;
    }
    WriteSetting(m_ini, Setting::ExportSaveDir, QFileInfo(answer.path).absolutePath());
    return answer.path;
}

void frmKelbrin::SaveResultsCalendar(const QString& query, RegionNumber region) {
    const std::optional<QString> path = AskCalendarFile(query);
    if (!path) {
        return;
    }
    GuideRequest request;
    request.programFolder = m_context.folder;
    request.regions = region == 0 ? StoredRegions(m_context.folder) : QList<RegionNumber>{region};
    request.now = m_context.clock->Now();
    request.from = BroadcastDay(request.now);
    request.format = GuideFormat::Icalendar;
    request.queries = QStringList{query};
    GuideOutcome outcome;
    DisableControls();
    RunOffThread([&] { outcome = WriteGuideFile(request, *path); });
    EnableControls();
    if (outcome.written) {
        m_prompter.Ok(QString::number(outcome.programmes) +
                      QStringLiteral(" 件の番組をカレンダーに保存しました。\n") + *path);
    } else if (!outcome.error.isEmpty()) {
        m_prompter.Ok(*path + QStringLiteral(" に書き込めませんでした。\n理由: ") + outcome.error);
    } else {
        m_prompter.Ok(QStringLiteral("保存できる番組がありません。"));
    }
}

void frmKelbrin::FollowWatchWordInCalendar(const QString& query, RegionNumber region) {
    if (ReadSettingText(m_ini, Setting::ExportWatchIcs).trimmed().isEmpty()) {
        const std::optional<QString> path = AskCalendarFile(QStringLiteral("見張り語"));
        if (!path) {
            return;
        }
        WriteSetting(m_ini, Setting::ExportWatchIcs, *path);
    }
    // Written now, and after every harvest from here on.
    FailureRecord failures;
    DisableControls();
    RunOffThread([&] {
        WriteSettingsGuides(m_context.folder, m_state.RegionNo, m_context.clock->Now(),
                            ChangedHourSequence(m_context.folder), failures,
                            {Setting::ExportWatchIcs});
    });
    EnableControls();
    if (failures.Any()) {
        m_prompter.Ok(FailedWritesMessage(failures));
    }
    if (const std::optional<QByteArray> page =
            m_indexKeeper.SearchPage(query, region, m_state.RegionNo, m_context.clock->Now())) {
        ShowResultsPage(*page, ResultsPageTarget::InPlace, query);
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
