#include "platform/gui/folder_dialog.h"

#include "core/clock.h"

#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int kTypeColumn = 2; // of QFileSystemModel: name, size, type, date
constexpr int kDateColumn = 3;

// Each half is cut before the subtraction, so a 1025-pixel screen and a 301-pixel dialog give
// 512 - 150.
int CentredStart(int screenStart, int screenLength, int length) {
    return screenStart + screenLength / 2 - length / 2;
}

// The folder list's type and date columns in Japanese whatever the session's locale: Qt's own
// texts there follow the system locale ("Folder", "21 Dec 2026 13:36:13" under LANG=C).
class JapaneseFolderColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case kTypeColumn:
            return files->isDir(source) ? QStringLiteral("フォルダー") : QStringLiteral("ファイル");
        case kDateColumn:
            // In Japan's time, as every time the program shows, whatever zone the machine keeps.
            return QLocale(QLocale::Japanese, QLocale::Japan)
                .toString(files->lastModified(source).toTimeZone(JapanTimeZone()),
                          QStringLiteral("yyyy/MM/dd H:mm"));
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

// Centres the dialog once it is shown, when its size is final: over its owner where the owner is
// on the screen, else over the screen.
class CentreOnShow final : public QObject {
public:
    CentreOnShow(QScreen* screen, const QWidget* owner) : m_screen(screen), m_owner(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = static_cast<QWidget*>(watched);
            const QRect area = m_owner != nullptr && m_owner->isVisible() ? m_owner->frameGeometry()
                                                                          : m_screen->geometry();
            const QSize outer = dialog->frameGeometry().size(); // title bar and border included
            dialog->move(CentredStart(area.left(), area.width(), outer.width()),
                         CentredStart(area.top(), area.height(), outer.height()));
        }
        return false;
    }

private:
    QScreen* m_screen;
    const QWidget* m_owner;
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
    frame.setWindowTitle(QStringLiteral("Dravolin"));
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
    folders->setProxyModel(new JapaneseFolderColumns(folders));
    // Qt sizes the type and date columns for its own short words: "フォルダー" would read
    // "フ…ー", and a date "2027/0… 15:26".
    if (auto* list = folders->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        list->header()->setSectionResizeMode(kTypeColumn, QHeaderView::ResizeToContents);
        list->header()->setSectionResizeMode(kDateColumn, QHeaderView::ResizeToContents);
    }
    if (!request.root.isEmpty()) {
        folders->setDirectory(request.root);
    }
    layout->addWidget(folders);
    QObject::connect(folders, &QFileDialog::accepted, &frame, &QDialog::accept);
    QObject::connect(folders, &QFileDialog::rejected, &frame, &QDialog::reject);

    // Without an initial folder the dialog opens where the system puts it.
    CentreOnShow centre(screen, owner);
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
