#pragma once

#include "index/listing_read.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A listing file as the index keeps it: a few blobs a file, not a row a programme, so a build
// writes thousands of rows and a search reads only the files it may hit, each in one piece.
//   - texts: what a search scans: its blocks' texts (a programme each where the grid was read,
//     else an hour each) folded as a query is (NFKC, ASCII letters small), each ended by a line
//     break; compressed.
//   - blocks: each block's span, hour anchor and channel; read only for a file with hits.
//   - shown: what a hit shows that texts cannot give back (title, detail, marks and text as the
//     page has them), compressed against the texts.
//   - channels: the channels in header order, each with its first start, so that a search
//     settles the last programme of the day before when it reads it, not the writer.
//   - signature: bits of the characters and character pairs of texts, so that a search skips
//     the files whose texts cannot hold its words.
// The bytes come back from a file others may change: every reader checks them and takes what
// does not fit for no file.

struct PackedListing {
    QByteArray texts;
    QByteArray blocks;
    QByteArray shown;
    QByteArray channels;
    QByteArray signature;
};

// ListingRead::blocks are used only where the grid was not read.
PackedListing PackListing(const ListingRead& read);

// The folded texts of a texts blob into text (its buffer reused); false when they do not read.
bool UnpackTexts(const char* data, std::size_t size, std::string& text);

struct PackedBlock {
    std::uint32_t begin = 0; // its text in the unpacked texts
    std::uint32_t end = 0;
    qint64 start = 0; // seconds since 1970
    qint64 stop = 0;  // for an open one, the day's end
    int hour = 0;     // its anchor, as in #L
    bool open = false;
    int channel = -1; // into the channels
};

// A blocks blob, checked against the texts it describes.
class BlocksView {
public:
    static std::optional<BlocksView> Of(const char* data, std::size_t size, std::string_view text);
    std::size_t Count() const { return m_count; }
    PackedBlock Block(std::size_t index) const;
    // The block whose text holds the offset (Count() past the last).
    std::size_t IndexAt(std::size_t offset) const;

private:
    std::string m_raw;
    std::size_t m_count = 0;
    qint64 m_base = 0;
};

struct ChannelStart {
    QString name;
    qint64 firstStart = 0;
};
std::optional<std::vector<ChannelStart>> ReadChannels(const QByteArray& channels);

// A block as a hit shows it; for an hour, text alone (empty: the same as its folded text).
struct ShownBlock {
    QString title;
    QString detail;
    QString marks;
    QString text;
};

// A shown blob unpacked (against the texts it was packed with), each block's texts made only
// when asked for.
class ShownView {
public:
    // None when the bytes do not read.
    static std::optional<ShownView> Of(const QByteArray& shown, std::string_view text);
    std::size_t Count() const { return m_offsets.size(); }
    ShownBlock Block(std::size_t index) const;

private:
    std::string m_raw;
    std::vector<std::uint32_t> m_offsets; // where each block's texts start in m_raw
};

// Folded query words as UTF-8, ready for the scan.
struct ScanWords {
    std::vector<std::string> words; // every one must occur in the block; the longest first
    std::vector<std::string> excluded;
    std::vector<std::uint32_t> bits; // the signature bits every word needs
};
ScanWords PrepareScanWords(const QStringList& words, const QStringList& excluded);

// False only when texts with this signature cannot hold the words; a signature that does not
// read holds anything.
bool MayHold(const char* signature, std::size_t size, const ScanWords& words);

// The blocks of the unpacked texts holding every word and none of the excluded, by where their
// text begins, in order.
void ScanTexts(std::string_view text, const ScanWords& words, std::vector<std::uint32_t>& hits);
