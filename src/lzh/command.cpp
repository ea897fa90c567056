/*
 * Splits a typed line into arguments and carries out the archive command they name, returning the
 * Report of the call it picks. The first argument must be a single letter, and letter and argument
 * count together choose between packing, extracting, listing and testing. Whatever matches none of
 * these ends in a failure that carries the usage text.
 */
#include "lzh/archive.h"
#include "lzh/files.h"

namespace lzh {
namespace {

// The size test guards the indexing, and | 0x20 folds ASCII case, so "A.LZH" stays as it is while
// "backup" becomes "backup.lzh".
std::string WithExtension(const std::string& archive) {
    const std::size_t size = archive.size();
    const bool has = size >= 4 && archive[size - 4] == '.' && (archive[size - 3] | 0x20) == 'l' &&
                     (archive[size - 2] | 0x20) == 'z' && (archive[size - 1] | 0x20) == 'h';
    return has ? archive : archive + ".lzh";
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    // Set by a quote as well as by text, so "" yields an empty argument while a run of blanks
    // yields none.
    bool started = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (started) {
                arguments.push_back(std::move(current));
                current.clear();
                started = false;
            }
        } else {
            current += c;
            started = true;
        }
    }
    if (started) {
        arguments.push_back(std::move(current));
    }
    return arguments;
}

Report RunCommand(const std::vector<std::string>& arguments) {
    const std::string usage = "使い方: a 書庫 パターン | e 書庫 フォルダ | l 書庫 | t 書庫";
    if (arguments.empty() || arguments[0].size() != 1) {
        return Failure(usage);
    }
    const char command = static_cast<char>(arguments[0][0] | 0x20);
    const std::size_t count = arguments.size();
    if (command == 'a' && count == 3) {
        const std::string& pattern = arguments[2];
        const std::size_t slash = pattern.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : pattern.substr(0, slash);
        return Pack(WithExtension(arguments[1]), folder, FileNameOf(pattern));
    }
    if (command == 'e' && (count == 2 || count == 3)) {
        return Extract(arguments[1], count == 3 ? arguments[2] : CurrentFolder());
    }
    if (command == 'l' && count == 2) {
        return List(arguments[1]);
    }
    if (command == 't' && count == 2) {
        return Test(arguments[1]);
    }
    return Failure(usage);
}

} // namespace lzh
