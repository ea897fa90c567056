#include "index/listing_read.h"

#include "core/file_reader.h"
#include "core/page_charset.h"
#include "core/posix/cores.h"
#include "guide/programme_reader.h"
#include "index/listing_text.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr qint64 kMaxListingBytes = 64LL * 1024 * 1024;
constexpr qint64 kJapanOffsetSecs = 9 * 3600;
constexpr qint64 kDaySecs = 24 * 3600;
// Threads that read and cut listing files for the index, beside the one that writes the rows.
constexpr unsigned kMaxReadThreads = 4;

} // namespace

std::optional<FileStamp> StampOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{static_cast<qint64>(status.st_size),
                     static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000LL +
                         status.st_mtim.tv_nsec};
}

ListingRead ReadListing(const QString& html, const QString& name) {
    ListingRead read;
    read.name = name;
    const std::optional<ListingNameParts> parts = ParseListingName(name);
    // The stamp is taken before reading: a write racing the read is seen as a change next time.
    const std::optional<FileStamp> before = StampOf(html + name);
    if (!parts || !before || before->size > kMaxListingBytes) {
        return read;
    }
    const FileBytes file = ReadWholeFile(html + name, kMaxListingBytes, LinkRule::Refuse);
    if (!file.bytes) {
        return read;
    }
    read.readable = true;
    read.parts = *parts;
    read.stamp = *before;
    const QString text = DecodeStoredPage(*file.bytes);
    for (const HourBlock& block : ListingHourBlocksOfText(text)) {
        read.blocks.emplace_back(block.hour, block.text.toUtf8());
    }
    const guide::ReadResult programmes = guide::ReadProgrammesFromText(text, name);
    read.programmesRead = programmes.report.Readable();
    read.programmes.reserve(std::size_t(programmes.programmes.size()));
    for (const guide::Programme& programme : programmes.programmes) {
        ProgrammeRow row;
        row.start = programme.start.toSecsSinceEpoch();
        // Japan keeps +09:00 the year round; a zone's conversion per programme cost more than
        // the rest of the row.
        row.hour = int(((row.start + kJapanOffsetSecs) % kDaySecs + kDaySecs) % kDaySecs / 3600);
        row.channel = programme.channel.toUtf8();
        row.open = !programme.stop.isValid();
        row.stop = row.open ? guide::BroadcastDayEnd(programme.date).toSecsSinceEpoch()
                            : programme.stop.toSecsSinceEpoch();
        row.title = programme.title.toUtf8();
        row.detail = programme.detail.toUtf8();
        const QString marks = programme.marks.join(QLatin1Char(' '));
        row.marks = marks.toUtf8();
        row.text = programme.text.toUtf8();
        row.search = ProgrammeSearchText(programme.title, programme.text, programme.marks).toUtf8();
        read.programmes.push_back(std::move(row));
    }
    return read;
}

std::vector<ListingRead> ReadListings(const QString& htmlFolder, const QStringList& names) {
    const QString html = htmlFolder + QLatin1Char('/');
    std::vector<ListingRead> reads(std::size_t(names.size()));
    const unsigned threads =
        std::max(1u, std::min({posix::UsableCores(), kMaxReadThreads, unsigned(names.size())}));
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i = next++; i < names.size(); i = next++) {
            reads[std::size_t(i)] = ReadListing(html, names[i]);
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) {
        helpers.emplace_back(work);
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return reads;
}
