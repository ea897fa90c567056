#include "lzh/pattern.h"

#include "core/posix/utf8.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <optional>
#include <vector>
#include <wctype.h>

namespace lzh {
namespace {

using Text = std::vector<char32_t>;

// Text that is no valid UTF-8 keeps its bytes as characters of their own, and so matches only
// itself.
Text CodePoints(std::string_view text) {
    Text points;
    points.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::optional<char32_t> c = posix::NextCodePoint(text, at);
        if (c) {
            points.push_back(*c);
        } else {
            points.push_back(0xDC00 | static_cast<unsigned char>(text[at++]));
        }
    }
    return points;
}

// Unicode's simple case mappings, from the C library's UTF-8 table whatever the user's locale.
locale_t CaseTable() {
    static const locale_t table = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return table;
}

char32_t Upper(char32_t c) {
    if (c < 0x80) {
        return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    }
    const locale_t table = CaseTable();
    return table == static_cast<locale_t>(0)
               ? c
               : static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), table));
}

char32_t Lower(char32_t c) {
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    }
    const locale_t table = CaseTable();
    return table == static_cast<locale_t>(0)
               ? c
               : static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), table));
}

// One form for all the cases of a letter: its upper case's lower case, so that "ſ" (whose upper
// case is "S") and "K" with the Kelvin sign (whose lower case is "k") fold with their letters.
// The Turkish dotted and dotless i have no simple folding of their own and match only themselves.
char32_t Fold(char32_t c) {
    if (c == 0x130 || c == 0x131) {
        return c;
    }
    return Lower(Upper(c));
}

bool IsSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

struct Set {
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    std::size_t end = 0; // the pattern's index after the "]"
};

// The set that starts after a "[" at open; nullopt when it never closes or holds a range
// backwards (such a pattern matches nothing).
std::optional<Set> ReadSet(const Text& pattern, std::size_t open) {
    Set set;
    std::size_t i = open + 1;
    if (i < pattern.size() && pattern[i] == U'!') {
        set.negated = true;
        ++i;
    }
    Text members;
    if (i < pattern.size() && pattern[i] == U']') {
        members.push_back(U']');
        ++i;
    }
    while (i < pattern.size() && pattern[i] != U']') {
        members.push_back(pattern[i++]);
    }
    if (i >= pattern.size()) {
        return std::nullopt;
    }
    set.end = i + 1;
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (k + 2 < members.size() && members[k + 1] == U'-') {
            // A range backwards is no valid set.
            if (members[k] > members[k + 2]) {
                return std::nullopt;
            }
            set.ranges.emplace_back(members[k], members[k + 2]);
            k += 2;
        } else {
            set.ranges.emplace_back(members[k], members[k]);
        }
    }
    return set;
}

bool InSet(const Set& set, char32_t c) {
    bool found = false;
    for (const auto& [low, high] : set.ranges) {
        for (const char32_t form : {c, Lower(c), Upper(c)}) {
            found = found || (form >= low && form <= high);
        }
    }
    return found != set.negated;
}

// One pattern against the whole name, "*" by the usual backtracking to the last star.
bool MatchOne(const Text& pattern, const Text& name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::optional<std::size_t> starPattern;
    std::size_t starName = 0;
    while (n < name.size()) {
        bool step = false;
        if (p < pattern.size()) {
            const char32_t c = pattern[p];
            if (c == U'*') {
                starPattern = ++p;
                starName = n;
                continue;
            }
            if (c == U'[') {
                const std::optional<Set> set = ReadSet(pattern, p);
                if (!set) {
                    return false;
                }
                if (InSet(*set, name[n])) {
                    step = true;
                    p = set->end;
                }
            } else if (c == U'?' || c == name[n] || Fold(c) == Fold(name[n])) {
                step = true;
                ++p;
            }
        }
        if (step) {
            ++n;
        } else if (starPattern) {
            p = *starPattern;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') {
        ++p;
    }
    // What is left of the pattern must not hold a set that never closes.
    return p == pattern.size();
}

} // namespace

bool MatchesPattern(std::string_view patterns, std::string_view name) {
    const Text all = CodePoints(patterns);
    const Text text = CodePoints(name);
    char32_t separator = U';';
    bool hasSemicolon = false;
    bool hasSpace = false;
    for (const char32_t c : all) {
        hasSemicolon = hasSemicolon || c == U';';
        hasSpace = hasSpace || c == U' ';
    }
    if (!hasSemicolon && hasSpace) {
        separator = U' ';
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < all.size() && all[end] != separator) {
            ++end;
        }
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && IsSpace(all[first])) {
            ++first;
        }
        while (last > first && IsSpace(all[last - 1])) {
            --last;
        }
        const Text one(all.begin() + static_cast<std::ptrdiff_t>(first),
                       all.begin() + static_cast<std::ptrdiff_t>(last));
        if (MatchOne(one, text)) {
            return true;
        }
        if (end >= all.size()) {
            return false;
        }
        start = end + 1;
    }
}

} // namespace lzh
