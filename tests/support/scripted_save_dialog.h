#pragma once

#include "platform/save_file_dialog.h"

#include <QList>
#include <deque>

// The person at the save dialog: each request takes the next scripted file, and one without an
// answer is cancelled. Records what was asked.
class ScriptedSaveDialog final : public SaveFileDialog {
public:
    SaveFileAnswer Choose(const SaveFileRequest& request) override {
        m_requests.append(request);
        if (m_answers.empty()) {
            return {};
        }
        SaveFileAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    void setNextFile(const QString& path) { m_answers.push_back({path}); }
    void setNextCancel() { m_answers.push_back({}); }
    const QList<SaveFileRequest>& Requests() const { return m_requests; }

private:
    std::deque<SaveFileAnswer> m_answers;
    QList<SaveFileRequest> m_requests;
};
