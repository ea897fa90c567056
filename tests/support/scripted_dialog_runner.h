#pragma once

#include "ui/dialog_runner.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>

// What the person does with each dialog, in order; a dialog without a step is cancelled.
class ScriptedDialogRunner final : public DialogRunner {
public:
    using Step = std::function<int(QDialog&)>;

    int Run(QDialog& dialog) override {
        m_shown.append(QString::fromLatin1(dialog.metaObject()->className()));
        if (m_steps.empty()) {
            return QDialog::Rejected;
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        return step(dialog);
    }
    void Then(Step step) { m_steps.push_back(std::move(step)); }
    const QStringList& Shown() const { return m_shown; }

private:
    std::deque<Step> m_steps;
    QStringList m_shown;
};
