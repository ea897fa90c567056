/*
 * Asks for the place to save a file with a modal dialog and returns the chosen path, or an empty
 * answer when the user cancels. Nothing is written here.
 */
#include "platform/gui/save_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>

SaveFileAnswer QtSaveFileDialog::Choose(const SaveFileRequest& request) {
    // An owner that is null or not a widget leaves the dialog without a parent.
    QFileDialog dialog(qobject_cast<QWidget*>(request.owner), request.title,
                       QDir(request.folder).filePath(request.fileName), request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("保存する場所:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("ファイルの種類:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
    // The first "*.name" pattern of the filter gives the suffix added to a name typed without one:
    // with "HTML (*.html *.htm)", "list" becomes "list.html". A filter of "*" alone matches
    // nothing, and names stay as typed.
    const QRegularExpressionMatch suffix =
        QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(request.filter);
    if (suffix.hasMatch()) {
        dialog.setDefaultSuffix(suffix.captured(1));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return {dialog.selectedFiles().constFirst()};
}
