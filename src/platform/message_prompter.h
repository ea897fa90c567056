#pragma once

#include <QString>

// Message boxes as the program uses them: OK only, or Yes/No; plain text, no title, no icon.
// Critical is the one box with an icon, the critical-stop one, for an error's description.
class MessagePrompter {
public:
    virtual ~MessagePrompter() = default;
    virtual void Ok(const QString& text) = 0;
    virtual bool YesNo(const QString& text) = 0;
    virtual void Critical(const QString& text) = 0;
};
