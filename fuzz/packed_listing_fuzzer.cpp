// Any bytes as the index's packed blobs of a listing (read back from a file others can change),
// and as the texts of a listing packed by the writer. Blobs that read keep every block inside
// them; packed texts read back as written, and a word taken from a block's text is found in that
// block and never ruled out by the file's signature.
#include "index/packed_listing.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "packed_listing: %s\n", what);
        std::abort();
    }
}

void ReadAsBlobs(const char* data, std::size_t size) {
    // The first half as texts, the rest as the blobs beside them.
    const std::size_t half = size / 2;
    std::string text;
    if (!UnpackTexts(data, half, text)) {
        text.assign(data, half);
    }
    const QByteArray rest(data + half, qsizetype(size - half));
    if (const std::optional<BlocksView> blocks =
            BlocksView::Of(rest.constData(), std::size_t(rest.size()), text)) {
        for (std::size_t i = 0; i < blocks->Count(); ++i) {
            const PackedBlock block = blocks->Block(i);
            Check(block.begin <= block.end && block.end < text.size(), "a block outside");
        }
    }
    if (const std::optional<ShownView> shown = ShownView::Of(rest, text)) {
        for (std::size_t i = 0; i < shown->Count(); ++i) {
            (void)shown->Block(i);
        }
    }
    (void)ReadChannels(rest);
    const ScanWords words = PrepareScanWords({QStringLiteral("a")}, {});
    std::vector<std::uint32_t> hits;
    ScanTexts(text, words, hits);
    Check(std::is_sorted(hits.begin(), hits.end()), "hits out of order");
    Check(hits.empty() || hits.back() < text.size(), "a hit past the texts");
}

void PackAndReadBack(const char* data, std::size_t size) {
    ListingRead read;
    read.readable = true;
    read.parts.date = QDate(2027, 1, 5);
    // Hours' texts as the read pass gives them: valid UTF-8 without line breaks.
    const QStringList pieces = QString::fromUtf8(data, qsizetype(size)).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < pieces.size() && i < 24; ++i) {
        read.blocks.emplace_back(int((i + 4) % 24), pieces[i].toUtf8());
    }
    const PackedListing packed = PackListing(read);
    std::string texts;
    Check(UnpackTexts(packed.texts.constData(), std::size_t(packed.texts.size()), texts),
          "packed texts do not read");
    const std::optional<BlocksView> view =
        BlocksView::Of(packed.blocks.constData(), std::size_t(packed.blocks.size()), texts);
    Check(view.has_value(), "packed blocks do not read");
    Check(view->Count() == read.blocks.size(), "a block lost");
    const std::optional<ShownView> shown = ShownView::Of(packed.shown, texts);
    Check(shown && shown->Count() == view->Count(), "shown texts do not read");
    for (std::size_t i = 0; i < view->Count(); ++i) {
        const PackedBlock block = view->Block(i);
        const std::string text(texts.data() + block.begin, block.end - block.begin);
        const QByteArray& original = read.blocks[i].second;
        Check(text.size() == std::size_t(original.size()), "a text of another length");
        const QString shownText = shown->Block(i).text;
        const QString stored = shownText.isEmpty() ? QString::fromUtf8(original) : shownText;
        Check(stored == QString::fromUtf8(original), "an hour's text not as stored");
        const QString whole = QString::fromUtf8(text.data(), qsizetype(text.size()));
        if (whole.isEmpty()) {
            continue;
        }
        const QString word = whole.mid(whole.size() / 3, std::max<qsizetype>(1, whole.size() / 3));
        if (word.trimmed().isEmpty() || word.front().isLowSurrogate() ||
            word.back().isHighSurrogate()) {
            continue;
        }
        const ScanWords words = PrepareScanWords({word}, {});
        Check(MayHold(packed.signature.constData(), std::size_t(packed.signature.size()), words),
              "the signature rules out a word the texts hold");
        std::vector<std::uint32_t> hits;
        ScanTexts(texts, words, hits);
        Check(std::find(hits.begin(), hits.end(), block.begin) != hits.end() &&
                  view->IndexAt(block.begin) == i,
              "a word of a block not found in it");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const char*>(data);
    ReadAsBlobs(bytes, size);
    PackAndReadBack(bytes, size);
    return 0;
}
