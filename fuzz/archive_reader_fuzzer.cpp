// Any bytes as an archive extracted with "e". Whatever the archive names, files land only
// directly in the destination folder, no temporary file is left, and every file extracted is a
// member whose data checked out: stored members byte for byte, packed ones by their CRC. A run
// that succeeds tests clean too.
#include "core/atomic_file.h"
#include "lzh/format.h"
#include "platform/archiver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Writes the input to in.lzh in a fresh temporary folder, extracts it into a sibling folder out,
// then compares what is on disk with the headers it reads from the same bytes itself. Members
// walks those headers, and MatchesAMember looks for one that accounts for each extracted file. A
// failed Check prints its reason and aborts, so it stops the run in release builds too, where an
// assert may be compiled away.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "archive reader: %s\n", what);
        std::abort();
    }
}

// Hidden and system entries count too, so a stray dot file cannot slip past. Sorting by name lets
// the caller compare against a fixed list.
QStringList Everything(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Stops at the first header that is not a member or whose data would run past the end. The offset
// is tested first, so the subtraction cannot wrap: with size 100 and dataOffset 40, a packedSize
// of 60 is taken and 61 ends the walk.
std::vector<lzh::Member> Members(const std::uint8_t* data, std::size_t size) {
    std::vector<lzh::Member> members;
    std::size_t offset = 0;
    lzh::Member member;
    std::size_t next = 0;
    while (lzh::ReadHeader(data, size, offset, member, next) == lzh::HeaderResult::Member &&
           member.dataOffset <= size && member.packedSize <= size - member.dataOffset) {
        members.push_back(member);
        offset = next;
    }
    return members;
}

// Some member of that name has exactly these bytes, as far as its header tells.
bool MatchesAMember(const QString& name, const QByteArray& bytes,
                    const std::vector<lzh::Member>& members, const std::uint8_t* data) {
    const auto* content = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    for (const lzh::Member& member : members) {
        if (QString::fromStdString(lzh::ExtractName(member.name)) != name ||
            member.originalSize != static_cast<std::uint64_t>(bytes.size()) ||
            lzh::Crc16(0, content, static_cast<std::size_t>(bytes.size())) != member.crc) {
            continue;
        }
        // Stored data can be compared directly with the archive's bytes. For other methods the
        // size and CRC matched above must do. Where names repeat, one matching member is enough.
        if (member.method != lzh::Method::Stored ||
            QByteArray(reinterpret_cast<const char*>(data + member.dataOffset),
                       static_cast<qsizetype>(member.packedSize)) == bytes) {
            return true;
        }
    }
    return false;
}

QByteArray Quoted(const QString& path) {
    return '"' + path.toUtf8() + '"';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QTemporaryDir root;
    Check(root.isValid(), "no temporary folder");
    const QString archive = root.filePath(QStringLiteral("in.lzh"));
    const QString folder = root.filePath(QStringLiteral("out"));
    {
        // The inner scope closes the file, so all bytes are written out before the extraction
        // reads them.
        QFile file(archive);
        Check(file.open(QIODevice::WriteOnly), "cannot write the archive");
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    Check(QDir().mkpath(folder), "cannot make the folder");
    char output[1024];
    const QByteArray extract = "e " + Quoted(archive) + ' ' + Quoted(folder + u'/');
    const int result = Unlha(nullptr, extract.constData(), output, sizeof output);
    Check(Everything(root.path()) == QStringList({QStringLiteral("in.lzh"), QStringLiteral("out")}),
          "something landed beside the folder");

    const std::vector<lzh::Member> members = Members(data, size);
    // Checked whatever the result was: a failed run may leave files, but only ones that match a
    // member.
    for (const QString& name : Everything(folder)) {
        Check(!IsTemporaryName(name), "a temporary file was left");
        QFile file(folder + u'/' + name);
        Check(file.open(QIODevice::ReadOnly), "an entry that is no file");
        Check(MatchesAMember(name, file.readAll(), members, data),
              "a file that no member's header vouches for");
    }
    if (result == 0) {
        const QByteArray test = "t " + Quoted(archive);
        Check(Unlha(nullptr, test.constData(), output, sizeof output) == 0,
              "extracted, but does not test clean");
    }
    return 0;
}
