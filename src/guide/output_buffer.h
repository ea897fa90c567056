#pragma once

#include <QByteArray>

class QIODevice;

// Bytes gathered into chunks before they reach the device, so an export of thousands of
// programmes makes a few hundred writes, never holds the document, and notices the first write
// that fails.
class OutputBuffer final {
public:
    explicit OutputBuffer(QIODevice& device);
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    void Append(const QByteArray& bytes) { Append(bytes.constData(), bytes.size()); }
    void Append(const char* data, qsizetype size);
    void Append(char c);
    // Hands what is gathered to the device; false once any write has failed.
    bool Flush();
    bool Failed() const { return m_failed; }

private:
    QIODevice& m_device;
    QByteArray m_chunk;
    bool m_failed = false;
};
