/*
 * Keeps one progress listener per thread; nested scopes each save the listener they replace and
 * restore it when destroyed.
 */
#include "lzh/progress.h"

namespace lzh {
namespace {

thread_local ProgressSink t_sink;

} // namespace

ScopedProgress::ScopedProgress(ProgressSink sink) : m_previous(std::move(t_sink)) {
    t_sink = std::move(sink);
}

ScopedProgress::~ScopedProgress() {
    t_sink = std::move(m_previous);
}

void NoteProgress(std::size_t done, std::size_t total) {
    if (t_sink) {
        t_sink(done, total);
    }
}

} // namespace lzh
