#include "core/clock.h"
#include "core/program_context.h"
#include "platform/archiver.h"
#include "platform/gui/folder_dialog.h"
#include "platform/gui/html_view.h"
#include "platform/gui/japanese_texts.h"
#include "platform/gui/message_boxes.h"
#include "platform/http_client.h"
#include "platform/instance_lock.h"
#include "platform/stop_signals.h"
#include "ui/dialog_runner.h"
#include "ui/frmkelbrin.h"

#include <QApplication>
#include <QEventLoop>
#include <QSessionManager>

int main(int argc, char** argv) {
    PrepareHtmlViewEnvironment();
    QApplication app(argc, argv);
    InstallJapaneseTexts();
    QApplication::setApplicationName(QStringLiteral("dravolin"));

    SystemClock systemClock;
    const ProgramContext context{ResolveProgramFolder(QCoreApplication::applicationDirPath()),
                                 &systemClock};

    // From here on a stop signal waits in a pipe until the window can take it as a close.
    StopSignals stopSignals;
    QtMessagePrompter prompter;
    InstanceLock lock(context.folder, InstanceLock::Role::Window);
    if (!MayRunWindow(lock, prompter)) {
        return 0;
    }

    http::CurlClient http;
    // Repaint while a transfer runs, but run no click: the lock is not what guards a transfer.
    http.SetIdleCallback(
        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });

    ExecDialogRunner dialogs;
    const BuiltInArchiverAvailability archiver;
    QtFolderDialog folders;
    frmKelbrin window(context, {prompter, http, dialogs, archiver, folders});
    prompter.SetParent(&window);
    // SIGTERM, SIGINT, SIGHUP and the end of the session close the window as its close box does:
    // a harvest is stopped, the remembered state written. One that comes while the window is
    // still starting closes it once it stands.
    bool closeOnceShown = false;
    const auto closeWindow = [&window, &closeOnceShown] {
        if (window.isVisible()) {
            window.close();
        } else {
            closeOnceShown = true;
        }
    };
    QObject::connect(&stopSignals, &StopSignals::Received, &window, closeWindow);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&closeWindow](QSessionManager&) { closeWindow(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, closeWindow);
    window.Load();
    window.ShowInStoredState();
    if (closeOnceShown) {
        window.close();
        return 0;
    }
    return app.exec();
}
