#include "harvest/page_editor.h"

#include "core/text.h"

#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline bool MatchesAt(const char* data, qsizetype size, qsizetype p, std::string_view marker) {
    const auto length = static_cast<qsizetype>(marker.size());
    if (p < 0 || p > size - length) {
        return false;
    }
    for (qsizetype i = 0; i < length; ++i) {
        if (AsciiLower(data[p + i]) != AsciiLower(marker[static_cast<size_t>(i)])) {
            return false;
        }
    }
    return true;
}

// The comment markers of the listing service and what a match does, state by state.
struct SectionState {
    std::string_view marker;
    bool copyingAfterMatch;
    bool endsPass;
};

constexpr std::array<SectionState, 4> kSectionStates = {{
    {kHeaderMarker, false, false},
    {kNaviMarker, true, false},
    {kLinkMarker, false, false},
    {kEndMarker, false, true},
}};

// The part of a marker before its first letter: it can be searched for byte for byte.
constexpr std::string_view CaseFreePrefix(std::string_view marker) {
    size_t length = 0;
    while (length < marker.size() && !IsAsciiLetter(marker[length])) {
        ++length;
    }
    return marker.substr(0, length);
}

constexpr bool SectionMarkersStartWithNonLetters() {
    for (const SectionState& state : kSectionStates) {
        if (CaseFreePrefix(state.marker).empty()) {
            return false;
        }
    }
    return true;
}
static_assert(SectionMarkersStartWithNonLetters());

constexpr std::string_view kHourMark = "<font color=''><small>";
constexpr std::string_view kHourAnchorStart = "<A NAME='L";
constexpr std::string_view kHourAnchorEnd = "'>";
constexpr std::string_view kPictureMark = "src=";
constexpr std::string_view kLocalPictureStart = "src='../image/";
// "src='/ntv/" on the service's pages; the harvest puts "ntv/" back when it builds the address.
constexpr qsizetype kPictureAddressOffset = 10;
constexpr char kApostrophe = '\'';

// Yielding costs far more than scanning a byte, so the clock is read only every few thousand
// bytes and the yield runs only when a window repaint could be due.
constexpr auto kYieldInterval = std::chrono::milliseconds(10);
constexpr qsizetype kClockStride = 4096;

class YieldPacer {
public:
    explicit YieldPacer(const std::function<void()>& yield) : m_yield(yield) {
        if (m_yield) {
            m_yield();
            m_last = std::chrono::steady_clock::now();
        }
    }

    void Check() {
        if (!m_yield) {
            return;
        }
        if (std::chrono::steady_clock::now() - m_last >= kYieldInterval) {
            m_yield();
            m_last = std::chrono::steady_clock::now();
        }
    }

private:
    const std::function<void()>& m_yield;
    std::chrono::steady_clock::time_point m_last{};
};

// Appends into a buffer sized ahead, avoiding QByteArray's general insert path per piece.
class ByteWriter {
public:
    explicit ByteWriter(qsizetype capacity) { m_bytes.resize(std::max<qsizetype>(capacity, 64)); }

    void Append(const char* data, qsizetype length) {
        if (length <= 0) {
            return;
        }
        Reserve(length);
        std::memcpy(m_bytes.data() + m_size, data, static_cast<size_t>(length));
        m_size += length;
    }
    void Append(std::string_view text) { Append(text.data(), static_cast<qsizetype>(text.size())); }
    void Append(char byte) {
        Reserve(1);
        m_bytes.data()[m_size++] = byte;
    }

    QByteArray Take() && {
        m_bytes.truncate(m_size);
        return std::move(m_bytes);
    }

private:
    void Reserve(qsizetype length) {
        if (m_size + length > m_bytes.size()) {
            m_bytes.resize(std::max(m_bytes.size() * 2, m_size + length));
        }
    }

    QByteArray m_bytes;
    qsizetype m_size = 0;
};

// First position in [from, limit) where marker matches (it may reach beyond limit), else -1.
qsizetype FindMarker(const QByteArray& buffer, qsizetype from, qsizetype limit,
                     std::string_view marker) {
    const char* data = buffer.constData();
    const qsizetype size = buffer.size();
    const std::string_view prefix = CaseFreePrefix(marker);
    const auto prefixLength = static_cast<qsizetype>(prefix.size());
    qsizetype p = from;
    while (p < limit) {
        // The prefix may run past limit, as the marker may.
        const qsizetype searchEnd = std::min(size, limit - 1 + prefixLength);
        const void* hit =
            memmem(data + p, static_cast<size_t>(searchEnd - p), prefix.data(), prefix.size());
        if (hit == nullptr) {
            return -1;
        }
        p = static_cast<const char*>(hit) - data;
        if (MatchesAt(data, size, p, marker)) {
            return p;
        }
        ++p;
    }
    return -1;
}

// Pass 2 need only stop where a byte is zero or where the first two bytes of a mark stand; in
// listing pages '<' and 's' alone are everywhere.
static_assert(!IsAsciiLetter(kHourMark[0]) && IsAsciiLetter(kHourMark[1]));
static_assert(IsAsciiLetter(kPictureMark[0]) && IsAsciiLetter(kPictureMark[1]));
constexpr char kCaseBit = 0x20;

inline bool IsCandidate(const char* data, qsizetype size, qsizetype p) {
    if (data[p] == '\0') {
        return true;
    }
    if (p + 1 >= size) {
        return false;
    }
    const char next = static_cast<char>(data[p + 1] | kCaseBit);
    return (data[p] == kHourMark[0] && next == kHourMark[1]) ||
           (static_cast<char>(data[p] | kCaseBit) == kPictureMark[0] && next == kPictureMark[1]);
}

qsizetype NextCandidate(const char* data, qsizetype size, qsizetype p) {
#if defined(__SSE2__)
    constexpr qsizetype kLanes = 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i caseBit = _mm_set1_epi8(kCaseBit);
    const __m128i hourFirst = _mm_set1_epi8(kHourMark[0]);
    const __m128i hourSecond = _mm_set1_epi8(kHourMark[1]);
    const __m128i pictureFirst = _mm_set1_epi8(kPictureMark[0]);
    const __m128i pictureSecond = _mm_set1_epi8(kPictureMark[1]);
    while (p + kLanes < size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        const __m128i next =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + 1)), caseBit);
        const __m128i hour =
            _mm_and_si128(_mm_cmpeq_epi8(bytes, hourFirst), _mm_cmpeq_epi8(next, hourSecond));
        const __m128i picture =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, caseBit), pictureFirst),
                          _mm_cmpeq_epi8(next, pictureSecond));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_or_si128(hour, picture)));
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += kLanes;
    }
#endif
    while (p < size && !IsCandidate(data, size, p)) {
        ++p;
    }
    return p;
}

// State of pass 2 over one section.
class PictureAndHourEditor {
public:
    PictureAndHourEditor(const QByteArray& section, TextList& list3)
        : m_data(section.constData()), m_size(section.size()), m_out(m_size + m_size / 4),
          m_list3(list3) {}

    int HourAnchors() const { return m_hourAnchors; }

    QByteArray Run() && {
        qsizetype runStart = 0;
        qsizetype p = 0;
        while (true) {
            p = NextCandidate(m_data, m_size, p);
            if (p >= m_size) {
                break;
            }
            if (m_data[p] != '\0' && !IsHourMarkAt(p) && !IsPictureMarkAt(p)) {
                ++p;
                continue;
            }
            m_out.Append(m_data + runStart, p - runStart);
            p = EditAt(p);
            runStart = p;
        }
        m_out.Append(m_data + runStart, std::min(p, m_size) - runStart);
        FillList3();
        return std::move(m_out).Take();
    }

private:
    bool IsHourMarkAt(qsizetype p) const { return MatchesAt(m_data, m_size, p, kHourMark); }
    bool IsPictureMarkAt(qsizetype p) const { return MatchesAt(m_data, m_size, p, kPictureMark); }

    // One position: hour mark, then picture reference, then the byte itself. Returns the next
    // position.
    qsizetype EditAt(qsizetype p) {
        if (IsHourMarkAt(p)) {
            m_out.Append(kHourMark);
            m_out.Append(kHourAnchorStart);
            const qsizetype hour = p + static_cast<qsizetype>(kHourMark.size());
            if (hour < m_size) {
                m_out.Append(m_data[hour]);
                if (hour + 1 < m_size && m_data[hour + 1] != '<') {
                    m_out.Append(m_data[hour + 1]);
                }
            }
            m_out.Append(kHourAnchorEnd);
            ++m_hourAnchors;
            p = hour;
        }
        if (IsPictureMarkAt(p)) {
            p = EditPictureAt(p);
        }
        if (p < m_size && m_data[p] != '\0') {
            m_out.Append(m_data[p]);
        }
        return p + 1;
    }

    // Returns the position of the apostrophe that closes the address, or the end.
    qsizetype EditPictureAt(qsizetype p) {
        const qsizetype start = std::min(p + kPictureAddressOffset, m_size);
        const void* apostrophe =
            std::memchr(m_data + start, kApostrophe, static_cast<size_t>(m_size - start));
        const qsizetype end =
            apostrophe == nullptr ? m_size : static_cast<const char*>(apostrophe) - m_data;
        const std::string_view address(m_data + start, static_cast<size_t>(end - start));
        // An empty address names no picture.
        if (!address.empty()) {
            // A sorted list is made unique once sorted; without hashing, that is the cheaper way.
            if (m_list3.sorted || m_seen.insert(address).second) {
                m_addresses.push_back(address);
            }
        }
        const size_t slash = address.rfind('/');
        m_out.Append(kLocalPictureStart);
        m_out.Append(slash == std::string_view::npos ? address : address.substr(slash + 1));
        return end;
    }

    // A page may name a million pictures: inserting each into a sorted list would take
    // quadratic time, so they are gathered first and sorted once.
    void FillList3() {
        if (m_list3.sorted) {
            // Byte order is the order of the Latin-1 texts.
            std::sort(m_addresses.begin(), m_addresses.end());
            m_addresses.erase(std::unique(m_addresses.begin(), m_addresses.end()),
                              m_addresses.end());
        }
        m_list3.items.reserve(static_cast<qsizetype>(m_addresses.size()));
        for (const std::string_view address : m_addresses) {
            // Latin-1 keeps every page byte as one character, so the address text gives back
            // the page's own bytes.
            m_list3.items.append(
                QString::fromLatin1(address.data(), static_cast<qsizetype>(address.size())));
        }
    }

    const char* m_data;
    qsizetype m_size;
    ByteWriter m_out;
    TextList& m_list3;
    std::unordered_set<std::string_view> m_seen;
    std::vector<std::string_view> m_addresses; // unsorted list: in the order first met
    int m_hourAnchors = 0;
};

} // namespace

QString EditReport::Missing() const {
    // No hour at all and the section's opening not met: nothing of a listing section is there.
    if (hourAnchors == 0 && sectionMarkersMet < 2) {
        const std::string_view marker =
            kSectionStates[static_cast<size_t>(std::max(sectionMarkersMet, 0))].marker;
        return QStringLiteral("番組表の欄がありません（目印「") +
               QString::fromLatin1(marker.data(), static_cast<qsizetype>(marker.size())) +
               QStringLiteral("」も時刻の欄も見つかりません）");
    }
    return QStringLiteral("時刻の欄が %1 個しかありません（%2 個以上のはずです）")
        .arg(hourAnchors)
        .arg(kMinHourAnchors);
}

QByteArray KeepListingSection(const QByteArray& page, const std::function<void()>& yield,
                              EditReport* report) {
    YieldPacer pacer(yield);
    const char* data = page.constData();
    const qsizetype n = page.size();
    ByteWriter out(n);
    size_t state = 0;
    bool copying = true;
    qsizetype p = 0;
    while (p < n) {
        const qsizetype limit = std::min(n, p + kClockStride);
        const qsizetype match = FindMarker(page, p, limit, kSectionStates[state].marker);
        if (match < 0) {
            if (copying) {
                out.Append(data + p, limit - p);
            }
            p = limit;
            pacer.Check();
            continue;
        }
        if (copying) {
            out.Append(data + p, match - p);
        }
        if (report != nullptr) {
            report->sectionMarkersMet = static_cast<int>(state) + 1;
        }
        if (kSectionStates[state].endsPass) {
            break;
        }
        // The byte at the match follows the new flag, and the next state's marker is tested at
        // the same position.
        copying = kSectionStates[state].copyingAfterMatch;
        ++state;
        p = match;
    }
    return std::move(out).Take();
}

QByteArray AnchorHoursAndPictures(const QByteArray& section, TextList& list3, EditReport* report) {
    list3.Clear();
    PictureAndHourEditor editor(section, list3);
    QByteArray edited = std::move(editor).Run();
    if (report != nullptr) {
        // Run moved the output out; the count it kept stays readable.
        report->hourAnchors = editor.HourAnchors(); // NOLINT(bugprone-use-after-move)
    }
    return edited;
}

QByteArray EditListingPage(const QByteArray& page, TextList& list3,
                           const std::function<void()>& yield, EditReport* report) {
    if (report != nullptr) {
        *report = {};
    }
    QByteArray listing =
        AnchorHoursAndPictures(KeepListingSection(page, yield, report), list3, report);
    listing.append(kListingTrailer.data(), static_cast<qsizetype>(kListingTrailer.size()));
    return listing;
}
