/*
 * Keeps the saved queries in numbered slots of the settings file and runs them against the index.
 * Adding and removing both read all slots into a list, change the list and write it back from slot
 * 0, so gaps close on the next write. Searching takes the list as an argument and never touches
 * the settings.
 */
#include "index/watch_words.h"

#include "core/modinifile.h"
#include "core/settings_table.h"

namespace {

// The words into the first slots, every later slot that still holds one emptied: the words read
// may have had gaps between them.
bool WriteWatchWords(const modIniFile& ini, const QStringList& words) {
    bool written = true;
    for (int slot = 0; slot < kMaxWatchWords; ++slot) {
        const QString value = slot < words.size() ? words[slot] : QString();
        // A slot that is empty and stays so is not written; with words in slots 0 and 2, the
        // second moves to slot 1 and slot 2 is emptied.
        if (value.isEmpty() && ReadSlotText(ini, SlotSetting::WatchWord, slot).isEmpty()) {
            continue;
        }
        // WriteSlot stands before the && so that a failed slot does not keep the later ones from
        // being written.
        written = WriteSlot(ini, SlotSetting::WatchWord, slot, value) == 1 && written;
    }
    return written;
}

} // namespace

QStringList ReadWatchWords(const modIniFile& ini) {
    QStringList words;
    for (int slot = 0; slot < kMaxWatchWords; ++slot) {
        const QString word = ReadSlotText(ini, SlotSetting::WatchWord, slot).trimmed();
        // An emptied slot in the middle is skipped: the words after it still count.
        if (!word.isEmpty()) {
            words.append(word);
        }
    }
    return words;
}

bool AddWatchWord(const modIniFile& ini, const QString& query) {
    // Parsed and turned back into text, so that the comparison below is between texts of one form.
    const QString text = QueryText(ParseQuery(query));
    QStringList words = ReadWatchWords(ini);
    if (text.isEmpty() || words.contains(text)) {
        return !text.isEmpty();
    }
    if (words.size() >= kMaxWatchWords) {
        return false;
    }
    words.append(text);
    return WriteWatchWords(ini, words);
}

bool RemoveWatchWord(const modIniFile& ini, const QString& query) {
    const QString text = QueryText(ParseQuery(query));
    QStringList words = ReadWatchWords(ini);
    // Drops duplicates too; a query that is not saved counts as removed, and nothing is written.
    if (words.removeAll(text) == 0) {
        return true;
    }
    return WriteWatchWords(ini, words);
}

QList<WatchHits> FindWatchHits(StoreIndex& index, const QStringList& watchWords,
                               const QSet<QString>& files, qsizetype limit) {
    QList<WatchHits> found;
    if (files.isEmpty()) {
        return found;
    }
    SearchScope scope;
    scope.files = files;
    for (const QString& word : watchWords) {
        SearchResult result = index.Search(ParseQuery(word), scope, limit);
        if (result.total > 0) {
            found.append({word, std::move(result)});
        }
    }
    return found;
}

qsizetype CountHits(const QList<WatchHits>& hits) {
    qsizetype total = 0;
    for (const WatchHits& hit : hits) {
        // Adds the full totals, also hits past the limit; a programme matching two words counts
        // twice.
        total += hit.result.total;
    }
    return total;
}
