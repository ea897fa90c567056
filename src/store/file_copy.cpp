#include "store/file_copy.h"

#include "core/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

bool Fail(QString* reason, const QString& text) {
    if (reason != nullptr) {
        *reason = text;
    }
    return false;
}

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

QStringList NormalFilesIn(const QString& folder) {
    QStringList names;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // QDir::Files alone would take a link to a file for a file.
        if (!entry.isSymLink() && entry.isFile()) {
            names.append(entry.fileName());
        }
    }
    return names;
}

bool CopyFileIntoPlace(const QString& source, const QString& target, QString* reason) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        return Fail(reason, in.errorString());
    }
    const QDateTime modified = in.fileTime(QFileDevice::FileModificationTime);
    // A link standing at the target is replaced, never written through. The copies of a folder
    // reach the disk together, after the last one.
    AtomicFile out(target, LinkHandling::ReplaceLink, Durability::Deferred);
    if (!out.Open()) {
        return Fail(reason, SystemError());
    }
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(kChunkBytes);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            return Fail(reason, in.errorString());
        }
        if (!out.Write(chunk.constData(), chunk.size())) {
            return Fail(reason, SystemError());
        }
    }
    if (!out.Commit(modified)) {
        return Fail(reason, SystemError());
    }
    return true;
}
