// Opens, tests and makes exchange archives on any machine, through the program's own archiver.
// Results go to standard output; errors, warnings and the usage to standard error.
#include "core/posix/terminal_charset.h"
#include "core/version_text.h"
#include "lzh/archive.h"

#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Exit codes as the help text lists them; scripts may test them, so change both together.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

constexpr char kUsage[] =
    "使い方: dravolin-lzh {a 書庫 パターン | e 書庫 フォルダ/ | l 書庫 | t 書庫}";

// In the terminal's charset; a name that is no UTF-8 is written as it is.
void Print(std::FILE* stream, const std::string& utf8) {
    if (utf8.empty()) {
        return;
    }
    const std::string text = posix::ToTerminalCharset(utf8);
    std::fwrite(text.data(), 1, text.size(), stream);
    if (text.back() != '\n') {
        std::fputc('\n', stream);
    }
}

int UsageError(const std::string& why) {
    Print(stderr, "dravolin-lzh: " + why);
    Print(stderr, kUsage);
    return kUsageError;
}

int Help() {
    Print(stdout,
          std::string(kUsage) +
              "\n"
              "LZH 書庫 (-lh5-、レベル 2 ヘッダー) を作り、展開し、一覧し、検査します。\n"
              "\n"
              "  a 書庫 パターン    パターンのファイルを 書庫.lzh に加える (同じ名前は置き換え)\n"
              "                     (例: a html \"tv/html/*\"。通常のファイルだけ、"
              "1 個 64 MiB まで)\n"
              "  e 書庫 フォルダ/   書庫のファイルをすべてフォルダに展開する\n"
              "  l 書庫             書庫のファイルを一覧する\n"
              "  t 書庫             書庫のファイルの CRC を検査する\n"
              "  -h, --help         この説明を表示します\n"
              "  -V, --version      版を表示します\n"
              "  --                 これより後はオプションとして読みません\n"
              "\n"
              "終了コード: 0 成功、1 失敗、2 使い方の誤り\n");
    return kSuccess;
}

// The number of arguments after the command that each command takes.
int ArgumentsOf(std::string_view command) {
    if (command == "a" || command == "e") {
        return 2;
    }
    if (command == "l" || command == "t") {
        return 1;
    }
    // Marks an unknown command. It cannot be mistaken for a count, and main tests for it before
    // comparing counts.
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // The terminal's charset for what is said; names stay the bytes they are.
    std::setlocale(LC_CTYPE, "");
    std::vector<std::string> words;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help")) {
            return Help();
        } else if (options && (argument == "-V" || argument == "-v" || argument == "--version")) {
            Print(stdout, VersionText("dravolin-lzh"));
            return kSuccess;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            return UsageError("そのオプションはありません: " + argument);
        } else {
            words.push_back(argument);
        }
    }
    if (words.empty()) {
        return UsageError("コマンドを指定してください");
    }
    const std::string& command = words[0];
    const int wanted = ArgumentsOf(command);
    if (wanted < 0) {
        return UsageError("そのコマンドはありません: " + command);
    }
    const int given = static_cast<int>(words.size()) - 1;
    if (given < wanted) {
        return UsageError(command + " には引数が " + std::to_string(wanted) + " 個必要です");
    }
    if (given > wanted) {
        return UsageError("余分な引数があります: " + words[static_cast<std::size_t>(wanted) + 1]);
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        // The window's archiver command line quotes every argument and cannot carry a quote
        // itself; the tool takes the same paths.
        if (words[i].find('"') != std::string::npos) {
            return UsageError("パスに二重引用符 (\") は使えません");
        }
    }
    const lzh::Report report = lzh::RunCommand(words);
    Print(stderr, report.warnings);
    if (!report.ok) {
        Print(stdout, report.details); // what was done before the failure
        Print(stderr, "dravolin-lzh: " + report.summary);
        return kFailure;
    }
    Print(stdout, report.summary);
    Print(stdout, report.details);
    return kSuccess;
}
