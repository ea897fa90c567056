#pragma once

#include "platform/message_prompter.h"

#include <QStringList>
#include <deque>

// Answers for tests, standing in for the person at the screen; records what was shown. A Yes/No
// question without a scripted answer is answered No.
class ScriptedPrompter final : public MessagePrompter {
public:
    void Ok(const QString& text) override { m_shown.append(text); }
    bool YesNo(const QString& text) override {
        m_shown.append(text);
        if (m_answers.empty()) {
            return false;
        }
        const bool answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    void setNextAnswer(bool yes) { m_answers.push_back(yes); }
    const QStringList& Shown() const { return m_shown; }
    void ClearShown() { m_shown.clear(); }

private:
    std::deque<bool> m_answers;
    QStringList m_shown;
};
