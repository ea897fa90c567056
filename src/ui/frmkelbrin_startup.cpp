#include "core/modsearchfile.h"
#include "core/plain_files.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "core/text.h"
#include "platform/gui/html_view.h"
#include "platform/gui/own_pages.h"
#include "platform/message_prompter.h"
#include "store/listing_files.h"
#include "ui/dialog_runner.h"
#include "ui/frmkelbrin.h"
#include "ui/frmset.h"
#include "ui/twips.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

InstanceVerdict InstanceVerdictFor(InstanceLock::Result result) {
    switch (result) {
    case InstanceLock::Result::HeldByWindow:
        return InstanceVerdict::EndSilently;
    case InstanceLock::Result::HeldByHarvest:
        return InstanceVerdict::EndAfterHarvestMessage;
    case InstanceLock::Result::Acquired:
    case InstanceLock::Result::Failed:
        // A lock that cannot be taken at all (a read-only lock file, say) says nothing about
        // another copy; refusing to start over it would lock the user out.
        break;
    }
    return InstanceVerdict::Run;
}

bool MayRunWindow(InstanceLock& lock, MessagePrompter& prompter) {
    switch (InstanceVerdictFor(lock.TryAcquire())) {
    case InstanceVerdict::Run:
        return true;
    case InstanceVerdict::EndAfterHarvestMessage:
        prompter.Ok(Utf8(kHarvestRunningMessage));
        return false;
    case InstanceVerdict::EndSilently:
        break;
    }
    return false;
}

void frmKelbrin::SetFavouriteName(int slot, const QString& name) {
    m_memory.SetFavouriteName(slot, name);
    // Names come from page titles: a tooltip would render markup in them.
    m_command24.at(slot)->setToolTip(name.isEmpty() ? QString() : Qt::convertFromPlainText(name));
}

namespace {

// The region list shows whole rows only, at any resolution: two where the room down to the day
// buttons holds them (the design height holds two at 96 DPI only), else one.
void FitWholeRows(QListWidget* list, int bottom) {
    const int row = list->sizeHintForRow(0);
    if (row <= 0) {
        return;
    }
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    const int frame = 2 * list->frameWidth();
    const int rows = std::clamp((bottom - list->y() - frame) / row, 1, 2);
    list->resize(list->width(), rows * row + frame);
}

} // namespace

void frmKelbrin::Load() {
    m_state.StartingUp = 1;
    RemoveLeftoverTemporaries(m_context.folder, m_ini.IniFilePath(), m_context.clock->Now());
    if (m_ini.FileState() == IniFileState::Unreadable) {
        m_prompter.Ok(QString::fromUtf8(kUnreadableIniMessage));
    }
    m_state.ViewDate = Today();
    m_state.HourIndex = 0;
    ReadRememberedState();
    if (m_state.RegionNo == 0) {
        // No owner yet: the window is not on the screen, and a dialog owned by it would make the
        // window's native side before its state is set.
        frmSet dialog(m_ini, m_prompter, m_archiver, *m_context.clock);
        m_dialogs.Run(dialog);
    }
    CreateStorageFolders();
    ViewerSetUp();
    FitWholeRows(m_list2, TwipsToPixelsY(FindControlDesign("Command5_0")->place.top));
    m_state.CurrentFile = ListingFileName(m_state.BandNo, m_state.RegionNo, Today());
    if (m_state.RegionNo >= 1 && m_state.RegionNo <= kRegionCount) {
        m_list2->setCurrentRow(m_state.RegionNo - 1);
    }
    // Run once the first listing shows, in slices (it removes only days the viewer does not
    // offer); thousands of deletions would otherwise hold that listing back.
    m_purge.Arm(ReadSwitch(m_ini, Setting::PurgeAtStartUp));
    m_state.StartingUp = 0;
}

void frmKelbrin::ReadRememberedState() {
    WindowMemory memory;
    ::ReadRememberedState(m_ini, m_state, memory);
    if (const std::optional<QSize> stored = m_memory.Take(memory)) {
        resize(stored->expandedTo(minimumSize()));
    }
    m_memory.NormalResized(size());
    for (int slot = 0; slot < kFavouriteCount; ++slot) {
        SetFavouriteName(slot, memory.favouriteNames[slot]);
    }
}

// A folder that cannot be made is not fatal here: the harvest's writes will fail and say so.
void frmKelbrin::CreateStorageFolders() {
    (void)CreateStoreFolders(m_context.folder);
}

void frmKelbrin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ApplyResizeRuleToNewFrame();
    if (!m_activatedOnce && !event->spontaneous()) {
        m_activatedOnce = true;
        // After the window is on the screen, so a message box has a window to stand over.
        // The index then takes in what changed since the last run, once the first listing shows:
        // its reading must not hold that listing back.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Activate();
                OnceTheListingShows(
                    this, [this] { return m_webBrowser1->IsIdle(); },
                    [this] { m_indexKeeper.CatchUp(); });
            },
            Qt::QueuedConnection);
    }
}

void frmKelbrin::Activate() {
    if (m_state.RegionNo != 0) {
        RefreshDayButtons(Today());
        Command14Click();
        Command15Click(m_state.BandNo);
    } else {
        m_label1->setText(QString());
        // Behind the box, and after it, the pane says what to do next.
        m_webBrowser1->Navigate2(FirstRunPagePath(m_context.folder));
        SyncAddressAndPanes();
        m_prompter.Ok(QStringLiteral("初めに放送地域を指定してください"));
        // The box leads to the chooser: the region list, ready for the arrow keys.
        m_list2->setFocus(Qt::OtherFocusReason);
    }
    m_purge.RunOnceTheListingShows([this] { return m_webBrowser1->IsIdle(); });
}

// A dialog closed. The listing in view stays when it is still there and the region is the same:
// a user reading another day or hour keeps the place. Otherwise the viewer goes to now.
void frmKelbrin::ReturnFromDialog(RegionNumber regionBefore) {
    if (m_state.RegionNo != 0 && m_state.RegionNo != regionBefore) {
        return; // the region's choice has already gone to now
    }
    const bool listingStays =
        m_state.RegionNo != 0 &&
        IsRegularFile(ListingPath(m_context.folder, m_state.CurrentFile)) != 0;
    if (!listingStays) {
        Activate();
        return;
    }
    RefreshDayButtons(Today());
    MarkBand();
}

// The first run: the regions just ticked for the harvest hold the one the user will view.
void frmKelbrin::ViewFirstHarvestRegion() {
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        if (ReadRegionChosen(m_ini, region)) {
            m_list2->setCurrentRow(region - 1);
            return;
        }
    }
}

void frmKelbrin::closeEvent(QCloseEvent* event) {
    if (m_harvest.IsRunning()) {
        // The page in hand is finished first; the harvest's own ending closes the window.
        m_state.StopRequested = 1;
        m_harvest.CloseAtEnd();
        event->ignore();
        return;
    }
    if (m_transfer.IsRunning()) {
        // A copy or an archive is not cut short; the transfer's end closes the window.
        m_transfer.CloseAtEnd();
        event->ignore();
        return;
    }
    WriteRememberedState();
    event->accept();
}

void frmKelbrin::WriteStateForEnding() {
    if (m_harvest.IsRunning()) {
        m_state.StopRequested = 1;
    }
    WriteRememberedState();
}

void frmKelbrin::WriteRememberedState() {
    const bool normalNow = isVisible() && windowState() == Qt::WindowNoState;
    ::WriteRememberedState(
        m_ini, m_state,
        m_memory.Memory(m_activatedOnce,
                        normalNow ? std::optional<QRect>(QRect(pos(), size())) : std::nullopt,
                        WindowStateNumber()));
}
