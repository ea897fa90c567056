#include "store/file_copy.h"

#include "core/atomic_file.h"
#include "core/system_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

bool Fail(QString* reason, const QString& text) {
    if (reason != nullptr) {
        *reason = text;
    }
    return false;
}

// QFile's own texts are English; the errno its failed call left is still at hand.
QString ReadFailure() {
    return errno != 0 ? SystemErrorText(errno) : QStringLiteral("読み込めません");
}

} // namespace

bool CopyFileIntoPlace(const QString& source, const QString& target, QString* reason) {
    QFile in(source);
    errno = 0;
    if (!in.open(QIODevice::ReadOnly)) {
        return Fail(reason, ReadFailure());
    }
    const QDateTime modified = in.fileTime(QFileDevice::FileModificationTime);
    // A link standing at the target is replaced, never written through. The copies of a folder
    // reach the disk together, after the last one.
    AtomicFile out(target, LinkHandling::ReplaceLink, Durability::Deferred);
    if (!out.Open()) {
        return Fail(reason, out.ErrorString());
    }
    QByteArray chunk;
    while (!in.atEnd()) {
        errno = 0;
        chunk = in.read(kChunkBytes);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            return Fail(reason, ReadFailure());
        }
        if (!out.Write(chunk.constData(), chunk.size())) {
            return Fail(reason, out.ErrorString());
        }
    }
    if (!out.Commit(modified)) {
        return Fail(reason, out.ErrorString());
    }
    return true;
}
