#include "core/posix/plain_files.h"

#include "core/posix/utf8.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix {
namespace {

bool IsRegularEntry(int folder, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_REG;
    }
    // Some file systems do not say; lstat's view never follows a link.
    struct stat status {};
    return ::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

} // namespace

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    std::size_t at = 0;
    while (at < name.size()) {
        const std::optional<char32_t> c = NextCodePoint(name, at);
        if (!c || *c == U'/' || *c == U'\\' || IsControl(*c)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> PlainFilesIn(const std::string& folder, bool* folderRead) {
    std::vector<std::string> names;
    DIR* stream = ::opendir(folder.c_str());
    if (folderRead != nullptr) {
        *folderRead = stream != nullptr;
    }
    if (stream == nullptr) {
        return names;
    }
    const int descriptor = ::dirfd(stream);
    while (const dirent* entry = ::readdir(stream)) {
        // A name that is no valid text could not be opened again by its decoded form.
        if (entry->d_name[0] != '.' && IsRegularEntry(descriptor, *entry) &&
            IsPlainFileName(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(stream);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace posix
