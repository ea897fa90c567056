#include "store/file_copy.h"

#include "core/atomic_file.h"
#include "core/file_reader.h"

#include <QByteArray>
#include <QDateTime>

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

bool Fail(QString* reason, const QString& text) {
    if (reason != nullptr) {
        *reason = text;
    }
    return false;
}

QDateTime ModifiedOf(const struct stat& status) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(status.st_mtim.tv_sec) * 1000 +
                                          status.st_mtim.tv_nsec / 1'000'000);
}

} // namespace

bool CopyFileIntoPlace(const QString& source, const QString& target, qint64 limit,
                       QString* reason) {
    RegularFile in = RegularFile::Open(source, limit, LinkRule::Refuse);
    if (!in.IsOpen()) {
        return Fail(reason, in.Reason());
    }
    // A link standing at the target is replaced, never written through. The copies of a folder
    // reach the disk together, after the last one.
    AtomicFile out(target, LinkHandling::ReplaceLink, Durability::Deferred);
    if (!out.Open()) {
        return Fail(reason, out.ErrorString());
    }
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 got = in.Read(chunk.data(), chunk.size());
        if (got < 0) {
            return Fail(reason, in.Reason());
        }
        if (got == 0) {
            break;
        }
        copied += got;
        // Grown past the bound since it was opened.
        if (copied > limit) {
            return Fail(reason, QStringLiteral("ファイルが大きすぎます"));
        }
        if (!out.Write(chunk.constData(), got)) {
            return Fail(reason, out.ErrorString());
        }
    }
    if (!out.Commit(ModifiedOf(in.Status()))) {
        return Fail(reason, out.ErrorString());
    }
    return true;
}
