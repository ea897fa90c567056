#include "core/program_context.h"

#include "core/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace {

bool IsWritableFolder(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    return !folder.isEmpty() && QFileInfo(folder).isDir() &&
           ::access(native.constData(), W_OK) == 0;
}

} // namespace

QString ResolveProgramFolder(const QString& executableFolder) {
    if (IsWritableFolder(executableFolder)) {
        return QDir::cleanPath(executableFolder);
    }
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    const QString folder = QDir::cleanPath(dataHome + QStringLiteral("/dravolin"));
    QDir().mkpath(folder);
    return folder;
}

QString JoinPath(const QString& folder, const QString& name) {
    if (folder.endsWith(u'/')) {
        return folder + name;
    }
    return folder + u'/' + name;
}

QString HtmlFolder(const QString& programFolder) {
    return JoinPath(programFolder, QStringLiteral("html"));
}

QString ImageFolder(const QString& programFolder) {
    return JoinPath(programFolder, QStringLiteral("image"));
}

QString ListingPath(const QString& programFolder, const QString& listingFileName) {
    return JoinPath(HtmlFolder(programFolder), listingFileName);
}

QString ImagePath(const QString& programFolder, const QString& localName) {
    return JoinPath(ImageFolder(programFolder), localName);
}

int RemoveLeftoverTemporaries(const QString& programFolder, const QString& settingsPath,
                              const QDateTime& now) {
    QStringList folders{programFolder, HtmlFolder(programFolder), ImageFolder(programFolder)};
    const QFileInfo settings(settingsPath);
    if (settings.isSymLink()) {
        const QString target = QFileInfo(settings.canonicalFilePath()).absolutePath();
        if (!settings.canonicalFilePath().isEmpty() && !folders.contains(target)) {
            folders.append(target);
        }
    }
    int removed = 0;
    for (const QString& folder : std::as_const(folders)) {
        removed += RemoveStaleTemporaries(folder, now);
    }
    return removed;
}
