/*
 * Builds the HTML pages for search results and for the watch words' new hits, turns a clicked link
 * back into a typed request, and keeps the numbered page files in the program folder. Hits run
 * through HitList, which sets the headings, to HitParagraph, which makes the link and the marked
 * text; ResultsPage and NewHitsPage put Head before them and the closing tags after. PageLink
 * writes the keys that ParseResultsLink looks up, so a key renamed on one side must be renamed on
 * the other. WriteNewResultsPage takes finished bytes, and the page files on disk are all that
 * carries over between its calls.
 */
#include "index/results_page.h"

#include "core/atomic_file.h"
#include "core/program_context.h"
#include "index/search_output.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>

namespace {

// Turns <, >, & and the double quote into entities, so the result can stand in text and inside a
// double-quoted attribute. A single quote stays as it is: attributes built here must keep to
// double quotes.
QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// search.html?key=value&...; every value percent-encoded whole.
QString PageLink(const QList<std::pair<QString, QString>>& items) {
    QStringList parts;
    for (const auto& [key, value] : items) {
        // Encoding the value keeps its own & and = from splitting the query: a search for "a&b"
        // becomes q=a%26b. The key is written as it is and so must be plain ASCII without such
        // signs.
        parts.append(key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    return QString::fromLatin1(kResultsLinkName) + QLatin1Char('?') + parts.join(QLatin1Char('&'));
}

// At most 15 digits fit a qint64, so neither the conversion nor the step to the next number can
// overflow. "search-12.html" gives 12; "search-.html" and "search-x.html" give nothing.
std::optional<qint64> PageNumber(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^search-([0-9]{1,15})\\.html$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toLongLong();
}

// Escapes both parts itself, so callers pass raw text; text escaped before would show its
// entities. The & between the pairs of a PageLink becomes &amp; here and the browser reads it back
// as &.
QString Anchor(const QString& href, const QString& text) {
    return QStringLiteral("<a href=\"") + Escaped(href) + QStringLiteral("\">") + Escaped(text) +
           QStringLiteral("</a>");
}

// Leaves the body open: the caller must add the closing tags. The policy in it lets in inline
// styles and nothing else, so an image, a font or a style file added to the page would not load
// unless the policy changed too.
QString Head(const QString& title) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"UTF-8\">\n"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
               "style-src 'unsafe-inline'\">\n<title>") +
           Escaped(title) +
           QStringLiteral(
               "</title>\n<style>body{font-family:sans-serif;font-size:10pt;margin:6px}"
               "h2{font-size:11pt;background:#e0e0ff;margin:10px 0 2px;padding:2px}"
               "h3{font-size:10pt;margin:6px 0 2px}p.hit{margin:1px 0 1px 12px}"
               "mark{background:#ffff80}p.note{color:#444}span.cast{color:#444;font-size:9pt}"
               "span.mark{border:1px solid #888;font-size:8pt;margin-right:2px;"
               "padding:0 1px}</style></head><body>\n");
}

// The spans must be sorted by start and count in the raw text; escaping piece by piece keeps them
// right, since entities change lengths. For "abcdef" with spans (1,2), (2,2) and (4,1) the second
// starts before 3, the end of the first, and is passed over: a, marked bc, d, marked e, f.
QString Marked(const QString& text, const QList<std::pair<qsizetype, qsizetype>>& highlights) {
    QString html;
    qsizetype at = 0;
    for (const auto& [start, length] : highlights) {
        if (start < at) {
            continue; // overlaps the mark before
        }
        html += Escaped(text.mid(at, start - at)) + QStringLiteral("<mark>") +
                Escaped(text.mid(start, length)) + QStringLiteral("</mark>");
        at = start + length;
    }
    return html + Escaped(text.mid(at));
}

// A fixed offset of nine hours, whatever time zone the machine is set to. The clock wraps at
// midnight: half past twelve at night reads 00:30, not 24:30.
QString ClockTime(const QDateTime& instant) {
    return instant.toOffsetFromUtc(9 * 3600).toString(QStringLiteral("HH:mm"));
}

// A programme: its span, channel, region and band as the link; its marks, title and cast line.
QString ProgrammeParagraph(const IndexHit& hit, const QString& href) {
    // The hit must have a programme; HitParagraph tests that before it calls.
    const guide::Programme& programme = *hit.programme;
    const QString label = ClockTime(programme.start) + QStringLiteral("〜") +
                          ClockTime(programme.stop) + QLatin1Char(' ') + programme.channel +
                          QLatin1Char(' ') + RegionNames(hit.region) + QLatin1Char(' ') +
                          BandNames(hit.band);
    QString html = QStringLiteral("<p class=\"hit\">") + Anchor(href, label) + QStringLiteral("　");
    for (const QString& mark : programme.marks) {
        html += QStringLiteral("<span class=\"mark\">") + Escaped(mark) + QStringLiteral("</span>");
    }
    html += QStringLiteral("<b>") + Marked(programme.title, hit.titleHighlights) +
            QStringLiteral("</b>");
    if (!programme.text.isEmpty()) {
        html += QStringLiteral("<br><span class=\"cast\">") +
                Marked(programme.text, hit.textHighlights) + QStringLiteral("</span>");
    }
    return html + QStringLiteral("</p>\n");
}

QString HitParagraph(const IndexHit& hit) {
    // The address has the shape ParseResultsLink takes for an OpenHit: the folder html, the
    // listing's name, then #L and the hour without a leading zero, as in #L9.
    const QString href =
        QStringLiteral("html/") + hit.file + QStringLiteral("#L") + QString::number(hit.hour);
    if (hit.programme) {
        return ProgrammeParagraph(hit, href);
    }
    const QString label = ShortDate(HitCalendarDate(hit)) + QLatin1Char(' ') +
                          QString::number(hit.hour) + QStringLiteral("時 ") +
                          RegionNames(hit.region) + QLatin1Char(' ') + BandNames(hit.band);
    return QStringLiteral("<p class=\"hit\">") + Anchor(href, label) + QStringLiteral("　") +
           Marked(hit.excerpt, hit.marks) + QStringLiteral("</p>\n");
}

// Hits under a heading per calendar date and one per hour, in broadcast order.
QString HitList(const QList<IndexHit>& hits) {
    // A heading is written where the date or hour differs from the hit before, so hits of one hour
    // must stand together in the list or their heading appears again. The null date and hour -1
    // equal no real hit, which gives the first one both headings.
    QString html;
    QDate date;
    int hour = -1;
    for (const IndexHit& hit : hits) {
        const QDate shown = HitCalendarDate(hit);
        if (shown != date) {
            html += QStringLiteral("<h2>") + ShortDate(shown) + QLatin1Char('(') +
                    WeekdayNames(WeekdayNumber(shown)) + QStringLiteral(")</h2>\n");
            date = shown;
            // A new date starts its hours afresh: 22時 on one day followed by 22時 on the next needs
            // its h3 again, though the hour did not change.
            hour = -1;
        }
        if (hit.hour != hour) {
            html +=
                QStringLiteral("<h3>") + QString::number(hit.hour) + QStringLiteral("時</h3>\n");
            hour = hit.hour;
        }
        html += HitParagraph(hit);
    }
    return html;
}

QString CountLine(const SearchResult& result) {
    QString line = QString::number(result.total) + QStringLiteral("件");
    // With 620 found and 500 held, the line gives 620, then 500 shown and 120 more. When all are
    // held the bracket is left out.
    if (result.hits.size() < result.total) {
        line += QStringLiteral("（うち") + QString::number(result.hits.size()) +
                QStringLiteral("件を表示、ほかに") +
                QString::number(result.total - result.hits.size()) +
                QStringLiteral("件。語を足すと絞り込めます）");
    }
    return line;
}

} // namespace

QByteArray ResultsPage(const ResultsPageInput& input) {
    const QString scope =
        input.region == 0 ? QStringLiteral("すべての地域") : RegionNames(input.region);
    QString html = Head(QStringLiteral("検索: ") + input.query);
    // The time is counted in microseconds: 12345 shows as 0.012 seconds.
    html += QStringLiteral("<p>「") + Escaped(input.query) + QStringLiteral("」") + Escaped(scope) +
            QStringLiteral("で ") + CountLine(input.result) + QStringLiteral("　(") +
            QString::number(double(input.result.took.count()) / 1e6, 'f', 3) +
            QStringLiteral("秒)</p>\n<p>");
    QStringList links;
    // Offers the other scope: a search of one region links to all of them, and a search of all
    // links to the region in view. With no region in view there is no such link.
    if (input.region != 0) {
        links.append(Anchor(PageLink({{QStringLiteral("q"), input.query},
                                      {QStringLiteral("region"), QStringLiteral("0")}}),
                            QStringLiteral("保存したすべての地域で探す")));
    } else if (input.regionInView != 0) {
        links.append(
            Anchor(PageLink({{QStringLiteral("q"), input.query},
                             {QStringLiteral("region"), QString::number(input.regionInView)}}),
                   RegionNames(input.regionInView) + QStringLiteral("だけで探す")));
    }
    // The links below carry the scope that was searched, not the region in view, so the request
    // that comes back concerns the same search.
    const QString region = QString::number(input.region);
    links.append(input.saved ? Anchor(PageLink({{QStringLiteral("unwatch"), input.query},
                                                {QStringLiteral("region"), region}}),
                                      QStringLiteral("見張り語から外す"))
                             : Anchor(PageLink({{QStringLiteral("watch"), input.query},
                                                {QStringLiteral("region"), region}}),
                                      QStringLiteral("見張り語に登録する")));
    if (input.saved && !input.followed) {
        links.append(Anchor(
            PageLink({{QStringLiteral("follow"), input.query}, {QStringLiteral("region"), region}}),
            QStringLiteral("カレンダーで追う")));
    }
    // Goes by the total, not by the hits held, so the link is there even if a limit left none to
    // show.
    if (input.result.total > 0) {
        links.append(Anchor(
            PageLink({{QStringLiteral("ics"), input.query}, {QStringLiteral("region"), region}}),
            QStringLiteral("カレンダー(iCalendar)に保存")));
    }
    if (input.haveWatchWords) {
        // ParseResultsLink looks only for the key "new"; the value 1 is there to fill the pair.
        links.append(Anchor(PageLink({{QStringLiteral("new"), QStringLiteral("1")}}),
                            QStringLiteral("見張り語の新しい番組")));
    }
    html += links.join(QStringLiteral(" | ")) + QStringLiteral("</p>\n");
    if (input.indexIncomplete) {
        html += QStringLiteral(
            "<p class=\"note\">索引を作成中です。まだ探せない番組表があります。</p>\n");
    }
    // The number counts the listings of the searched scope that were not read into programmes,
    // whether or not they gave a hit.
    if (input.result.unreadListings > 0) {
        html += QStringLiteral("<p class=\"note\">番組に読めない番組表（") +
                QString::number(input.result.unreadListings) +
                QStringLiteral("）は時間帯で探しました。</p>\n");
    }
    if (input.result.readOnTheSpot > 0) {
        html += QStringLiteral("<p class=\"note\">索引に書き込めないので、索引の後で変わった"
                               "番組表（") +
                QString::number(input.result.readOnTheSpot) +
                QStringLiteral("）はファイルから直接探しました。</p>\n");
    }
    if (input.result.total == 0) {
        html += QStringLiteral("<p class=\"note\">見つかりませんでした。</p>\n");
    }
    html += HitList(input.result.hits) + QStringLiteral("</body></html>\n");
    return html.toUtf8();
}

// Each word gets its own paragraph and its own HitList, so the date headings start again for every
// word. A programme that matches two words is listed and counted under both.
QByteArray NewHitsPage(const QList<WatchHits>& found, bool harvested) {
    QString html = Head(QStringLiteral("見張り語の新しい番組"));
    html += QStringLiteral("<p>見張り語の新しい番組: ") + QString::number(CountHits(found)) +
            QStringLiteral("件</p>\n");
    if (!harvested) {
        html += QStringLiteral(
            "<p class=\"note\">取込みのあとに、新しく書き込んだ番組表から数えます。</p>\n");
    }
    for (const WatchHits& watch : found) {
        // Neither link has a region, which ParseResultsLink reads as 0, every region. The pair
        // from=new sets fromNewHits, which tells a removal started here from one started on a
        // search page.
        html += QStringLiteral("<p>") +
                Anchor(PageLink({{QStringLiteral("q"), watch.query}}),
                       QStringLiteral("「") + watch.query + QStringLiteral("」")) +
                QStringLiteral(" ") + CountLine(watch.result) + QStringLiteral(" | ") +
                Anchor(PageLink({{QStringLiteral("unwatch"), watch.query},
                                 {QStringLiteral("from"), QStringLiteral("new")}}),
                       QStringLiteral("見張り語から外す")) +
                QStringLiteral("</p>\n") + HitList(watch.result.hits);
    }
    return (html + QStringLiteral("</body></html>\n")).toUtf8();
}

// Looks at the last parts of the path only, so it does not matter which folder the page lies in. A
// listing's address is tried first, then the page's own link name. Of several keys in one query
// the first in the order new, watch, unwatch, ics, follow, q decides.
std::optional<ResultsLink> ParseResultsLink(const QUrl& url) {
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty()) {
        return std::nullopt;
    }
    const QString& name = segments.constLast();
    if (segments.size() >= 2 && segments[segments.size() - 2] == QLatin1String("html") &&
        ParseListingName(name) && url.fragment().startsWith(QLatin1Char('L'))) {
        bool number = false;
        const int hour = url.fragment().mid(1).toInt(&number);
        // The flag is needed because toInt gives 0 on failure: without it "#Lx" would open hour 0.
        // "#L24" is refused as well.
        if (number && hour >= 0 && hour < 24) {
            return OpenHit{name, hour};
        }
        return std::nullopt;
    }
    // A stored page such as search-12.html has another name and so is no request; the window can
    // open it as a page.
    if (name != QLatin1String(kResultsLinkName) || !url.hasQuery()) {
        return std::nullopt;
    }
    const QUrlQuery query(url);
    const auto value = [&query](const char* key) {
        // Undoes the encoding of PageLink, so a%26b is a&b again.
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    const int number = value("region").toInt();
    // A region that is absent, no number or outside 0 to kRegionCount becomes 0. The range is
    // tested on the int, before the cast to RegionNumber could change the value.
    const RegionNumber region = RegionNumber(number >= 0 && number <= kRegionCount ? number : 0);
    if (query.hasQueryItem(QStringLiteral("new"))) {
        return ShowNewHits{};
    }
    if (query.hasQueryItem(QStringLiteral("watch"))) {
        return WatchLink{value("watch"), region};
    }
    if (query.hasQueryItem(QStringLiteral("unwatch"))) {
        return UnwatchLink{value("unwatch"), region, value("from") == u"new"};
    }
    if (query.hasQueryItem(QStringLiteral("ics"))) {
        return SaveCalendar{value("ics"), region};
    }
    if (query.hasQueryItem(QStringLiteral("follow"))) {
        return FollowInCalendar{value("follow"), region};
    }
    if (query.hasQueryItem(QStringLiteral("q"))) {
        return SearchAgain{value("q"), region};
    }
    return std::nullopt;
}

// Uses the same test as the clean-up in WriteNewResultsPage, so a name accepted here is one that
// the clean-up may remove. The bare search.html is not.
bool IsResultsPageName(const QString& name) {
    return PageNumber(name).has_value();
}

std::optional<QString> WriteNewResultsPage(const QString& programFolder, const QByteArray& page,
                                           QString* reason) {
    QList<std::pair<qint64, QString>> pages;
    for (const QString& name :
         QDir(programFolder).entryList({QStringLiteral("search-*.html")}, QDir::Files)) {
        // The name filter above lets through more than our own pages: search-old.html matches it
        // but has no number, and is therefore neither counted nor removed.
        if (const std::optional<qint64> number = PageNumber(name)) {
            pages.append({*number, name});
        }
    }
    // Sorts by number; by name, search-10 would come before search-9 and the wrong page would
    // count as the oldest.
    std::sort(pages.begin(), pages.end());
    // One past the highest, gaps left open: after 3 and 7 comes 8. A page just written therefore
    // has the highest number.
    const qint64 next = pages.isEmpty() ? 1 : pages.constLast().first + 1;
    const QString name =
        QStringLiteral("search-") + QString::number(next) + QStringLiteral(".html");
    const QString path = JoinPath(programFolder, name);
    // Written before anything is removed, so a failed write leaves the older pages as they were.
    if (!WriteFileAtomically(path, page, LinkHandling::ReplaceLink, reason)) {
        return std::nullopt;
    }
    pages.append({next, name});
    // With 30 kept, 30 old pages and the new one make 31: only index 0 passes the test, and the
    // lowest number goes. A removal that fails is not reported; the file is found and tried again
    // at the next write.
    for (qsizetype i = 0; i + kResultsPagesKept < pages.size(); ++i) {
        QFile::remove(JoinPath(programFolder, pages[i].second));
    }
    QFile::remove(JoinPath(programFolder, QString::fromLatin1(kResultsLinkName)));
    return path;
}
