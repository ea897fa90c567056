/*
 * Works out where the settings, listings and images live, and has stale temporaries removed there.
 * The path helpers only join text and never look at the disk; ResolveProgramFolder and
 * NoProgramFolderReason do look, but create nothing. Both go by the presence of iniKLB.ini, and
 * the second also accepts an html folder.
 */
#include "core/program_context.h"

#include "core/atomic_file.h"

#include <QDir>
#include <QFileInfo>

QString ResolveProgramFolder(const QString& executableFolder) {
    // A link counts: the settings file may point elsewhere.
    const QFileInfo settings(JoinPath(executableFolder, QStringLiteral("iniKLB.ini")));
    // exists() follows a link and is false when its target is missing, so isSymLink() is needed
    // for a dangling link to count. An empty folder is ruled out because JoinPath would turn it
    // into "/iniKLB.ini", a file in the root.
    if (!executableFolder.isEmpty() && (settings.exists() || settings.isSymLink())) {
        return QDir::cleanPath(executableFolder);
    }
    // A relative XDG_DATA_HOME is to be ignored, as the base-directory rules say.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    // cleanPath folds doubled slashes: "/data/" becomes "/data//dravolin", then "/data/dravolin".
    return QDir::cleanPath(dataHome + QStringLiteral("/dravolin"));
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
        // canonicalFilePath is empty when the link's target does not exist; no folder is added
        // then. A target whose folder is already listed is not walked twice.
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

std::optional<QString> NoProgramFolderReason(const QString& folder) {
    const QFileInfo place(folder);
    if (!place.isDir()) {
        return QStringLiteral("フォルダがありません: ") + folder;
    }
    // Either one is enough, so a folder with only settings or only html passes. isFile() follows
    // links, so a dangling settings link does not count here, though it does in
    // ResolveProgramFolder.
    if (QFileInfo(JoinPath(folder, QStringLiteral("iniKLB.ini"))).isFile() ||
        QFileInfo(HtmlFolder(folder)).isDir()) {
        return std::nullopt;
    }
    return QStringLiteral("プログラムフォルダではありません(iniKLB.ini も html もありません): ") +
           folder;
}
