#pragma once

// For the window tests and benchmarks (Widgets and WebEngine, so apart from the Core-only
// helpers): the views set up offscreen, and what the main window is given: a fixed clock, the
// scripted person and the real HTTP client.

#include "platform/gui/html_view.h"
#include "platform/http_client.h"
#include "support/fixed_archiver_availability.h"
#include "support/fixed_clock.h"
#include "support/scripted_dialog_runner.h"
#include "support/scripted_folder_dialog.h"
#include "support/scripted_prompter.h"
#include "support/scripted_save_dialog.h"
#include "ui/frmkelbrin.h"

#include <QDateTime>
#include <QtGlobal>
#include <utility>

// Before the QApplication: offscreen unless the caller chose a platform, and the web engine set
// as the program sets it.
inline void PrepareOffscreenViews() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    PrepareHtmlViewEnvironment();
}

struct WindowServices {
    explicit WindowServices(QDateTime now = QDateTime::currentDateTime()) : clock{std::move(now)} {}
    WindowServices(const WindowServices&) = delete;
    WindowServices& operator=(const WindowServices&) = delete;

    KelbrinServices Services() { return {prompter, http, dialogs, archiver, folders, saves}; }

    FixedClock clock;
    ScriptedPrompter prompter;
    ScriptedDialogRunner dialogs;
    FixedArchiverAvailability archiver;
    ScriptedFolderDialog folders;
    ScriptedSaveDialog saves;
    http::CurlClient http;
};
