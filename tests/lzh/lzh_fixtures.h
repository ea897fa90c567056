#pragma once

#include "lzh/format.h"
#include "support/test_helpers.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

// Contents and hand-made archives shared by the archiver's tests.
namespace lzh_fixtures {

struct Content {
    const char* name;
    QByteArray bytes;
};

inline QByteArray Random(int size, quint32 seed) {
    QByteArray bytes(size, '\0');
    QRandomGenerator random(seed);
    for (char& c : bytes) {
        c = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

// Letters from a small alphabet: few long matches, so many tokens and several blocks.
inline QByteArray Letters(int size, quint32 seed) {
    QByteArray bytes(size, '\0');
    QRandomGenerator random(seed);
    for (char& c : bytes) {
        c = static_cast<char>('a' + random.bounded(12));
    }
    return bytes;
}

// Table rows as a listing page has them: long repeats at many distances.
inline QByteArray Listing(int rows) {
    QByteArray page = "<html><head><title>\x93\x8c\x8b\x9e</title></head><body><table>\r\n";
    for (int i = 0; i < rows; ++i) {
        page += "<tr><td class=\"t\">" + QByteArray::number(i % 24) + ":" +
                QByteArray::number((i * 7) % 60) + "</td><td><a href=\"/ntv/detail/" +
                QByteArray::number(i * 31) + ".html\">\x94\xd4\x91\x67 " + QByteArray::number(i) +
                "</a> <img src='/ntv/img/new.gif' width=\"14\" height=\"11\"></td></tr>\r\n";
    }
    return page + "</table></body></html>";
}

// Members that reach the corners of the format: empty, shorter than a match, one symbol only,
// the longest matches at distance one, several blocks, stored when packing would not help.
inline std::vector<Content> Contents() {
    return {
        {"empty.txt", {}},
        {"one.txt", "x"},
        {"two.txt", "xy"},
        {"same.bin", QByteArray(70000, 'z')},
        {"listing.htm", Listing(1500)},
        {"letters.txt", Letters(300000, 7)},
        {"random.bin", Random(40000, 11)},
        {"mixed.bin", Listing(200) + Random(9000, 5) + Listing(100)},
        // Past the size packed in memory and past the encoder's input buffer: packed in two
        // passes as they stream, matches running across the buffer's slides, or stored.
        {"long.htm", Listing(8000) + Random(3000, 17) + Listing(900)},
        {"noise.bin", Random(300000, 13)},
    };
}

inline bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline void SetModified(const QString& path, const QDateTime& time) {
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Everything in a folder, hidden names included, so that a left-over temporary file shows.
inline QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline void Put16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
inline void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A level-0 member as older tools write it, with the Unix extension that carries the mode.
inline std::string Level0Member(const std::string& method, const std::string& name,
                                const QByteArray& data, std::uint16_t mode = 0x81A4) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    std::string h;
    h += method;
    Put32(h, static_cast<std::uint32_t>(data.size()));
    Put32(h, static_cast<std::uint32_t>(data.size()));
    Put32(h, 0x5D945A00); // 2026-12-20 11:16 local
    h.push_back('\x20');
    h.push_back('\x00');
    h.push_back(static_cast<char>(name.size()));
    h += name;
    Put16(h, lzh::Crc16(0, bytes, static_cast<std::size_t>(data.size())));
    h.push_back('U');
    h.push_back('\x00');
    Put32(h, 1797732000); // 2026-12-20 11:00 UTC+9
    Put16(h, mode);
    Put16(h, 0);
    Put16(h, 0);
    unsigned sum = 0;
    for (const char c : h) {
        sum += static_cast<unsigned char>(c);
    }
    std::string member;
    member.push_back(static_cast<char>(h.size()));
    member.push_back(static_cast<char>(sum & 0xFF));
    return member + h + data.toStdString();
}

// A level-2 member whose name is stored as given, byte for byte.
inline std::string Level2Member(const std::string& name, const QByteArray& data,
                                const char* method = "-lh0-") {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    return lzh::Level2Header(method, name, static_cast<std::uint64_t>(data.size()),
                             static_cast<std::uint64_t>(data.size()), 1797732000,
                             lzh::Crc16(0, bytes, static_cast<std::size_t>(data.size()))) +
           data.toStdString();
}

inline bool WriteArchive(const QString& path, const std::vector<std::string>& members) {
    std::string archive;
    for (const std::string& member : members) {
        archive += member;
    }
    archive.push_back('\0');
    return Write(path, QByteArray::fromStdString(archive));
}

} // namespace lzh_fixtures
