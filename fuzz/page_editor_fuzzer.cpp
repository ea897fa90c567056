// Any bytes as a fetched page: both passes must give what the per-byte rules give, byte for
// byte, the same pictures, and a listing that ends in the trailer.
#include "harvest/page_editor.h"
#include "harvest/page_editor_reference.h"

#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Runs the page through the two passes one at a time, then through EditListingPage in one go, and
// compares each stage with its naive counterpart or with the stage before. The second pass and its
// reference both start from the kept section, already proven equal, so a mismatch there belongs to
// the second pass alone.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "page editor: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace page_editor_reference;
    const QByteArray page(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // At least one yield is required even for an empty page.
    int yields = 0;
    const QByteArray kept = KeepListingSection(page, [&yields] { ++yields; });
    const QByteArray expectedKept = NaiveKeepListingSection(page);
    Check(kept == expectedKept, "first pass differs from the per-byte rules");
    Check(yields >= 1, "first pass did not yield as it began");

    // The stale entry must be gone afterwards, which shows that the pass replaces the list rather
    // than adding to it.
    TextList list3{true, {QStringLiteral("stale.gif")}};
    QStringList expectedPictures;
    const QByteArray edited = AnchorHoursAndPictures(kept, list3);
    Check(edited == NaiveAnchorHoursAndPictures(kept, expectedPictures),
          "second pass differs from the per-byte rules");
    // The reference's pictures are sorted before comparing, so list3 must come out in sorted
    // order, with any duplicates equally often.
    std::sort(expectedPictures.begin(), expectedPictures.end());
    Check(list3.items == expectedPictures, "picture list differs");

    TextList again{true, {}};
    const QByteArray listing = EditListingPage(page, again, nullptr);
    Check(listing == edited + QByteArray(kListingTrailer.data(),
                                         static_cast<qsizetype>(kListingTrailer.size())),
          "listing is not both passes followed by the trailer");
    Check(again.items == list3.items, "picture list differs between runs");
    return 0;
}
