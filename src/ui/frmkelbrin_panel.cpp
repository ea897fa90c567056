#include "platform/gui/html_view.h"
#include "ui/dialog_runner.h"
#include "ui/frmkelbrin.h"
#include "ui/frmkillhtmlfile.h"
#include "ui/frmselect.h"
#include "ui/frmset.h"

#include <QPushButton>

// The browsing panel's buttons. Back, forward, the folder view, the address box, home, refresh,
// the weather pages, the favourites and register mode, the deletion dialog and export/import
// have their captions and places already; their handlers are connected here as they arrive.
void frmKelbrin::ConnectBrowsingPanel() {
    connect(m_command12, &QPushButton::clicked, this, [this] { Command12Click(); });
    connect(m_command18, &QPushButton::clicked, this, [this] { Command18Click(); });
    connect(findChild<QPushButton*>(QStringLiteral("Command3")), &QPushButton::clicked, this,
            [this] { Command3Click(); });
    connect(findChild<QPushButton*>(QStringLiteral("Command7")), &QPushButton::clicked, this,
            [this] { Command7Click(); });
    connect(findChild<QPushButton*>(QStringLiteral("Command8")), &QPushButton::clicked, this,
            [this] { Command8Click(); });
}

void frmKelbrin::Command12Click() {
    m_webBrowser1->SetFocus();
    {
        frmSelect dialog(m_ini, this);
        m_dialogs.Run(dialog);
    }
    Activate();
    SyncAddressAndPanes();
}

void frmKelbrin::Command18Click() {
    {
        frmSet dialog(m_ini, m_prompter, m_archiver, this);
        m_dialogs.Run(dialog);
    }
    Activate();
    SyncAddressAndPanes();
}

void frmKelbrin::Command3Click() {
    {
        frmKillHtmlFile dialog(m_context, m_prompter, this);
        m_dialogs.Run(dialog);
    }
    Activate();
    SyncAddressAndPanes();
}
