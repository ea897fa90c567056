#include "harvest/cp932_length.h"

#include "core/posix/cp932.h"

std::int64_t Cp932Length(const QByteArray& body) {
    std::int64_t length = 0;
    const qsizetype size = body.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (posix::IsCp932LeadByte(static_cast<unsigned char>(body[i]))) {
            ++i; // the trail byte, whatever it is; a lead byte at the very end stands alone
        }
        ++length;
    }
    return length;
}

bool Cp932LengthReaches(const QByteArray& body, std::int64_t characters) {
    const std::int64_t size = body.size();
    if (size < characters) {
        return false;
    }
    if (size >= 2 * characters) {
        return true;
    }
    std::int64_t length = 0;
    for (qsizetype i = 0; i < body.size() && length < characters; ++i) {
        if (posix::IsCp932LeadByte(static_cast<unsigned char>(body[i]))) {
            ++i;
        }
        ++length;
    }
    return length >= characters;
}
