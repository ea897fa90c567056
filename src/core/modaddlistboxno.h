#pragma once

#include <QString>
#include <QStringList>

// The hidden list boxes of the main window (List3, List4) are plain lists of texts here.
struct TextList {
    bool sorted = false;
    QStringList items;

    void Clear() { items.clear(); }
    qsizetype Count() const { return items.size(); }
};

// Adds the text unless an equal entry is already there (exact comparison: file names and URL
// paths are case-sensitive here). A sorted list keeps its order. True when added.
bool AddListItemUnique(TextList& list, const QString& text);
