// Any bytes as the record of the pictures' origins: every entry read is under a name a picture in
// image/ can have, and the record written from what was read reads back the same.
#include "harvest/image_cache.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "picture_origins: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QHash<QByteArray, PictureOrigin> read = ParsePictureOrigins(text);
    for (auto entry = read.cbegin(); entry != read.cend(); ++entry) {
        if (entry.key().isEmpty() || PictureLocalName(entry.key()) != entry.key()) {
            Fail("an entry under a name no picture has");
        }
    }
    if (ParsePictureOrigins(PictureOriginsText(read)) != read) {
        Fail("the record written reads back otherwise");
    }
    return 0;
}
