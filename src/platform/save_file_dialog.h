#pragma once

#include <QString>

class QObject;

struct SaveFileRequest {
    QString title;            // the dialog's caption
    QObject* owner = nullptr; // the window the dialog belongs to
    QString folder;           // where it opens
    QString fileName;         // the name it suggests
    QString filter;           // e.g. "iCalendar (*.ics)"
};

struct SaveFileAnswer {
    QString path; // the file chosen; empty on a cancel
};

// The system's "save as" dialog: a person names a file to write.
class SaveFileDialog {
public:
    virtual ~SaveFileDialog() = default;
    virtual SaveFileAnswer Choose(const SaveFileRequest& request) = 0;
};
