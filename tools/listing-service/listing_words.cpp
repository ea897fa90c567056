/*
 * Cuts text into runs of one script: a change of script ends a word, and runs of punctuation,
 * spaces and other characters outside the four scripts are dropped.
 */
#include "sample_service.h"

namespace sample {

Script ScriptOf(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= 0x4E00 && u <= 0x9FFF) || u == 0x3005) {
        return Script::Kanji;
    }
    if (u >= 0x3041 && u <= 0x309F) {
        return Script::Hiragana;
    }
    if (u >= 0x30A1 && u <= 0x30FF) {
        return Script::Katakana;
    }
    if (c.isLetterOrNumber() && (u < 0x80 || (u >= 0xFF10 && u <= 0xFF5A))) {
        return Script::Latin;
    }
    return Script::None;
}

QStringList WordsOf(const QString& text) {
    QStringList words;
    qsizetype start = 0;
    // Goes one past the end to close the last run; empty text gives no words.
    for (qsizetype i = 1; i <= text.size(); ++i) {
        if (i == text.size() || ScriptOf(text[i]) != ScriptOf(text[start])) {
            if (ScriptOf(text[start]) != Script::None) {
                words.append(text.mid(start, i - start));
            }
            start = i;
        }
    }
    return words;
}

} // namespace sample
