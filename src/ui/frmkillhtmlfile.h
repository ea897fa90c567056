#pragma once

#include "core/modaddlistboxno.h"
#include "core/program_context.h"
#include "platform/message_prompter.h"

#include <QDate>
#include <QDialog>
#include <array>

class QListWidget;
class QPushButton;
class QRadioButton;

// The deletion dialog: removes stored listing files from html, all of them, those older than
// yesterday, or those dated on or before a date present in the store. Created afresh for every
// showing; pictures and settings are never touched.
class frmKillHtmlFile final : public QDialog {
    Q_OBJECT

public:
    frmKillHtmlFile(const ProgramContext& context, MessagePrompter& prompter,
                    QWidget* parent = nullptr);

    // Fills List2 with every regular file of html and List1 with each listing date once.
    void Load();
    // Closes at once when there is nothing to delete.
    void Activate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void Option1Click(int index);
    void Command1Click();
    void Command2Click();
    QStringList List2Names() const;
    qsizetype CountListingsBefore(QDate firstKept) const;
    bool Confirm(const QString& what, qsizetype count);

    ProgramContext m_context;
    MessagePrompter& m_prompter;
    // List1's dates as ISO text, so that text order is date order whatever the shown form.
    TextList m_dates{true, {}};
    std::array<QRadioButton*, 3> m_option1{};
    QListWidget* m_list1 = nullptr;
    QListWidget* m_list2 = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    bool m_shownOnce = false;
};
