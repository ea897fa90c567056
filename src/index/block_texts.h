#pragma once

#include "core/catalogue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// The searchable text of every indexed hour block, held compactly in memory (UTF-8, ASCII letters
// in small case), and a scan of it that finds every occurrence of a word however short. Listings
// repeat their words so much that most queries hit most hours of a full store: a trigram table
// narrows nothing there and costs most of the build, while a scan of the bytes takes a few
// milliseconds a thread.

struct TextBlock {
    qint64 id = 0; // the block's row, or the programme's
    int hour = 0;
    qint64 start = 0; // seconds since 1970: the programme's times, or the hour's
    qint64 stop = 0;
    std::uint32_t begin = 0; // its bytes in TextFile::text
    std::uint32_t end = 0;
    bool asStored = true; // no capital ASCII letter was folded
};

struct TextFile {
    qint64 id = 0; // the file's row; a file indexed anew gets a new one
    QString name;
    RegionNumber region = 0;
    BandNumber band = 0;
    qint64 day = 0;          // Julian day
    bool programmes = false; // its blocks are programmes; else the hours of a grid not read
    std::string text;        // the blocks' texts one after another, each ended by '\n'
    std::vector<TextBlock> blocks;

    void AddBlock(qint64 blockId, int hour, const char* utf8, std::size_t size);
    void AddBlock(qint64 blockId, int hour, qint64 start, qint64 stop, const char* utf8,
                  std::size_t size);
};

// Folded query words as UTF-8, ready for the scan.
struct ScanWords {
    std::vector<std::string> words; // every one must occur in the block; the longest first
    std::vector<std::string> excluded;
};
ScanWords PrepareScanWords(const QStringList& words, const QStringList& excluded);

struct BlockRef {
    std::uint32_t file = 0; // index into the files scanned
    std::uint32_t block = 0;
};

// Every block of the files that holds all words and none of the excluded, on several threads.
std::vector<BlockRef> ScanBlocks(const std::vector<const TextFile*>& files, const ScanWords& words);
