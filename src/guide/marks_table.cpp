/*
 * Looks up kMarksTable both ways, from a picture's address to its mark and from a text to whether
 * it is a mark. Row numbers link the functions: MarkRowOfPicture finds one and MarkText turns it
 * into text.
 */
#include "guide/marks_table.h"

#include "core/markup.h"
#include "core/text.h"

namespace guide {

int MarkRowOfPicture(QStringView address) {
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole address. "img/NEW.GIF" is
    // cut to "NEW.GIF" and matches row 0.
    const qsizetype slash = address.lastIndexOf(QLatin1Char('/'));
    const QStringView name = address.mid(slash + 1);
    for (std::size_t row = 0; row < kMarksTable.size(); ++row) {
        const std::string_view picture = kMarksTable[row].picture;
        if (SameAsciiWord(name, QLatin1StringView(picture.data(), qsizetype(picture.size())))) {
            return int(row);
        }
    }
    return -1;
}

// row must be below kMarksTable.size(), as it isn't checked; the reference stays valid because the
// array is static.
const QString& MarkText(std::size_t row) {
    // Made once, so a mark costs a reader no allocation.
    static const std::array<QString, kMarksTable.size()> kTexts = [] {
        std::array<QString, kMarksTable.size()> texts;
        for (std::size_t i = 0; i < kMarksTable.size(); ++i) {
            texts[i] = Utf8(kMarksTable[i].mark);
        }
        return texts;
    }();
    return kTexts[row];
}

QString MarkOfPicture(QStringView address) {
    const int row = MarkRowOfPicture(address);
    return row < 0 ? QString() : MarkText(std::size_t(row));
}

bool IsMarkText(QStringView text) {
    for (const MarkRow& row : kMarksTable) {
        if (text == Utf8(row.mark)) {
            return true;
        }
    }
    return false;
}

} // namespace guide
