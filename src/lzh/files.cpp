/*
 * Wraps the system calls for folders, free space and descriptors, and the path text work they
 * need. Failure comes back as a value: false, an empty string, nullopt or a limit, as fits the
 * function. MakePath trims the path and leaves the work to a recursive helper. FreeSpaceFor makes
 * the path absolute first, so that it can climb from a folder not yet made to one that exists.
 */
#include "lzh/files.h"

#include "core/posix/atomic_file.h"
#include "core/posix/system_error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace lzh {
namespace {

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeWithParents(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return IsFolder(folder);
    }
    const std::size_t slash = folder.rfind('/');
    // ENOENT means a folder above is missing, the one failure that making parents can cure. Each
    // recursion drops a component, so it ends at a path without a slash or directly under the
    // root.
    if (errno != ENOENT || slash == std::string::npos || slash == 0) {
        return false;
    }
    if (!MakeWithParents(folder.substr(0, slash))) {
        return false;
    }
    // Another process may make the folder between the two attempts, so EEXIST is accepted here too
    // when a folder is there.
    return ::mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(folder));
}

// The absolute form of path with ".", ".." and doubled slashes taken out, by the text alone.
std::string CleanAbsolute(const std::string& path) {
    const std::string whole =
        !path.empty() && path.front() == '/' ? path : CurrentFolder() + '/' + path;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes size() itself, so a path ending in "/" yields one last empty part, which
    // is skipped. "/a/../b/" leaves only "b" and gives "/b".
    while (start <= whole.size()) {
        std::size_t end = whole.find('/', start);
        if (end == std::string::npos) {
            end = whole.size();
        }
        const std::string part = whole.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string clean;
    for (const std::string& part : parts) {
        clean += '/' + part;
    }
    return clean.empty() ? std::string("/") : clean;
}

} // namespace

std::string ErrorText(int error) {
    return posix::SystemErrorText(error);
}

std::string TemporaryStem() {
    return std::string(posix::kTemporaryPrefix) + "lzh-";
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + '/' + name;
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

bool MakePath(const std::string& folder) {
    std::string path = folder;
    // With a trailing slash left on, the text before the last "/" would be the same folder and not
    // its parent. A lone "/" stays.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return !path.empty() && MakeWithParents(path);
}

std::optional<std::uint64_t> FreeSpaceFor(const std::string& folder) {
    std::string place = CleanAbsolute(folder);
    struct stat info {};
    // Each turn cuts one component, so "/a/b" becomes "/a" and then "/" when neither can be
    // reached; the root ends the loop.
    while (place != "/" && ::stat(place.c_str(), &info) != 0) {
        const std::size_t slash = place.rfind('/');
        place = slash == 0 ? std::string("/") : place.substr(0, slash);
    }
    struct statvfs space {};
    if (::statvfs(place.c_str(), &space) != 0) {
        return std::nullopt;
    }
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The cast comes
    // first so that the product is taken in 64 bits.
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

std::size_t DescriptorRoom(int lowestFree) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return SIZE_MAX;
    }
    // When the lowest free descriptor is n, those from 0 to n - 1 are open. A negative argument
    // counts as none open.
    auto open = static_cast<rlim_t>(std::max(lowestFree, 0));
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        open = 0;
        while (const dirent* entry = ::readdir(fds)) {
            // Skips "." and "..". The descriptor opendir holds is listed as well, so it counts as
            // open.
            open += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(fds);
    }
    // The values are unsigned and the limit may have been lowered below what is already open; the
    // comparison keeps the difference from wrapping.
    return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur - open) : 0;
}

} // namespace lzh
