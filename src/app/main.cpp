#include "core/clock.h"
#include "core/program_context.h"
#include "platform/archiver.h"
#include "platform/gui/folder_dialog.h"
#include "platform/gui/html_view.h"
#include "platform/gui/japanese_texts.h"
#include "platform/gui/message_boxes.h"
#include "platform/http_client.h"
#include "platform/instance_lock.h"
#include "ui/dialog_runner.h"
#include "ui/frmkelbrin.h"

#include <QApplication>
#include <QEventLoop>

int main(int argc, char** argv) {
    PrepareHtmlViewEnvironment();
    QApplication app(argc, argv);
    InstallJapaneseTexts();
    QApplication::setApplicationName(QStringLiteral("dravolin"));

    SystemClock systemClock;
    const ProgramContext context{ResolveProgramFolder(QCoreApplication::applicationDirPath()),
                                 &systemClock};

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
    window.Load();
    window.ShowInStoredState();
    return app.exec();
}
