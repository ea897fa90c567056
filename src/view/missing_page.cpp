/*
 * Builds the HTML shown in place of a local file, and turns local addresses back into addresses at
 * the listing service. MissingPageHtml chooses by the kind of file first, then by the listing
 * name, then by what ServiceAddressFor returns, and ends in a plain not-found page.
 * LinkAddressToCopy also asks ServiceAddressFor first, then handles stored listings itself, since
 * that function gives nothing for them. The program folder, base address and today's date come in
 * with the context.
 */
#include "view/missing_page.h"

#include "core/catalogue.h"

#include <QDir>

QString OwnPageHtml(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"UTF-8\"><title>") +
           title.toHtmlEscaped() +
           QStringLiteral("</title><style>body{margin:1.5em;line-height:1.6}h1{font-size:1.3em}"
                          "</style></head><body><h1>") +
           title.toHtmlEscaped() + QStringLiteral("</h1>") + body +
           QStringLiteral("</body></html>");
}

QString OwnParagraphHtml(const QString& text) {
    return QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// With today at 2026-12-20, a listing of 12-18 gets the first page and one of 12-19 or later the
// second. If today is not a valid date the comparison is skipped and the second page is used.
QString ListingPage(const ListingNameParts& listing, const MissingPageContext& context) {
    const QString which = QStringLiteral("地域: ") + RegionNames(listing.region) +
                          QStringLiteral("　放送: ") + BandLabels(listing.band) +
                          QStringLiteral("　日付: ") + ShortDate(listing.date) + u'(' +
                          WeekdayNames(WeekdayNumber(listing.date)) + u')';
    // A harvest walks from yesterday on: an older day comes back only from an import.
    if (context.today.isValid() && listing.date < context.today.addDays(-1)) {
        return OwnPageHtml(
            QStringLiteral("この日の番組表は保存されていません"),
            OwnParagraphHtml(which) +
                OwnParagraphHtml(QStringLiteral("前日より前の番組表は、消去されたか、取り込まれて"
                                                "いません。取り込みは前日の分からです。")));
    }
    return OwnPageHtml(
        QStringLiteral("この番組表はまだ取り込まれていません"),
        OwnParagraphHtml(which) +
            OwnParagraphHtml(QStringLiteral("「取込む」をクリックすると、番組表サービスから取り込"
                                            "みます。消去した日の番組表も、取り込み直すと表示さ"
                                            "れます。")));
}

// Where a local path stands, seen from the program folder: inside html, inside the folder, or
// elsewhere (an absolute link of a listing lands at the root).
QString RelativePart(const QString& path, const QString& base) {
    // The added slash keeps a sibling folder from matching: for base /p/html, /p/html/a.htm gives
    // a.htm but /p/html2/a.htm gives nothing. Only the base is cleaned here, so callers pass a
    // path already cleaned.
    const QString prefix = QDir::cleanPath(base) + u'/';
    return path.startsWith(prefix) ? path.mid(prefix.size()) : QString();
}

} // namespace

QString ServiceAddressFor(const QUrl& address, const MissingPageContext& context) {
    if (!address.isLocalFile() || !IsValidListingBase(context.listingBase)) {
        return {};
    }
    // Cleaning resolves ".." before the prefix tests, so /p/html/../ntv/1.html is judged as
    // /p/ntv/1.html.
    const QString path = QDir::cleanPath(address.toLocalFile());
    QString relative = RelativePart(path, context.programFolder + QStringLiteral("/html"));
    // A path below html that is not a listing name is used as it stands. A listing name goes into
    // the branch, becomes html/10820031113.htm there and fails the "ntv/" test, so it yields no
    // address.
    if (relative.isEmpty() || ParseListingName(relative)) {
        // Only the service's own paths leave a listing (its pictures' and detail pages' "ntv/").
        relative = RelativePart(path, context.programFolder);
        if (relative.isEmpty()) {
            // Outside the program folder only the leading slash goes: /ntv/1.html becomes
            // ntv/1.html.
            relative = path.mid(1);
        }
        if (!relative.startsWith(QLatin1String("ntv/"))) {
            return {};
        }
    }
    QUrl service(context.listingBase + relative);
    // The query is carried over in its encoded form, so percent escapes keep their meaning.
    if (address.hasQuery()) {
        service.setQuery(address.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return service.isValid() ? service.toString(QUrl::FullyEncoded) : QString();
}

QString LinkAddressToCopy(const QUrl& address, const MissingPageContext& context) {
    if (QString service = ServiceAddressFor(address, context); !service.isEmpty()) {
        return service;
    }
    if (address.isLocalFile() && IsValidListingBase(context.listingBase)) {
        const QString relative = RelativePart(QDir::cleanPath(address.toLocalFile()),
                                              context.programFolder + QStringLiteral("/html"));
        if (const std::optional<ListingNameParts> listing = ParseListingName(relative)) {
            QUrl service(
                ListingUrl(context.listingBase, listing->band, listing->region, listing->date));
            if (address.hasFragment()) {
                service.setFragment(address.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
            }
            return service.toString(QUrl::FullyEncoded);
        }
    }
    return address.toString(QUrl::FullyEncoded);
}

QByteArray MissingPageHtml(const QUrl& address, LocalFileStamp::Kind kind,
                           const MissingPageContext& context) {
    const QString path = QDir::cleanPath(address.toLocalFile());
    // cleanPath has dropped any trailing slash, so the path appears without the one the text tells
    // the reader to add.
    if (kind == LocalFileStamp::Kind::Folder) {
        return OwnPageHtml(QStringLiteral("このファイルは表示できません"),
                           OwnParagraphHtml(
                               QStringLiteral("ファイルではなくフォルダです。フォルダの一覧は、アド"
                                              "レスの末尾に「/」を付けると表示します: ") +
                               path))
            .toUtf8();
    }
    const auto notShown = [&](const QString& why) {
        return OwnPageHtml(QStringLiteral("このファイルは表示できません"),
                           OwnParagraphHtml(why + path))
            .toUtf8();
    };
    switch (kind) {
    case LocalFileStamp::Kind::Other:
        return notShown(QStringLiteral("通常のファイルではないため、開きません: "));
    case LocalFileStamp::Kind::Link:
        return notShown(QStringLiteral("シンボリックリンクのため、開きません: "));
    case LocalFileStamp::Kind::TooLarge:
        return notShown(QStringLiteral("ページが読み込めるより大きいため、開きません: "));
    case LocalFileStamp::Kind::Outside:
        // A listing's absolute link to the service's own pages still offers the service's page.
        if (ServiceAddressFor(address, context).isEmpty()) {
            return notShown(QStringLiteral("番組表のフォルダ（html と image）の外にあるファイルは"
                                           "表示しません: "));
        }
        break;
    default:
        break;
    }
    // Comparing the rebuilt path accepts a listing only directly in html. Without it,
    // /p/html/sub/10820031113.htm would pass as a listing by its file name alone.
    if (QDir::cleanPath(context.programFolder + QStringLiteral("/html/") + address.fileName()) ==
        path) {
        if (const std::optional<ListingNameParts> listing = ParseListingName(address.fileName())) {
            return ListingPage(*listing, context).toUtf8();
        }
    }
    // This is also empty when the base address is not valid; a link into ntv/ then ends on the
    // not-found page.
    const QString service = ServiceAddressFor(address, context);
    if (!service.isEmpty()) {
        return OwnPageHtml(QStringLiteral("番組の詳しい内容は保存されていません"),
                           OwnParagraphHtml(
                               QStringLiteral("番組表に保存されるのは番組の一覧だけです。詳しい内容"
                                              "は、番組表サービスのページで見られます（クリック"
                                              "するとインターネットに接続します）。")) +
                               QStringLiteral("<p><a href=\"") + Escaped(service) +
                               QStringLiteral("\">") + Escaped(service) +
                               QStringLiteral("</a></p>"))
            .toUtf8();
    }
    return OwnPageHtml(QStringLiteral("ファイルが見つかりません"),
                       OwnParagraphHtml(QStringLiteral("このファイルはありません: ") + path))
        .toUtf8();
}
