/*
 * Builds the panes' generated pages in memory and returns them as UTF-8 bytes. For a folder view,
 * ListFolder reads the directory into sorted entries, and FolderPageHtml turns each one into a
 * table row through EntryRow. Names stay in the file system's bytes until the row is made, where
 * they part into a text to show and an address to follow.
 */
#include "platform/gui/own_pages.h"

#include "core/clock.h"
#include "core/program_context.h"
#include "view/missing_page.h"

#include <QLocale>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString FirstRunPagePath(const QString& programFolder) {
    return JoinPath(programFolder, QString::fromLatin1(kFirstRunPageName));
}

QByteArray FirstRunPageHtml() {
    QString body;
    for (const QString& step : {
             QStringLiteral("1. 上の段の地域の一覧から、見る地域を選びます。"
                            "その地域の番組表が、ここに表示されます。"),
             QStringLiteral("2. 「取込地域」で、番組表を取り込む地域に印を付けます。"),
             QStringLiteral(
                 "3. 「取込む」をクリックすると、番組表サービスから番組表を取り込みます。"),
             QStringLiteral(
                 "番組表サービスのアドレスは「設定」で変えられます。見本のサービスで試すときは、"
                 "dravolin-sample-service を起動してから「取込む」をクリックします。"),
         }) {
        body += OwnParagraphHtml(step);
    }
    return OwnPageHtml(QStringLiteral("はじめに"), body).toUtf8();
}

std::vector<FolderEntry> ListFolder(const QByteArray& path) {
    std::vector<FolderEntry> entries;
    DIR* folder = ::opendir(path.constData());
    if (folder == nullptr) {
        return entries;
    }
    // The descriptor belongs to the open stream: closedir closes it, so it must not be closed
    // separately.
    const int descriptor = ::dirfd(folder);
    while (const dirent* found = ::readdir(folder)) {
        const QByteArray name(found->d_name);
        // This also drops "." and "..", so the page has no link to the parent folder.
        if (name.startsWith('.')) {
            continue;
        }
        struct stat status {};
        // Looked up relative to the open folder, so the path is not walked again for each name. A
        // link is described as itself and becomes Other; an entry removed since readdir returned
        // it is skipped.
        if (::fstatat(descriptor, found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        FolderEntry entry;
        entry.name = name;
        entry.kind = S_ISREG(status.st_mode)   ? FolderEntry::Kind::File
                     : S_ISDIR(status.st_mode) ? FolderEntry::Kind::Folder
                                               : FolderEntry::Kind::Other;
        entry.size = static_cast<qint64>(status.st_size);
        // Whole milliseconds: 10 s and 250,000,000 ns give 10,250.
        entry.modified = QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000,
            QTimeZone::utc());
        entries.push_back(std::move(entry));
    }
    ::closedir(folder);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        const bool aFolder = a.kind == FolderEntry::Kind::Folder;
        const bool bFolder = b.kind == FolderEntry::Kind::Folder;
        // Names compare byte by byte, not by number or language: "10.html" comes before "9.html",
        // and "B" before "a".
        return aFolder != bFolder ? aFolder : a.name < b.name;
    });
    return entries;
}

namespace {

QString EntryRow(const FolderEntry& entry) {
    QString name = QString::fromUtf8(entry.name).toHtmlEscaped();
    QString size;
    // Encoded from the raw bytes, not from the decoded name, so a name that is not valid UTF-8
    // still links to its own file. Quotes, "%", ":" and "/" are escaped too, so the result fits in
    // the attribute as it is and reads as one relative name.
    QByteArray href = entry.name.toPercentEncoding();
    switch (entry.kind) {
    case FolderEntry::Kind::Folder:
        name += u'/';
        // Added after the encoding, which would have made it %2F. The slash makes the address a
        // folder's, so links in the page it opens resolve inside that folder.
        href += '/';
        break;
    case FolderEntry::Kind::File:
        size = QLocale::c().toString(entry.size) + QStringLiteral(" バイト");
        break;
    case FolderEntry::Kind::Other:
        href.clear(); // nothing the view would open
        break;
    }
    // An empty address marks an entry shown as plain text, without a link.
    const QString shown = href.isEmpty()
                              ? name
                              : QStringLiteral("<a href=\"") + QString::fromLatin1(href) +
                                    QStringLiteral("\">") + name + QStringLiteral("</a>");
    // The stored time is UTC; 20:00 there is shown as 05:00 of the next day.
    const QString time =
        entry.modified.toTimeZone(JapanTimeZone()).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    return QStringLiteral("<tr><td>") + shown + QStringLiteral("</td><td class=\"size\">") + size +
           QStringLiteral("</td><td>") + time + QStringLiteral("</td></tr>");
}

} // namespace

QByteArray FolderPageHtml(const QString& shownPath, const std::vector<FolderEntry>& entries) {
    if (entries.empty()) {
        return OwnPageHtml(shownPath, OwnParagraphHtml(QStringLiteral("このフォルダは空です。")))
            .toUtf8();
    }
    QString table = QStringLiteral("<table><tr><th>名前</th><th>大きさ</th>"
                                   "<th>更新日時（日本時間）</th></tr>");
    for (const FolderEntry& entry : entries) {
        table += EntryRow(entry);
    }
    table += QStringLiteral("</table>");
    return OwnPageHtml(shownPath,
                       OwnParagraphHtml(QString::number(entries.size()) + QStringLiteral(" 件")) +
                           table)
        .toUtf8();
}
