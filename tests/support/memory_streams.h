/*
 * Hands a decoder its input from one byte vector and gathers its output in another, so a round
 * trip can be checked by comparing the two.
 */
#pragma once

// The decoder's source and sink over memory, for tests and fuzz targets that round-trip bytes.
#include "lzh/decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

class MemorySource final : public lzh::DecodeSource {
public:
    explicit MemorySource(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        // With 5 bytes left and size 8, n is 5; the next call returns 0.
        const std::size_t n = std::min(size, m_bytes.size() - m_offset);
        std::memcpy(buffer, m_bytes.data() + m_offset, n);
        m_offset += n;
        return n;
    }

private:
    // Held by reference, so the vector must outlive the source.
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_offset = 0;
};

class MemorySink final : public lzh::DecodeSink {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<std::uint8_t> bytes;
};
