// Any bytes as a stored listing, as the index reads it. Every hour's text is what search matches:
// it holds no run of white space, normalising it again changes nothing, and every piece of its
// folded form is found in it. A query read from the text writes back as a query that reads the
// same.
#include "index/listing_text.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "listing_text: %s\n", what);
        std::abort();
    }
}

void CheckBlock(const HourBlock& block) {
    Check(!block.text.contains(QStringLiteral("  ")), "a run of spaces in an hour's text");
    Check(NormalizeKc(block.text) == block.text, "an hour's text changes when normalised again");
    const QString folded = FoldForSearch(block.text);
    if (folded.size() >= 3) {
        const QString piece = folded.mid(folded.size() / 3, folded.size() / 3);
        if (!piece.trimmed().isEmpty() && FoldForSearch(piece) == piece) {
            Check(FindFolded(folded, piece) >= 0, "a piece of the folded text is not found in it");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const HourBlock& block : ListingHourBlocks(bytes)) {
        CheckBlock(block);
    }
    const SearchQuery query = ParseQuery(QString::fromUtf8(bytes.left(256)));
    const SearchQuery again = ParseQuery(QueryText(query));
    Check(again.words == query.words && again.excluded == query.excluded,
          "a query written back reads otherwise");
    return 0;
}
