// Any bytes as a Retry-After header's value, at any moment a clock can show (1970 to about 2500):
// the wait asked for is never negative.
#include "platform/http_client.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(std::int64_t)) {
        return 0;
    }
    std::int64_t now = 0;
    std::memcpy(&now, data, sizeof now);
    now &= (std::int64_t{1} << 34) - 1;
    const QByteArray value(reinterpret_cast<const char*>(data) + sizeof now,
                           static_cast<qsizetype>(size - sizeof now));
    const auto wait = http::ParseRetryAfter(value, now);
    if (wait && wait->count() < 0) {
        std::fprintf(stderr, "retry_after: a negative wait\n");
        std::abort();
    }
    return 0;
}
