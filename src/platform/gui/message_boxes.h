#pragma once

#include "platform/message_prompter.h"

class QWidget;

// The real message boxes: plain text, titled "Dravolin", no icon but on Critical; a Yes/No
// question defaults to No.
class QtMessagePrompter final : public MessagePrompter {
public:
    explicit QtMessagePrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }
    void Ok(const QString& text) override;
    bool YesNo(const QString& text) override;
    void Critical(const QString& text) override;

private:
    QWidget* m_parent = nullptr;
};
