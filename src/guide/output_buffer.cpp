/*
 * Gathers bytes until 64 KiB are reached, then writes them out; a smaller remainder leaves only
 * through an explicit Flush.
 */
#include "guide/output_buffer.h"

#include <QIODevice>

namespace {
constexpr qsizetype kChunkSize = 64 * 1024;
}

OutputBuffer::OutputBuffer(QIODevice& device) : m_device(device) {
    m_chunk.reserve(kChunkSize + 4096);
}

void OutputBuffer::Append(const char* data, qsizetype size) {
    m_chunk.append(data, size);
    if (m_chunk.size() >= kChunkSize) {
        Flush();
    }
}

void OutputBuffer::Append(char c) {
    m_chunk.append(c);
    if (m_chunk.size() >= kChunkSize) {
        Flush();
    }
}

bool OutputBuffer::Flush() {
    if (!m_failed && !m_chunk.isEmpty()) {
        m_failed = m_device.write(m_chunk) != m_chunk.size();
    }
    // Cleared after a failure too, so later appends don't pile up; m_failed stays set and stops
    // further writes.
    m_chunk.clear();
    return !m_failed;
}
