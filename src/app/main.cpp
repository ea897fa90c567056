#include "core/clock.h"
#include "core/posix/terminal_charset.h"
#include "core/program_context.h"
#include "core/version_text.h"
#include "platform/archiver.h"
#include "platform/gui/folder_dialog.h"
#include "platform/gui/html_view.h"
#include "platform/gui/japanese_texts.h"
#include "platform/gui/message_boxes.h"
#include "platform/gui/program_fonts.h"
#include "platform/gui/program_icon.h"
#include "platform/gui/save_file_dialog.h"
#include "platform/http_client.h"
#include "platform/instance_channel.h"
#include "platform/instance_lock.h"
#include "platform/stop_signals.h"
#include "ui/dialog_runner.h"
#include "ui/frmkelbrin.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSessionManager>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string_view>
#include <variant>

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

// Our own texts, in the terminal's charset.
void Print(std::FILE* stream, const char* text) {
    std::fputs(posix::ToTerminalCharset(text).c_str(), stream);
    std::fflush(stream);
}

constexpr const char* kUsage = "使い方: dravolin [--folder フォルダ]\n";

// The command line, read before anything else is built, so that --help and --version touch no
// file (Qt's start-up alone may write caches). An answer or a refusal is the exit code.
std::variant<QString, int> ParseArguments(int argc, char** argv) {
    // The terminal's charset, for what is said here; the application sets the whole locale later.
    std::setlocale(LC_CTYPE, "");
    QString folder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h") {
            Print(stdout, kUsage);
            Print(stdout,
                  "番組表を取り込み、保存した番組表を表示します。\n"
                  "\n"
                  "  --folder フォルダ  このプログラムフォルダを開きます\n"
                  "  -h, --help         この説明を表示します\n"
                  "  -V, --version      版を表示します\n"
                  "\n"
                  "同じフォルダの Dravolin が動いていれば、その窓を前に出して終わります。\n");
            return 0;
        }
        if (argument == "--version" || argument == "-V" || argument == "-v") {
            Print(stdout, VersionText("dravolin").c_str());
            return 0;
        }
        if (argument == "--folder" && i + 1 < argc) {
            folder = QFile::decodeName(argv[++i]);
        } else if (argument.starts_with("--folder=") && argument.size() > 9) {
            folder = QFile::decodeName(argv[i] + 9);
        } else {
            Print(stderr, argument == "--folder"
                              ? "dravolin: --folder のあとにフォルダを指定してください\n"
                              : "dravolin: その引数は使えません: ");
            if (argument != "--folder") {
                std::fputs(argv[i], stderr); // as typed
                Print(stderr, "\n");
            }
            Print(stderr, kUsage);
            return 2;
        }
    }
    return folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

// The folder of the executable, asked of the system: no application object exists yet.
QString ExecutableFolder() {
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

int main(int argc, char** argv) {
    const std::variant<QString, int> parsed = ParseArguments(argc, argv);
    if (const int* answered = std::get_if<int>(&parsed)) {
        return *answered;
    }
    // A stop signal that comes before the window can take it (it may, now that the lock is taken
    // before the application is built) waits, held, until the stop signals' pipe is in place.
    sigset_t stops;
    sigset_t unheld;
    sigemptyset(&stops);
    for (const int stopSignal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&stops, stopSignal);
    }
    pthread_sigmask(SIG_BLOCK, &stops, &unheld);
    SystemClock systemClock;
    const QString& chosen = std::get<QString>(parsed);
    const ProgramContext context{
        chosen.isEmpty() ? ResolveProgramFolder(ExecutableFolder()) : chosen, &systemClock};
    if (!QDir().mkpath(context.folder)) {
        Print(stderr, "dravolin: プログラムフォルダを作れません: ");
        Print(stderr, QFile::encodeName(context.folder).constData());
        Print(stderr, "\n");
        return 1;
    }
    // Before anything needs a display: a second start on the folder raises the window that holds
    // it and ends, with or without a display of its own.
    InstanceLock lock(context.folder, InstanceLock::Role::Window);
    const InstanceLock::Result locked = lock.TryAcquire();
    if (locked == InstanceLock::Result::HeldByWindow) {
        if (const std::optional<QString> why = RaiseRunningWindow(context.folder, 2000)) {
            Print(stderr, "dravolin: 同じフォルダの Dravolin が動いていますが、前に出せません: ");
            Print(stderr, why->toUtf8().constData());
            Print(stderr, "\n");
            return 1;
        }
        return 0;
    }

    PrepareHtmlViewEnvironment();
    QApplication app(argc, argv);
    InstallJapaneseTexts();
    InstallProgramFonts();
    QApplication::setApplicationName(QStringLiteral("dravolin"));
    QApplication::setApplicationVersion(QStringLiteral(DRAVOLIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("example.dravolin.Dravolin"));
    QApplication::setWindowIcon(ProgramIcon());

    // From here on a stop signal waits in a pipe until the window can take it as a close.
    StopSignals stopSignals;
    pthread_sigmask(SIG_SETMASK, &unheld, nullptr);
    bool ending = false;
    QtMessagePrompter shownPrompter;
    EndingPrompter prompter(shownPrompter, ending);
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
    QtSaveFileDialog saves;
    frmKelbrin window(context, {prompter, http, dialogs, archiver, folders, saves});
    shownPrompter.SetParent(&window);
    // Later starts on this folder reach the window here, while it holds the lock.
    InstanceServer laterStarts(context.folder);
    QObject::connect(&laterStarts, &InstanceServer::Asked, &window,
                     [&window](InstanceConnection* connection, const QJsonObject& message) {
                         window.AnswerLaterStart(connection, message);
                     });
    // Never a silent loss of the channel: a later start would find no window.
    if (!laterStarts.Listen() || !laterStarts.Note().isEmpty()) {
        Print(stderr, QByteArray("dravolin: " + laterStarts.Note().toUtf8() + "\n").constData());
    }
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
