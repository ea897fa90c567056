#pragma once

#include "core/catalogue.h"
#include "core/kelbrin_state.h"
#include "core/modaddlistboxno.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "platform/instance_lock.h"
#include "ui/harvest_run.h"
#include "ui/index_keeper.h"
#include "ui/kelbrin_layout.h"
#include "ui/raise_gate.h"
#include "ui/resize_rule_state.h"
#include "ui/start_up_purge.h"
#include "ui/transfer_run.h"
#include "ui/twips.h"
#include "ui/viewer_cache.h"
#include "ui/window_memory_keeper.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ArchiverAvailability;
class DialogRunner;
class FolderDialog;
class SaveFileDialog;
class HtmlView;
class InstanceConnection;
class MessagePrompter;
class modSFolder;
class QLabel;
class QListWidget;
class QLineEdit;
class QPushButton;
class QUrl;
namespace http {
class Client;
}

// The outside world the window works through: built once in main(), outliving the window.
struct KelbrinServices {
    MessagePrompter& prompter;
    http::Client& http;
    DialogRunner& dialogs;
    const ArchiverAvailability& archiver;
    FolderDialog& folders;
    // Where a results page is saved as a calendar.
    SaveFileDialog& saves;
};

// What a new process does about another user of the same program folder.
enum class InstanceVerdict { Run, EndSilently, EndAfterHarvestMessage };
InstanceVerdict InstanceVerdictFor(InstanceLock::Result result);
// Takes the lock; shows the message when a harvest holds it. True when this copy may run.
bool MayRunWindow(InstanceLock& lock, MessagePrompter& prompter);
inline constexpr std::string_view kHarvestRunningMessage =
    "取込みが実行中です。終了してから起動してください。";

// The main window: the listing viewer, the harvest button, the browsing panel and the dialogs'
// buttons. One per process; it owns the long-lived state. Its roles live in one file each:
//   kelbrin_layout.cpp      the control table: every control's place, caption and font
//   frmkelbrin.cpp          controls, layout and the resize rule, window events
//   frmkelbrin_startup.cpp  start-up, activation and shut-down
//   window_memory_keeper.cpp  the remembered place, size, state and favourites' names
//   start_up_purge.cpp      the start-up purge, in slices once the first listing shows
//   frmkelbrin_viewer.cpp   day, hour, band and region choice; the two panes
//   frmkelbrin_panel.cpp    the browsing panel and the dialogs' buttons
//   frmkelbrin_store.cpp    the export and import buttons
//   transfer_run.cpp        an export or import under way: its worker, its figures, a close
//                           asked meanwhile
//   frmkelbrin_search.cpp   the address box's search, the results page and its links
//   index_keeper.cpp        the index: the window's connection, the catch-up, what a harvest
//                           writes, the watch words' note
//   off_thread.cpp          work off the window's thread, progress coalesced back
//   frmkelbrin_harvest.cpp  the harvest button
//   harvest_run.cpp         a harvest under way: its pages in all, what it wrote, the harvest
//                           tools that hear it, a close asked meanwhile
//   frmkelbrin_later_start.cpp  later starts on the same folder: raise, a handed-over harvest
//   raise_gate.h            one raise however many later starts ask at once
//   frmkelbrin_lock.cpp     the control lock
class frmKelbrin final : public QWidget {
    Q_OBJECT
public:
    frmKelbrin(const ProgramContext& context, const KelbrinServices& services,
               QWidget* parent = nullptr);
    ~frmKelbrin() override;

    // Start-up: restores the remembered state and prepares the controls; before the first show.
    void Load();
    // Places the window (stored position, else centred) and shows it in the stored state.
    void ShowInStoredState();
    // Back to the current hour of the band shown, or ask for a region. Runs at the first showing
    // and after each of the program's dialogs closes.
    void Activate();
    // A stop signal or the session's end while a box or dialog of the program waits: a harvest is
    // asked to stop and the remembered state is written now, as a close would write it; the
    // caller then leaves every event loop.
    void WriteStateForEnding();

    // Viewer.
    void ShowRegionLabels();
    void RefreshDayButtons(QDate base);
    void ShowListing(const QString& fileName, const QString& hourText);
    void MarkChangedHours(const QString& fileName);
    void ShowFetchStamp(const QString& shownAddress);
    void SyncAddressAndPanes();
    void ShowViewedDate();

    // Lock.
    void DisableControls();
    void EnableControls();

    // Search (frmkelbrin_search.cpp): the words typed, in one region or every region (0); the
    // results page shows in the lower pane.
    void Search(const QString& text, RegionNumber region, bool focusPane = true);
    // Where a hit leads: that listing at that hour, in the state an hour button leaves.
    void OpenListingAtHour(const QString& fileName, int hour);
    // The hits of the watch words in what the last harvest wrote.
    void ShowNewHits();

    // A later start on the same program folder: a second window's "raise" brings this one to
    // the front; a harvest tool's "harvest" is run as the harvest button would run it (or the
    // running harvest is followed to its end), its status lines and summary sent back.
    void AnswerLaterStart(InstanceConnection* connection, const QJsonObject& message);
    // How often later starts' asks have raised the window.
    int Raises() const { return m_raiseGate.Raises(); }
    // A favourite's name is its button's tooltip, shown as plain text whatever it holds.
    void SetFavouriteName(int slot, const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void ApplyResizeRuleToNewFrame();
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Key preview: the window sees every key before the control that has the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Click handlers, reached through their controls only.
    void List2Click();
    void Command14Click();
    void Command15Click(int index);
    void Command5Click(int index);
    void Command6Click(int index);
    void Command1Click(); // harvest button: start or stop by its caption
    void Command12Click();
    void Command18Click();
    void Command3Click();
    void Command7Click();           // export
    void Command8Click();           // import
    void Command13Click(int index); // back, forward, the listing folder, the typed address
    void Command20Click(int index); // home, refresh, forecast, weekly forecast
    void Command19Click();          // register mode on or off, held in its caption
    void Command24Click(int index); // open or register a favourite
    void Text1LostFocus();
    void Text1Enter();
    // Enter in the address box with text that is no address (see AddressKindOf): nothing opens.
    void AddressBoxOtherText(const QString& text);
    void ConnectKeys();
    void KeyAction(WindowKey action);
    void StepDay(int step);
    void StepHour(int step);
    QPushButton* DayButtonBeside(int step) const;
    void FormKeyPress(QChar key);
    QString ListingFolderAddress() const; // program folder + "/html/"

    void CreateControls();
    void ConnectViewer();
    void ConnectBrowsingPanel();
    void ApplyResizeRule();
    void PlaceLowerPane();
    void SetLocked(bool enabled, bool includeDayButtons);
    void Yield();

    void ReturnFromDialog(RegionNumber regionBefore);
    void ViewFirstHarvestRegion();
    void ViewerSetUp();
    void MarkBand();
    void ReadRememberedState();
    void CreateStorageFolders();
    void WriteRememberedState();
    QPoint CentredPosition() const;

    void StartHarvest();
    void StopHarvest();
    void HarvestEnding();
    void ShowStatus(const QString& text);
    void ShowProgress(RegionNumber region, std::uint64_t visited);
    // Label3's text in its design font, a step smaller where that would cut it.
    void ShowStatusArea(const QString& text);
    void TakeHarvest(InstanceConnection* connection);

    void BeginStoreTransfer();
    void EndStoreTransfer();
    void ShowTransferProgress(qsizetype done, qsizetype total, const QString& what);

    void SearchFromAddressBox();
    void ShowIndexNote();
    bool TakeOverResultsLink(const QUrl& url);
    void FollowResultsLink(const QUrl& url);
    // The results page's calendars: its programmes saved once, or a watch word followed.
    void SaveResultsCalendar(const QString& query, RegionNumber region);
    void FollowWatchWordInCalendar(const QString& query, RegionNumber region);
    std::optional<QString> AskCalendarFile(const QString& suggestedName);
    // A new search opens a page of its own; saving or removing a watch word rewrites the page
    // shown.
    enum class ResultsPageTarget { New, InPlace };
    void ShowResultsPage(const QByteArray& page, ResultsPageTarget target, const QString& boxText,
                         bool focusPane = true);
    std::optional<QString> ResultsPageShown() const;

    QDate Today() const;
    int WindowStateNumber() const;

    ProgramContext m_context;
    modIniFile m_ini;
    MessagePrompter& m_prompter;
    http::Client& m_http;
    DialogRunner& m_dialogs;
    const ArchiverAvailability& m_archiver;
    FolderDialog& m_folders;
    SaveFileDialog& m_saves;

    KelbrinState m_state;
    ViewerCache m_viewer{m_context.folder};
    WindowMemoryKeeper m_memory;

    QListWidget* m_list2 = nullptr;
    QLabel* m_label1 = nullptr;
    QLabel* m_label2 = nullptr;
    QLabel* m_label3 = nullptr;
    QLabel* m_label4 = nullptr;
    QLabel* m_label5 = nullptr;
    QLabel* m_label6 = nullptr;
    QLineEdit* m_text1 = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command12 = nullptr;
    QPushButton* m_command14 = nullptr;
    QPushButton* m_command18 = nullptr;
    QPushButton* m_command19 = nullptr;
    std::array<QPushButton*, 4> m_command13{};
    std::array<QPushButton*, 4> m_command20{};
    std::array<QPushButton*, kDayButtonCount> m_command5{};
    std::array<QPushButton*, kHourButtonCount> m_command6{};
    std::array<QPushButton*, kBandButtonCount> m_command15{};
    std::array<QPushButton*, kFavouriteButtonCount> m_command24{};
    HtmlView* m_webBrowser1 = nullptr; // lower pane
    HtmlView* m_webBrowser2 = nullptr; // upper pane

    ResizeRuleState m_resizeRule;
    bool m_activatedOnce = false;
    TransferRun m_transfer;
    RaiseGate m_raiseGate;
    HarvestRun m_harvest;

    StartUpPurge m_purge;
    // Last, so that its catch-up stops (waiting for the step in hand) before any other member goes.
    IndexKeeper m_indexKeeper;
};
