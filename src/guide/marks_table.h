#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <string_view>

namespace guide {

// The pictures a listing shows beside a title and the mark each stands for. A new mark is one
// row. Pictures not in the table (the band icons among them) are no marks.
struct MarkRow {
    std::string_view picture; // the picture's file name, small letters
    std::string_view mark;    // UTF-8, as search and the exports show it
};

// clang-format off
inline constexpr std::array kMarksTable = {
    MarkRow{"new.gif", "新"},
    MarkRow{"re.gif",  "再"},
    MarkRow{"ji.gif",  "字"},
    MarkRow{"st.gif",  "ステレオ"},
    MarkRow{"ni.gif",  "二"},
    MarkRow{"de.gif",  "デ"},
};
// clang-format on

// The row of kMarksTable of a picture's address (as MarkOfPicture reads it), or -1.
int MarkRowOfPicture(QStringView address);
// The text of a row's mark.
const QString& MarkText(std::size_t row);

// The mark of a picture's address (only its last segment counts, ASCII case ignored); empty for
// a picture that is no mark.
QString MarkOfPicture(QStringView address);

// Whether text is the text of a mark in the table.
bool IsMarkText(QStringView text);

} // namespace guide
