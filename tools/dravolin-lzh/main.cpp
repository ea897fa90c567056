// Opens, tests and makes exchange archives on any machine, through the program's own archiver.
#include "platform/archiver.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

constexpr std::size_t kOutputSize = 1024;

int Usage() {
    std::fputs("使い方: dravolin-lzh a 書庫 パターン    パターンのファイルから書庫.lzh を作る\n"
               "        dravolin-lzh e 書庫 フォルダ/   書庫のファイルをすべてフォルダに展開する\n"
               "        dravolin-lzh l 書庫             書庫のファイルを一覧する\n"
               "        dravolin-lzh t 書庫             書庫のファイルの CRC を検査する\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string command = argv[1];
    const bool fits = (command == "a" && argc == 4) || (command == "e" && argc == 4) ||
                      (command == "l" && argc == 3) || (command == "t" && argc == 3);
    if (!fits) {
        return Usage();
    }
    std::string line = command;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.find('"') != std::string::npos) {
            std::fputs("dravolin-lzh: パスに二重引用符 (\") は使えません\n", stderr);
            return 2;
        }
        line += " \"" + argument + '"';
    }
    std::array<char, kOutputSize> output{};
    const int result = Unlha(nullptr, line.c_str(), output.data(), output.size());
    std::fputs(output.data(), stdout);
    return result == 0 ? 0 : 1;
}
