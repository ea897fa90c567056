#include "guide/marks_table.h"

#include "core/markup.h"
#include "core/text.h"

namespace guide {

QString MarkOfPicture(QStringView address) {
    const qsizetype slash = address.lastIndexOf(QLatin1Char('/'));
    const QStringView name = address.mid(slash + 1);
    for (const MarkRow& row : kMarksTable) {
        if (SameAsciiWord(name,
                          QLatin1StringView(row.picture.data(), qsizetype(row.picture.size())))) {
            return Utf8(row.mark);
        }
    }
    return {};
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
