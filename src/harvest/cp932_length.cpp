#include "harvest/cp932_length.h"

#include "core/posix/cp932.h"

#include <limits>

namespace {

// The characters of body, counted no further than limit.
std::int64_t CountUpTo(const QByteArray& body, std::int64_t limit) {
    std::int64_t length = 0;
    const qsizetype size = body.size();
    for (qsizetype i = 0; i < size && length < limit; ++i) {
        if (posix::IsCp932LeadByte(static_cast<unsigned char>(body[i]))) {
            ++i; // the trail byte, whatever it is; a lead byte at the very end stands alone
        }
        ++length;
    }
    return length;
}

} // namespace

std::int64_t Cp932Length(const QByteArray& body) {
    return CountUpTo(body, std::numeric_limits<std::int64_t>::max());
}

bool Cp932LengthReaches(const QByteArray& body, std::int64_t characters) {
    const std::int64_t size = body.size();
    if (size < characters) {
        return false;
    }
    if (size >= 2 * characters) {
        return true;
    }
    return CountUpTo(body, characters) >= characters;
}
