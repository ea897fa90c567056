#include "index/listing_read.h"

#include "core/file_reader.h"
#include "core/page_charset.h"
#include "core/page_pieces.h"
#include "core/posix/cores.h"
#include "core/text.h"
#include "guide/marks_table.h"
#include "guide/programme_reader.h"
#include "index/listing_text.h"

#include <QFile>
#include <algorithm>
#include <span>
#include <string>
#include <sys/stat.h>

namespace {

constexpr qint64 kMaxListingBytes = 64LL * 1024 * 1024;
constexpr qint64 kJapanOffsetSecs = 9 * 3600;
constexpr qint64 kDaySecs = 24 * 3600;

// Where a row's texts stand in its listing's texts.
struct RowSpans {
    std::pair<qsizetype, qsizetype> channel, title, detail, marks, text, search;
};

class RowTexts final {
public:
    explicit RowTexts(QByteArray& texts) : m_texts(texts) {}

    std::pair<qsizetype, qsizetype> Add(QStringView text) {
        const qsizetype from = m_texts.size();
        AppendUtf8(m_texts, text);
        return {from, m_texts.size() - from};
    }
    // Programmes of one channel share its name's text (the reader gives them one name).
    std::pair<qsizetype, qsizetype> Channel(const QString* channel) {
        if (channel != m_lastChannel) {
            m_lastChannel = channel;
            m_channel = Add(*channel);
        }
        return m_channel;
    }
    std::pair<qsizetype, qsizetype> Marks(std::span<const std::uint8_t> marks) {
        const qsizetype from = m_texts.size();
        for (std::size_t i = 0; i < marks.size(); ++i) {
            if (i > 0) {
                m_texts.append(' ');
            }
            AppendUtf8(m_texts, guide::MarkText(marks[i]));
        }
        return {from, m_texts.size() - from};
    }
    // The search text (title, text and marks as ProgrammeSearchText joins them, normalized),
    // and the title and text, which are the same bytes within it where NFKC changed nothing.
    void Texts(const guide::ProgrammeView& programme, RowSpans& spans) {
        // NFKC of the joined text is that of its parts: a separator is a character it leaves
        // alone and that nothing combines with.
        const char separator = char(kMarkSeparator);
        const qsizetype from = m_texts.size();
        const bool titleAsIs = AppendNormalizedKcUtf8(m_texts, programme.title);
        spans.title = {from, m_texts.size() - from};
        m_texts.append(separator);
        const qsizetype textFrom = m_texts.size();
        const bool textAsIs = AppendNormalizedKcUtf8(m_texts, programme.text);
        spans.text = {textFrom, m_texts.size() - textFrom};
        for (const std::uint8_t mark : programme.marks) {
            m_texts.append(separator);
            AppendNormalizedKcUtf8(m_texts, guide::MarkText(mark));
            m_texts.append(separator);
        }
        spans.search = {from, m_texts.size() - from};
        if (!titleAsIs) {
            spans.title = Add(programme.title);
        }
        if (!textAsIs) {
            spans.text = Add(programme.text);
        }
    }

private:
    QByteArray& m_texts;
    const QString* m_lastChannel = nullptr;
    std::pair<qsizetype, qsizetype> m_channel;
};

// The rows of a listing's programmes, their texts in one buffer of the listing's: a row's
// fields point into it, so a listing's thousand texts are one allocation, not six each.
void ReadRows(const PagePieces& pieces, const QString& name, qsizetype pageBytes,
              ListingRead& read) {
    read.texts.reserve(pageBytes * 2);
    RowTexts texts(read.texts);
    std::vector<RowSpans> spans;
    const auto take = [&](const guide::ProgrammeView& programme) {
        ProgrammeRow row;
        row.start = programme.start;
        // Japan keeps +09:00 the year round; a zone's conversion per programme cost more than
        // the rest of the row.
        row.hour = int(((row.start + kJapanOffsetSecs) % kDaySecs + kDaySecs) % kDaySecs / 3600);
        row.open = programme.open;
        row.stop =
            row.open ? guide::BroadcastDayEnd(programme.date).toSecsSinceEpoch() : programme.stop;
        read.programmes.push_back(std::move(row));
        RowSpans& span = spans.emplace_back();
        span.channel = texts.Channel(programme.channel);
        span.detail = texts.Add(programme.detail);
        span.marks = texts.Marks(programme.marks);
        texts.Texts(programme, span);
    };
    read.programmesRead = guide::VisitProgrammes(pieces, name, take).Readable();
    // The buffer moves no more: the rows may point into it.
    const char* base = read.texts.constData();
    const auto view = [base](std::pair<qsizetype, qsizetype> span) {
        return QByteArray::fromRawData(base + span.first, span.second);
    };
    for (std::size_t i = 0; i < spans.size(); ++i) {
        ProgrammeRow& row = read.programmes[i];
        row.channel = view(spans[i].channel);
        row.title = view(spans[i].title);
        row.detail = view(spans[i].detail);
        row.marks = view(spans[i].marks);
        row.text = view(spans[i].text);
        row.search = view(spans[i].search);
    }
}

} // namespace

std::optional<FileStamp> StampOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return StampOf(status);
}

FileStamp StampOf(const struct stat& status) {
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
    // One decode and one walk of the page for its programmes or, where none are read, its hours.
    const QString text = DecodeStoredPage(*file.bytes);
    const PagePieces pieces = WalkPage(text);
    ReadRows(pieces, name, file.bytes->size(), read);
    // A listing read into programmes is searched by them: its hours are not cut at all.
    if (!read.programmesRead) {
        for (Utf8HourBlock& block : ListingHourBlocksUtf8(pieces)) {
            read.blocks.emplace_back(block.hour, std::move(block.text));
        }
    }
    return read;
}

std::vector<ListingRead> ReadListings(const QString& htmlFolder, const QStringList& names) {
    const QString html = htmlFolder + QLatin1Char('/');
    std::vector<ListingRead> reads(std::size_t(names.size()));
    posix::ForEachOnThreads(std::size_t(names.size()), posix::UsableCores(), [&](std::size_t i) {
        reads[i] = ReadListing(html, names[qsizetype(i)]);
    });
    return reads;
}
