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
#include <QDir>
#include <QEventLoop>
#include <QSessionManager>

namespace {

// Once the program is ending behind a modal box or dialog, no further one is shown: each
// answers at once as a cancel would.
class EndingPrompter final : public MessagePrompter {
public:
    EndingPrompter(MessagePrompter& shown, const bool& ending) : m_shown(shown), m_ending(ending) {}
    void Ok(const QString& text) override {
        if (!m_ending) {
            m_shown.Ok(text);
        }
    }
    bool YesNo(const QString& text) override { return !m_ending && m_shown.YesNo(text); }
    void Critical(const QString& text) override {
        if (!m_ending) {
            m_shown.Critical(text);
        }
    }

private:
    MessagePrompter& m_shown;
    const bool& m_ending;
};

class EndingDialogRunner final : public DialogRunner {
public:
    EndingDialogRunner(DialogRunner& shown, const bool& ending)
        : m_shown(shown), m_ending(ending) {}
    int Run(QDialog& dialog) override {
        return m_ending ? static_cast<int>(QDialog::Rejected) : m_shown.Run(dialog);
    }

private:
    DialogRunner& m_shown;
    const bool& m_ending;
};

class EndingFolderDialog final : public FolderDialog {
public:
    EndingFolderDialog(FolderDialog& shown, const bool& ending)
        : m_shown(shown), m_ending(ending) {}
    FolderAnswer Choose(const FolderRequest& request) override {
        return m_ending ? FolderAnswer{} : m_shown.Choose(request);
    }

private:
    FolderDialog& m_shown;
    const bool& m_ending;
};

} // namespace

int main(int argc, char** argv) {
    PrepareHtmlViewEnvironment();
    QApplication app(argc, argv);
    InstallJapaneseTexts();
    QApplication::setApplicationName(QStringLiteral("dravolin"));

    SystemClock systemClock;
    const ProgramContext context{ResolveProgramFolder(QCoreApplication::applicationDirPath()),
                                 &systemClock};
    QDir().mkpath(context.folder);

    // From here on a stop signal waits in a pipe until the window can take it as a close.
    StopSignals stopSignals;
    bool ending = false;
    QtMessagePrompter shownPrompter;
    EndingPrompter prompter(shownPrompter, ending);
    InstanceLock lock(context.folder, InstanceLock::Role::Window);
    if (!MayRunWindow(lock, prompter)) {
        return 0;
    }

    http::CurlClient http;
    // Repaint while a transfer runs, but run no click: the lock is not what guards a transfer.
    http.SetIdleCallback(
        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });

    ExecDialogRunner shownDialogs;
    EndingDialogRunner dialogs(shownDialogs, ending);
    const BuiltInArchiverAvailability archiver;
    QtFolderDialog shownFolders;
    EndingFolderDialog folders(shownFolders, ending);
    frmKelbrin window(context, {prompter, http, dialogs, archiver, folders});
    shownPrompter.SetParent(&window);
    // SIGTERM, SIGINT, SIGHUP and the end of the session close the window as its close box does:
    // a harvest is stopped, the remembered state written. One that comes while the window is
    // still starting closes it once it stands. A modal box or dialog would hold a close back
    // (it runs an event loop of its own): then the state is written at once and every event
    // loop left, the nested ones included, and later ones return at once.
    bool closeOnceShown = false;
    const auto closeWindow = [&window, &closeOnceShown, &ending] {
        if (ending) {
            return;
        }
        if (QApplication::activeModalWidget() != nullptr) {
            ending = true;
            window.WriteStateForEnding();
            QCoreApplication::exit(0);
        } else if (window.isVisible()) {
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
    if (ending) {
        // Ended while a start-up dialog waited; the window was never shown.
        return 0;
    }
    window.ShowInStoredState();
    if (closeOnceShown) {
        window.close();
        return 0;
    }
    const int code = app.exec();
    return ending ? 0 : code;
}
