#pragma once

#include "platform/archiver.h"

// Says what the test wants about the archiver, to reach the path where it could not run.
class FixedArchiverAvailability final : public ArchiverAvailability {
public:
    explicit FixedArchiverAvailability(bool available = true) : m_available(available) {}
    bool ArchiverAvailable() const override { return m_available; }
    void Set(bool available) { m_available = available; }

private:
    bool m_available = true;
};
