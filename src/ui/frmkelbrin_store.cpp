#include "platform/gui/html_view.h"
#include "store/modsfolder.h"
#include "store/store_export.h"
#include "store/store_import.h"
#include "ui/frmkelbrin.h"

#include <QCoreApplication>
#include <QLabel>

// Export and import: the store does the work; the window locks itself, shows the progress and
// returns to now afterwards.

void frmKelbrin::Command7Click() {
    BeginStoreTransfer();
    modSFolder picker(m_folders, m_prompter);
    const TransferMode mode = ReadTransferMode(m_ini);
    ExportStore({m_context.folder, picker, m_prompter, this,
                 [this](qsizetype done, qsizetype total) { ShowTransferProgress(done, total); }},
                mode, mode == TransferMode::Plain ? m_state.savedir : m_state.savelzhdir);
    EndStoreTransfer();
}

void frmKelbrin::Command8Click() {
    BeginStoreTransfer();
    modSFolder picker(m_folders, m_prompter);
    const TransferMode mode = ReadTransferMode(m_ini);
    ImportStore({m_context.folder, picker, m_prompter, this,
                 [this](qsizetype done, qsizetype total) { ShowTransferProgress(done, total); }},
                mode, mode == TransferMode::Plain ? m_state.loaddir : m_state.loadlzhdir, [this] {
                    // The imported days show before the message does.
                    RefreshDayButtons(Today());
                    Command14Click();
                });
    EndStoreTransfer();
}

void frmKelbrin::BeginStoreTransfer() {
    m_webBrowser1->SetFocus();
    DisableControls();
}

// Every ending, a cancel and a refusal included, comes back here.
void frmKelbrin::EndStoreTransfer() {
    m_label3->setVisible(false);
    m_label3->setText(QString());
    EnableControls();
    Command14Click();
    SyncAddressAndPanes();
}

void frmKelbrin::ShowTransferProgress(qsizetype done, qsizetype total) {
    m_label3->setText(QString::number(done) + QStringLiteral(" / ") + QString::number(total));
    m_label3->setVisible(true);
    m_label3->raise();
    // Paint, but run no click: the lock does not cover what a click on the panes could start.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
