#pragma once

#include <QString>

// Message boxes as the program uses them: OK only, or Yes/No; plain text, no title, no icon.
class MessagePrompter {
public:
    virtual ~MessagePrompter() = default;
    virtual void Ok(const QString& text) = 0;
    virtual bool YesNo(const QString& text) = 0;
};
