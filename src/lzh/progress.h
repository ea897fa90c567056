#pragma once

#include <cstddef>
#include <functional>

namespace lzh {

// Who hears of each member done by a command on this thread: the caller sets it around the call,
// as the owner window of the archiver library heard of its progress. Nobody by default.
using ProgressSink = std::function<void(std::size_t done, std::size_t total)>;

class ScopedProgress final {
public:
    explicit ScopedProgress(ProgressSink sink);
    ~ScopedProgress();
    ScopedProgress(const ScopedProgress&) = delete;
    ScopedProgress& operator=(const ScopedProgress&) = delete;

private:
    ProgressSink m_previous;
};

// Told by pack and extract: done members of total.
void NoteProgress(std::size_t done, std::size_t total);

} // namespace lzh
