#pragma once

#include "platform/folder_dialog.h"

#include <QList>
#include <deque>

// The person at the folder dialog: each request takes the next scripted answer, and one without
// an answer is cancelled. Records what was asked.
class ScriptedFolderDialog final : public FolderDialog {
public:
    FolderAnswer Choose(const FolderRequest& request) override {
        m_requests.append(request);
        if (m_answers.empty()) {
            return {};
        }
        FolderAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    void setNextDirectory(const QString& path) { m_answers.push_back({path, {}}); }
    void setNextCancel() { m_answers.push_back({}); }
    void setNextError(const QString& description) { m_answers.push_back({{}, description}); }
    const QList<FolderRequest>& Requests() const { return m_requests; }

private:
    std::deque<FolderAnswer> m_answers;
    QList<FolderRequest> m_requests;
};
