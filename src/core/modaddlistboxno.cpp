/*
 * Adds a text to a list without duplicates, scanning an unsorted list from end to end and
 * searching a sorted one by halves.
 */
#include "core/modaddlistboxno.h"

#include <algorithm>

bool AddListItemUnique(TextList& list, const QString& text) {
    if (!list.sorted) {
        if (list.items.contains(text)) {
            return false;
        }
        list.items.append(text);
        return true;
    }
    // Relies on the items already being in order; "b" lands between "a" and "c".
    const auto at = std::lower_bound(list.items.begin(), list.items.end(), text);
    if (at != list.items.end() && *at == text) {
        return false;
    }
    list.items.insert(at, text);
    return true;
}
