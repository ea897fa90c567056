#pragma once

#include "platform/message_prompter.h"

#include <QStringList>
#include <deque>
#include <functional>

// Answers for tests, standing in for the person at the screen; records what was shown. A Yes/No
// question without a scripted answer is answered No.
class ScriptedPrompter final : public MessagePrompter {
public:
    void Ok(const QString& text) override { Show(text); }
    void Critical(const QString& text) override {
        Show(text);
        m_critical.append(text);
    }
    bool YesNo(const QString& text) override {
        Show(text);
        if (m_answers.empty()) {
            return false;
        }
        const bool answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // What the person looks at while a box is up; runs for every box.
    void WhenShown(std::function<void(const QString&)> look) { m_look = std::move(look); }
    void setNextAnswer(bool yes) { m_answers.push_back(yes); }
    const QStringList& Shown() const { return m_shown; }
    // The texts of Critical boxes; they are in Shown() as well.
    const QStringList& ShownCritical() const { return m_critical; }
    void ClearShown() {
        m_shown.clear();
        m_critical.clear();
    }

private:
    void Show(const QString& text) {
        m_shown.append(text);
        if (m_look) {
            m_look(text);
        }
    }

    std::function<void(const QString&)> m_look;
    std::deque<bool> m_answers;
    QStringList m_shown;
    QStringList m_critical;
};
