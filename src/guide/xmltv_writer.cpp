/*
 * Builds an XMLTV document in two stages. WriteProgramme appends each titled programme to a spool
 * file and, while doing so, registers its channel the first time that channel's id turns up.
 * Finish then writes the head with the gathered channels to the device, copies the spool behind it
 * and closes the root element. The device receives nothing before Finish, so Finish is called
 * once, after the last programme.
 */
#include "guide/xmltv_writer.h"

#include "guide/export_fields.h"

#include <QDir>
#include <QIODevice>
#include <algorithm>
#include <array>

namespace guide {

namespace {

// Text as XML character data: the markup characters as references, and what XML 1.0 cannot hold
// (C0 controls but tab and line ends, C1 controls, U+FFFE and U+FFFF) left out.
void AppendEscaped(OutputBuffer& out, const QString& text) {
    // Scanning UTF-8 bytes is enough to find markup, because every byte of a multi-byte character
    // is 0x80 or above and cannot equal an ASCII one. plainFrom is the start of the run not yet
    // written, and runs are appended whole: for "a<b" the loop writes "a" and the reference at i =
    // 1 and sets plainFrom to 2, and the last flush writes "b".
    const QByteArray bytes = text.toUtf8();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype plainFrom = 0;
    const auto flushPlain = [&](qsizetype to) {
        if (to > plainFrom) {
            out.Append(bytes.constData() + plainFrom, to - plainFrom);
        }
    };
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        const char* reference = nullptr;
        qsizetype skip = 0;
        switch (c) {
        case '&':
            reference = "&amp;";
            break;
        case '<':
            reference = "&lt;";
            break;
        case '>':
            reference = "&gt;";
            break;
        case '"':
            reference = "&quot;";
            break;
        default:
            // In UTF-8 the C1 controls are C2 80 to C2 9F, and U+FFFE and U+FFFF are EF BF BE and
            // EF BF BF. The size checks come first, so a sequence at the end is not read past.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                skip = 1;
            } else if (c == 0xC2 && i + 1 < size && data[i + 1] >= 0x80 && data[i + 1] <= 0x9F) {
                skip = 2;
            } else if (c == 0xEF && i + 2 < size && data[i + 1] == 0xBF &&
                       (data[i + 2] == 0xBE || data[i + 2] == 0xBF)) {
                skip = 3;
            }
        }
        if (reference == nullptr && skip == 0) {
            continue;
        }
        flushPlain(i);
        if (reference != nullptr) {
            out.Append(reference, qsizetype(std::char_traits<char>::length(reference)));
            plainFrom = i + 1;
        } else {
            plainFrom = i + skip;
            // The loop's own ++i adds the last step: with skip 3 at i = 5, plainFrom is 8, i
            // becomes 7 and the next round starts at 8.
            i += skip - 1;
        }
    }
    flushPlain(size);
}

void AppendElement(OutputBuffer& out, const char* open, const QString& text, const char* close) {
    out.Append(open, qsizetype(std::char_traits<char>::length(open)));
    AppendEscaped(out, text);
    out.Append(close, qsizetype(std::char_traits<char>::length(close)));
}

// True for an empty text as well, since all_of holds over no characters.
bool IsBlank(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

// The marks' elements, each slot once, in the order the programme's elements stand in.
void AppendMarks(OutputBuffer& out, const QStringList& marks) {
    // Indexed by a row's slot, so slot values must stay below 4.
    std::array<const MarkElementRow*, 4> slots{};
    for (const QString& mark : marks) {
        const MarkElementRow* row = FindMarkElement(mark);
        if (row == nullptr) {
            continue;
        }
        // Of two marks for one slot the row standing earlier in the table wins, whatever order the
        // marks come in. The pointer comparison needs both rows to lie in the same array.
        const MarkElementRow*& slot = slots[static_cast<std::size_t>(row->slot)];
        if (slot == nullptr || row < slot) {
            slot = row;
        }
    }
    for (const MarkElementRow* row : slots) {
        if (row != nullptr) {
            out.Append("    ", 4);
            out.Append(row->element.data(), qsizetype(row->element.size()));
            out.Append('\n');
        }
    }
}

} // namespace

// m_spool is set up over a file that is still closed, so nothing may be appended until open has
// succeeded. A failed open is kept in m_spoolOpen: WriteProgramme then does nothing and Finish
// returns false.
XmltvWriter::XmltvWriter(QIODevice& device, const QString& spoolFolder)
    : m_device(device),
      m_spoolFile(QDir(spoolFolder).filePath(QStringLiteral(".dravolin-guide-XXXXXX"))),
      m_spool(m_spoolFile) {
    m_spoolOpen = m_spoolFile.open();
}

// The returned reference is to m_lastId, which the next programme of another channel overwrites,
// so it has to be used at once.
const QByteArray& XmltvWriter::ChannelIdOf(const Programme& programme) {
    if (programme.band == m_lastBand && programme.region == m_lastRegion &&
        programme.channel == m_lastChannel) {
        return m_lastId;
    }
    m_lastBand = programme.band;
    m_lastRegion = programme.region;
    m_lastChannel = programme.channel;
    m_lastId = ChannelId(programme.band, programme.region, programme.channel);
    // The set catches a channel that returns after another: for A, B, A the third call misses the
    // remembered channel but adds no second entry. The list keeps the order of first appearance.
    if (!m_channelIds.contains(m_lastId)) {
        m_channelIds.insert(m_lastId);
        m_channels.append({m_lastId, programme.channel, ChannelAndRegion(programme)});
    }
    return m_lastId;
}

void XmltvWriter::WriteProgramme(const Programme& programme) {
    // A guide reader refuses a programme without a title.
    if (!m_spoolOpen || IsBlank(programme.title)) {
        return;
    }
    OutputBuffer& out = m_spool;
    out.Append("  <programme start=\"");
    out.Append(XmltvTime(programme.start));
    out.Append("\" stop=\"");
    out.Append(XmltvTime(ExportStop(programme)));
    out.Append("\" channel=\"");
    // Registering the channel here, after the title check, keeps a channel whose programmes all
    // lack a title out of the head.
    out.Append(ChannelIdOf(programme));
    out.Append("\">\n");
    // The XMLTV DTD fixes the order of a programme's children, so title, desc, url, episode-num
    // and the marks must stay in this sequence.
    AppendElement(out, "    <title lang=\"ja\">", programme.title, "</title>\n");
    if (!IsBlank(programme.text)) {
        AppendElement(out, "    <desc lang=\"ja\">", programme.text, "</desc>\n");
    }
    if (!programme.detail.isEmpty()) {
        AppendElement(out, "    <url>", programme.detail, "</url>\n");
    }
    const QString episode = OnscreenEpisode(programme.title);
    if (!episode.isEmpty()) {
        AppendElement(out, "    <episode-num system=\"onscreen\">", episode, "</episode-num>\n");
    }
    AppendMarks(out, programme.marks);
    out.Append("  </programme>\n");
    ++m_programmes;
}

void XmltvWriter::WriteHead(OutputBuffer& out) const {
    out.Append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
               "<tv source-info-name=\"Dravolin\" generator-info-name=\"Dravolin " DRAVOLIN_VERSION
               "\">\n");
    for (const Channel& channel : m_channels) {
        out.Append("  <channel id=\"");
        out.Append(channel.id);
        out.Append("\">\n");
        AppendElement(out, "    <display-name lang=\"ja\">", channel.name, "</display-name>\n");
        AppendElement(out, "    <display-name lang=\"ja\">", channel.nameWithRegion,
                      "</display-name>\n");
        out.Append("  </channel>\n");
    }
}

bool XmltvWriter::Finish() {
    // The order matters: the buffer empties into the file, the file flushes its own buffer, and
    // then reading restarts at the beginning. If a step fails, the device is left untouched.
    if (!m_spoolOpen || !m_spool.Flush() || !m_spoolFile.flush() || !m_spoolFile.seek(0)) {
        return false;
    }
    OutputBuffer out(m_device);
    WriteHead(out);
    if (!out.Flush()) {
        return false;
    }
    QByteArray chunk(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = m_spoolFile.read(chunk.data(), chunk.size());
        // A negative result is a read error and 0 is the end of the spool. On an error the head is
        // already on the device, so a false result can leave a partial document there.
        if (read < 0) {
            return false;
        }
        if (read == 0) {
            break;
        }
        out.Append(chunk.constData(), qsizetype(read));
    }
    out.Append("</tv>\n");
    return out.Flush();
}

} // namespace guide
