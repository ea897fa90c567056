#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// File handling shared by the archiver's commands: POSIX descriptors, so that members can be
// read and written on worker threads.
namespace lzh {

std::string NativePath(const QString& path);
QString ErrorText(int error);

// The permission bits a newly created file gets.
mode_t NewFileMode();

// A file under a temporary name in folder; Commit renames it into place, the destructor removes
// it when it was not committed.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    bool Open(const std::string& folder, mode_t mode);
    bool Write(const void* data, std::size_t size);
    bool SetModified(std::int64_t seconds);
    bool Sync();
    bool Close();
    bool Commit(const std::string& target);
    void Discard();
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_path;
    int m_error = 0;
};

} // namespace lzh
