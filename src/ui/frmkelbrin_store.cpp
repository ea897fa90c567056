#include "platform/gui/html_view.h"
#include "store/modsfolder.h"
#include "store/store_export.h"
#include "store/store_import.h"
#include "ui/frmkelbrin.h"

#include <QLabel>

// Export and import: the store does the work on a thread of its own while the window stays
// locked and keeps painting; the window shows the progress and returns to now afterwards.

void frmKelbrin::Command7Click() {
    BeginStoreTransfer();
    modSFolder picker(m_folders, m_prompter);
    const TransferMode mode = ReadTransferMode(m_ini);
    ExportStore(m_transfer.Services(m_context.folder, picker, m_prompter, this), mode,
                mode == TransferMode::Plain ? m_state.savedir : m_state.savelzhdir);
    EndStoreTransfer();
}

void frmKelbrin::Command8Click() {
    // The last harvest's note counted listings an import may replace.
    m_indexKeeper.ClearNote();
    BeginStoreTransfer();
    modSFolder picker(m_folders, m_prompter);
    const TransferMode mode = ReadTransferMode(m_ini);
    ImportStore(m_transfer.Services(m_context.folder, picker, m_prompter, this), mode,
                mode == TransferMode::Plain ? m_state.loaddir : m_state.loadlzhdir, [this] {
                    // The imported days show before the message does.
                    RefreshDayButtons(Today());
                    Command14Click();
                });
    EndStoreTransfer();
}

void frmKelbrin::BeginStoreTransfer() {
    m_webBrowser1->SetFocus();
    DisableControls();
    m_transfer.Begin();
}

// Every ending, a cancel and a refusal included, comes back here.
void frmKelbrin::EndStoreTransfer() {
    const bool closeNow = m_transfer.End();
    m_label3->setVisible(false);
    m_label3->setText(QString());
    // What an import brought in is taken into the index.
    m_indexKeeper.CatchUp();
    EnableControls();
    Command14Click();
    SyncAddressAndPanes();
    if (closeNow) {
        close();
    }
}

void frmKelbrin::ShowTransferProgress(qsizetype done, qsizetype total, const QString& what) {
    const QString count = QString::number(done) + QStringLiteral(" / ") + QString::number(total);
    ShowStatusArea(what.isEmpty() ? count : what + u' ' + count);
    m_label3->setVisible(true);
    m_label3->raise();
}
