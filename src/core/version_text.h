#pragma once
// What --version prints, in the form GNU's tools use: the program, the package and the version on
// the first line, then the copyright and the licence. Plain C++, for the tools built without Qt.
#include <string>
#include <string_view>

inline std::string VersionText(std::string_view program) {
    std::string text(program);
    text += " (Dravolin) " DRAVOLIN_VERSION "\n"
            "Copyright (C) 2026 Dravolin developers\n"
            "ライセンス GPLv3+: GNU GPL バージョン 3 以降 <https://gnu.org/licenses/gpl.html>\n"
            "これはフリーソフトウェアです。変更と再配布は自由です。\n"
            "法律で認められる範囲で、無保証です。\n";
    return text;
}
