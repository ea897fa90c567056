#pragma once

#include <QString>
#include <cstdint>

// What failed in a walk over many files: every failure counts, the first keeps its path and its
// reason (Japanese text) for the message that reports the walk.
struct FailureRecord {
    std::uint64_t count = 0;
    QString firstPath;
    QString firstReason;

    void Note(const QString& path, const QString& reason) {
        if (count++ == 0) {
            firstPath = path;
            firstReason = reason;
        }
    }
    bool Any() const { return count != 0; }
};
