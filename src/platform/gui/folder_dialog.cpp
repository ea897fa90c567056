#include "platform/gui/folder_dialog.h"

#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Each half is cut before the subtraction, so a 1025-pixel screen and a 301-pixel dialog give
// 512 - 150.
int CentredStart(int screenStart, int screenLength, int length) {
    return screenStart + screenLength / 2 - length / 2;
}

// Centres the dialog once it is shown, when its size is final.
class CentreOnShow final : public QObject {
public:
    explicit CentreOnShow(QScreen* screen) : m_screen(screen) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = static_cast<QWidget*>(watched);
            const QRect area = m_screen->geometry();
            const QSize outer = dialog->frameGeometry().size(); // title bar and border included
            dialog->move(CentredStart(area.left(), area.width(), outer.width()),
                         CentredStart(area.top(), area.height(), outer.height()));
        }
        return false;
    }

private:
    QScreen* m_screen;
};

QScreen* ScreenFor(const QWidget* owner) {
    if (owner != nullptr && owner->screen() != nullptr) {
        return owner->screen();
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

FolderAnswer QtFolderDialog::Choose(const FolderRequest& request) {
    auto* owner = qobject_cast<QWidget*>(request.owner);
    QScreen* screen = ScreenFor(owner);
    if (screen == nullptr) {
        return {{}, QStringLiteral("フォルダを選ぶ画面を表示できません。")};
    }

    QDialog frame(owner);
    frame.setObjectName(QStringLiteral("FolderPicker"));
    frame.setWindowTitle(QString());
    auto* layout = new QVBoxLayout(&frame);
    auto* prompt = new QLabel(&frame);
    prompt->setObjectName(QStringLiteral("Prompt"));
    prompt->setTextFormat(Qt::PlainText);
    QString promptText = request.prompt;
    prompt->setText(promptText.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    layout->addWidget(prompt);

    auto* folders = new QFileDialog(&frame);
    folders->setWindowFlags(Qt::Widget);
    folders->setOption(QFileDialog::DontUseNativeDialog);
    folders->setOption(QFileDialog::ShowDirsOnly);
    folders->setFileMode(QFileDialog::Directory);
    folders->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.root.isEmpty()) {
        folders->setDirectory(request.root);
    }
    layout->addWidget(folders);
    QObject::connect(folders, &QFileDialog::accepted, &frame, &QDialog::accept);
    QObject::connect(folders, &QFileDialog::rejected, &frame, &QDialog::reject);

    // Without an initial folder the dialog opens where the system puts it.
    CentreOnShow centre(screen);
    if (!request.initialFolder.isEmpty()) {
        frame.installEventFilter(&centre);
        const QFileInfo initial(request.initialFolder);
        if (initial.isDir()) {
            const QString folder = initial.absoluteFilePath();
            QDir parent(folder);
            if (parent.cdUp()) {
                folders->setDirectory(parent.path());
                folders->selectFile(folder);
            } else {
                folders->setDirectory(folder); // a root has nothing above it
            }
        }
    }

    if (frame.exec() != QDialog::Accepted) {
        return {};
    }
    const QString chosen = folders->selectedFiles().value(0);
    // Only a folder of the file system can be the answer.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) {
        return {};
    }
    return {chosen, {}};
}
