#include "platform/gui/message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Titled with the program's name; the text may come from outside (file names, page titles), so
// it is never read as markup.
int ShowPlainMessage(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                     QMessageBox::StandardButton defaultButton,
                     QMessageBox::Icon icon = QMessageBox::NoIcon) {
    // Over the dialog in front when there is one (設定 refusing what was typed in it), else over
    // the owner: the owner may be hidden behind that dialog or not yet on the screen.
    QWidget* front = QApplication::activeModalWidget();
    QMessageBox box(front != nullptr ? front : parent);
    box.setIcon(icon);
    box.setWindowTitle(QStringLiteral("Dravolin"));
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(buttons);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

} // namespace

void QtMessagePrompter::Ok(const QString& text) {
    ShowPlainMessage(m_parent, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtMessagePrompter::Critical(const QString& text) {
    ShowPlainMessage(m_parent, text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Critical);
}

// No is the default: a question is asked before something that cannot be undone.
bool QtMessagePrompter::YesNo(const QString& text) {
    return ShowPlainMessage(m_parent, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}
