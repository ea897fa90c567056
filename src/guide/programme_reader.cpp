#include "guide/programme_reader.h"

#include "core/markup.h"
#include "core/page_charset.h"
#include "guide/marks_table.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <optional>
#include <vector>

namespace guide {
namespace {

// Spans beyond these are cut to them, as a browser does with absurd ones.
constexpr int kMostRowSpan = 64;
constexpr int kMostColumnSpan = 64;
// Hours of a broadcast day as the rows name them: 4 .. 23, 0 .. 3 or 24 .. 27.
constexpr int kDayStartHour = 4;
constexpr int kLastRowHour = 27;

struct Cell {
    qsizetype begin = 0; // its content in the page's text
    qsizetype end = 0;
    int rowSpan = 1;
    int columnSpan = 1;
};

struct Row {
    std::vector<Cell> cells;
};

struct Table {
    std::vector<Row> rows;
    bool cellOpen = false;
};

bool TagIs(const Tag& tag, const char* name) {
    return SameAsciiWord(tag.name, QLatin1StringView(name));
}

int SpanOf(const Tag& tag, const char* attribute, int most) {
    const std::optional<QStringView> value =
        AttributeValue(tag.attributes, QLatin1StringView(attribute));
    if (!value) {
        return 1;
    }
    bool ok = false;
    const int span = value->trimmed().toInt(&ok);
    // rowspan=0 reaches to the table's end.
    if (ok && span == 0 && most == kMostRowSpan) {
        return most;
    }
    return ok && span > 0 ? std::min(span, most) : 1;
}

// Every table of the page, nested ones too, with its rows and the content of its cells.
std::vector<Table> ReadTables(QStringView text) {
    std::vector<Table> tables;
    std::vector<std::size_t> open;
    const auto closeCell = [&](qsizetype at) {
        Table& table = tables[open.back()];
        if (table.cellOpen) {
            table.rows.back().cells.back().end = at;
            table.cellOpen = false;
        }
    };
    qsizetype p = 0;
    while (true) {
        p = text.indexOf(QLatin1Char('<'), p);
        if (p < 0) {
            break;
        }
        if (text.mid(p, 4) == QLatin1StringView("<!--")) {
            const qsizetype close = text.indexOf(QLatin1StringView("-->"), p + 4);
            p = close < 0 ? text.size() : close + 3;
            continue;
        }
        const std::optional<Tag> tag = ReadTag(text, p);
        if (!tag) {
            break;
        }
        if (TagIs(*tag, "script") || TagIs(*tag, "style")) {
            const QString end = QLatin1String("</") + tag->name.toString();
            const qsizetype close = text.indexOf(end, tag->end, Qt::CaseInsensitive);
            p = close < 0 ? text.size() : close + end.size();
            continue;
        }
        if (TagIs(*tag, "table")) {
            tables.emplace_back();
            open.push_back(tables.size() - 1);
        } else if (!open.empty()) {
            Table& table = tables[open.back()];
            if (TagIs(*tag, "/table")) {
                closeCell(p);
                open.pop_back();
            } else if (TagIs(*tag, "tr")) {
                closeCell(p);
                table.rows.emplace_back();
            } else if (TagIs(*tag, "/tr") || TagIs(*tag, "/td") || TagIs(*tag, "/th")) {
                closeCell(p);
            } else if (TagIs(*tag, "td") || TagIs(*tag, "th")) {
                closeCell(p);
                if (table.rows.empty()) {
                    table.rows.emplace_back();
                }
                table.rows.back().cells.push_back({tag->end, tag->end,
                                                   SpanOf(*tag, "rowspan", kMostRowSpan),
                                                   SpanOf(*tag, "colspan", kMostColumnSpan)});
                table.cellOpen = true;
            }
        }
        p = tag->end;
    }
    while (!open.empty()) {
        closeCell(text.size());
        open.pop_back();
    }
    return tables;
}

struct PlacedCell {
    const Cell* cell = nullptr;
    int row = 0;
    int column = 0;
};

// The table as a browser lays it out: each slot the index of the cell that covers it, or -1.
struct Layout {
    std::vector<PlacedCell> cells;
    std::vector<std::vector<int>> slots; // [row][column]

    int At(int row, int column) const {
        const std::vector<int>& line = slots[std::size_t(row)];
        return column < int(line.size()) ? line[std::size_t(column)] : -1;
    }
};

Layout LayOut(const Table& table) {
    Layout layout;
    const int rows = int(table.rows.size());
    layout.slots.resize(std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        int column = 0;
        for (const Cell& cell : table.rows[std::size_t(r)].cells) {
            std::vector<int>& line = layout.slots[std::size_t(r)];
            while (column < int(line.size()) && line[std::size_t(column)] >= 0) {
                ++column;
            }
            const int id = int(layout.cells.size());
            layout.cells.push_back({&cell, r, column});
            const int lastRow = std::min(rows, r + cell.rowSpan);
            for (int rr = r; rr < lastRow; ++rr) {
                std::vector<int>& covered = layout.slots[std::size_t(rr)];
                if (int(covered.size()) < column + cell.columnSpan) {
                    covered.resize(std::size_t(column) + std::size_t(cell.columnSpan), -1);
                }
                for (int cc = column; cc < column + cell.columnSpan; ++cc) {
                    if (covered[std::size_t(cc)] < 0) {
                        covered[std::size_t(cc)] = id;
                    }
                }
            }
            column += cell.columnSpan;
        }
    }
    return layout;
}

// What a cell's content holds, in order: texts (entities decoded), line breaks, links and
// pictures. A tag that is none of these only parts one text from the next.
struct Piece {
    enum Kind : std::uint8_t { Text, Break, LinkStart, LinkEnd, Picture };
    Kind kind = Text;
    QString text; // the text; the address of a link or a picture
};

std::vector<Piece> ReadPieces(QStringView content) {
    std::vector<Piece> pieces;
    QString text;
    const auto flush = [&] {
        if (!text.isEmpty()) {
            pieces.push_back({Piece::Text, std::exchange(text, {})});
        }
    };
    const auto decodedAttribute = [](const Tag& tag, const char* name) {
        const std::optional<QStringView> value =
            AttributeValue(tag.attributes, QLatin1StringView(name));
        QString decoded;
        if (!value) {
            return decoded;
        }
        for (qsizetype i = 0; i < value->size(); ++i) {
            if ((*value)[i] == QLatin1Char('&')) {
                if (const auto entity = ReadEntity(*value, i)) {
                    decoded += entity->first;
                    i += entity->second - 1;
                    continue;
                }
            }
            decoded += (*value)[i];
        }
        return decoded.trimmed();
    };
    qsizetype p = 0;
    while (p < content.size()) {
        const QChar c = content[p];
        if (c == QLatin1Char('<')) {
            if (content.mid(p, 4) == QLatin1StringView("<!--")) {
                const qsizetype close = content.indexOf(QLatin1StringView("-->"), p + 4);
                p = close < 0 ? content.size() : close + 3;
                continue;
            }
            const std::optional<Tag> tag = ReadTag(content, p);
            if (tag && !tag->name.isEmpty() && tag->name != QLatin1String("/")) {
                flush();
                if (TagIs(*tag, "a")) {
                    if (AnchorHour(*tag) < 0 && tag->attributes.size() > 0) {
                        pieces.push_back({Piece::LinkStart, decodedAttribute(*tag, "href")});
                    }
                } else if (TagIs(*tag, "/a")) {
                    pieces.push_back({Piece::LinkEnd, {}});
                } else if (TagIs(*tag, "img")) {
                    pieces.push_back({Piece::Picture, decodedAttribute(*tag, "src")});
                } else if (IsBreakingTag(tag->name)) {
                    pieces.push_back({Piece::Break, {}});
                }
                p = tag->end;
                continue;
            }
        } else if (c == QLatin1Char('&')) {
            if (const auto entity = ReadEntity(content, p)) {
                text += entity->first;
                p += entity->second;
                continue;
            }
        }
        text += c;
        ++p;
    }
    flush();
    return pieces;
}

// Runs of white space as one space, none at either end.
QString Simplified(const QString& text) {
    QString simple;
    simple.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        if (IsMarkupSpace(c)) {
            space = !simple.isEmpty();
            continue;
        }
        if (space) {
            simple += QLatin1Char(' ');
            space = false;
        }
        simple += c;
    }
    return simple;
}

QString VisibleText(const std::vector<Piece>& pieces) {
    QString text;
    for (const Piece& piece : pieces) {
        if (piece.kind == Piece::Text) {
            text += piece.text;
        } else if (piece.kind == Piece::Break) {
            text += QLatin1Char(' ');
        }
    }
    return Simplified(text);
}

int DigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'０' && u <= u'９') {
        return u - u'０';
    }
    return -1;
}

// The hour a row's first cell names, as a broadcast hour (4 .. 27), or -1.
int HourOfCell(QStringView content) {
    qsizetype p = 0;
    while ((p = content.indexOf(QLatin1Char('<'), p)) >= 0) {
        const std::optional<Tag> tag = ReadTag(content, p);
        if (!tag) {
            break;
        }
        const int anchor = AnchorHour(*tag);
        if (anchor >= 0) {
            return anchor < kDayStartHour ? anchor + 24 : anchor;
        }
        p = tag->end;
    }
    QString text = VisibleText(ReadPieces(content));
    text.remove(QLatin1Char(' '));
    if (text.endsWith(QStringLiteral("時"))) {
        text.chop(1);
    }
    if (text.isEmpty() || text.size() > 2) {
        return -1;
    }
    int hour = 0;
    for (const QChar c : text) {
        const int digit = DigitValue(c);
        if (digit < 0) {
            return -1;
        }
        hour = hour * 10 + digit;
    }
    if (hour < kDayStartHour) {
        return hour + 24;
    }
    return hour <= kLastRowHour ? hour : -1;
}

// One programme as a cell gives it, before its times are known.
struct Drafted {
    int minute = 0;
    QString title;
    QString detail;
    QStringList marks;
    QString text;
};

struct CellRead {
    bool blank = true; // nothing shown: the programme before goes on
    bool complete = false;
    std::vector<Drafted> programmes;
    QString shown;
};

// The two-digit minute a programme's first line opens with, and what follows it on that text.
std::optional<std::pair<int, QString>> LeadingMinute(const QString& text) {
    const QString trimmed = Simplified(text);
    if (trimmed.size() < 2 || DigitValue(trimmed[0]) < 0 || DigitValue(trimmed[1]) < 0) {
        return std::nullopt;
    }
    if (trimmed.size() > 2 && trimmed[2] != QLatin1Char(' ')) {
        return std::nullopt;
    }
    const int minute = DigitValue(trimmed[0]) * 10 + DigitValue(trimmed[1]);
    if (minute > 59) {
        return std::nullopt;
    }
    return std::pair{minute, trimmed.mid(3)};
}

using Line = std::vector<const Piece*>;

// The programme whose first line is lines[first] and that runs to lines[last - 1].
std::optional<Drafted> DraftProgramme(const std::vector<Line>& lines, std::size_t first,
                                      std::size_t last, int minute, const QString& afterMinute,
                                      std::size_t firstText) {
    Drafted drafted;
    drafted.minute = minute;
    QString rest;
    const Line& line = lines[first];
    const auto hasLink =
        std::any_of(line.begin() + std::ptrdiff_t(firstText) + 1, line.end(),
                    [](const Piece* piece) { return piece->kind == Piece::LinkStart; });
    // The title: the first link's text, or without a link the text before the first picture.
    bool inTitle = !hasLink;
    bool titleTaken = false;
    QString title = hasLink ? QString() : afterMinute;
    if (hasLink) {
        rest += afterMinute;
    }
    // A link opened before the minute and still open holds the title.
    for (std::size_t i = 0; i < firstText && !hasLink; ++i) {
        if (line[i]->kind == Piece::LinkStart) {
            drafted.detail = line[i]->text;
        } else if (line[i]->kind == Piece::LinkEnd) {
            drafted.detail.clear();
        }
    }
    for (std::size_t i = firstText + 1; i < line.size(); ++i) {
        const Piece& piece = *line[i];
        switch (piece.kind) {
        case Piece::LinkStart:
            if (!titleTaken && hasLink && !inTitle) {
                inTitle = true;
                drafted.detail = piece.text;
            } else if (inTitle) {
                inTitle = false;
                titleTaken = true;
            }
            break;
        case Piece::LinkEnd:
            if (inTitle && hasLink) {
                inTitle = false;
                titleTaken = true;
            }
            break;
        case Piece::Picture:
            if (const QString mark = MarkOfPicture(piece.text); !mark.isEmpty()) {
                if (!drafted.marks.contains(mark)) {
                    drafted.marks.append(mark);
                }
            }
            if (inTitle && !hasLink) {
                inTitle = false;
                titleTaken = true;
            }
            break;
        case Piece::Text:
            (inTitle ? title : rest) += piece.text;
            break;
        case Piece::Break:
            break;
        }
    }
    for (std::size_t l = first + 1; l < last; ++l) {
        rest += QLatin1Char(' ');
        for (const Piece* piece : lines[l]) {
            if (piece->kind == Piece::Text) {
                rest += piece->text;
            } else if (piece->kind == Piece::Picture) {
                if (const QString mark = MarkOfPicture(piece->text);
                    !mark.isEmpty() && !drafted.marks.contains(mark)) {
                    drafted.marks.append(mark);
                }
            }
        }
    }
    drafted.title = Simplified(title);
    drafted.text = Simplified(rest);
    if (drafted.title.isEmpty()) {
        return std::nullopt;
    }
    return drafted;
}

CellRead ReadCell(QStringView content) {
    CellRead read;
    const std::vector<Piece> pieces = ReadPieces(content);
    read.shown = VisibleText(pieces);
    const bool pictures = std::any_of(pieces.begin(), pieces.end(), [](const Piece& piece) {
        return piece.kind == Piece::Picture && !MarkOfPicture(piece.text).isEmpty();
    });
    read.blank = read.shown.isEmpty() && !pictures;
    if (read.blank) {
        return read;
    }
    std::vector<Line> lines(1);
    for (const Piece& piece : pieces) {
        if (piece.kind == Piece::Break) {
            lines.emplace_back();
        } else {
            lines.back().push_back(&piece);
        }
    }
    // Where each programme opens: a line whose first text starts with its minute.
    struct Opening {
        std::size_t line = 0;
        std::size_t firstText = 0;
        int minute = 0;
        QString afterMinute;
    };
    std::vector<Opening> openings;
    bool stray = false;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const Line& line = lines[l];
        const auto text = std::find_if(line.begin(), line.end(), [](const Piece* piece) {
            return piece->kind != Piece::Text || !Simplified(piece->text).isEmpty();
        });
        std::optional<std::pair<int, QString>> minute;
        if (text != line.end() && (*text)->kind == Piece::Text) {
            minute = LeadingMinute((*text)->text);
        }
        if (minute) {
            openings.push_back(
                {l, std::size_t(text - line.begin()), minute->first, minute->second});
        } else if (openings.empty() && text != line.end()) {
            stray = true; // shown before any programme: not read
        }
    }
    bool complete = !stray && !openings.empty();
    for (std::size_t i = 0; i < openings.size(); ++i) {
        const std::size_t last = i + 1 < openings.size() ? openings[i + 1].line : lines.size();
        std::optional<Drafted> drafted =
            DraftProgramme(lines, openings[i].line, last, openings[i].minute,
                           openings[i].afterMinute, openings[i].firstText);
        if (drafted) {
            read.programmes.push_back(std::move(*drafted));
        } else {
            complete = false;
        }
    }
    read.complete = complete;
    return read;
}

struct HourRow {
    int row = 0;
    int hour = 0; // broadcast hour, 4 .. 27
};

struct Grid {
    const Table* table = nullptr;
    Layout layout;
    std::vector<HourRow> hours;
    std::vector<int> hourOfRow; // -1 for a row that is no hour row
};

std::optional<Grid> FindGrid(QStringView text, const std::vector<Table>& tables) {
    std::optional<Grid> best;
    for (const Table& table : tables) {
        Grid grid;
        grid.table = &table;
        grid.layout = LayOut(table);
        grid.hourOfRow.assign(table.rows.size(), -1);
        for (int r = 0; r < int(table.rows.size()); ++r) {
            const int id = grid.layout.At(r, 0);
            if (id < 0 || grid.layout.cells[std::size_t(id)].row != r) {
                continue;
            }
            const Cell& cell = *grid.layout.cells[std::size_t(id)].cell;
            const int hour = HourOfCell(text.mid(cell.begin, cell.end - cell.begin));
            if (hour >= 0) {
                grid.hours.push_back({r, hour});
                grid.hourOfRow[std::size_t(r)] = hour;
            }
        }
        if (!grid.hours.empty() && (!best || grid.hours.size() > best->hours.size())) {
            best = std::move(grid);
        }
    }
    return best;
}

QString CellText(QStringView text, const Cell& cell) {
    return VisibleText(ReadPieces(text.mid(cell.begin, cell.end - cell.begin)));
}

int RowHour(int broadcastHour) {
    return broadcastHour >= 24 ? broadcastHour - 24 : broadcastHour;
}

} // namespace

QDateTime JapanInstant(QDate date, QTime time) {
    return QDateTime(date, time, QTimeZone(9 * 3600));
}

QDateTime BroadcastDayEnd(QDate date) {
    return JapanInstant(date.addDays(1), QTime(kDayStartHour, 0));
}

ReadResult ReadProgrammes(const QByteArray& bytes, const QString& fileName) {
    return ReadProgrammesFromText(DecodeStoredPage(bytes), fileName);
}

ReadResult ReadProgrammesFromText(QStringView text, const QString& fileName) {
    ReadResult result;
    ReadReport& report = result.report;
    const std::optional<ListingNameParts> parts = ParseListingName(QFileInfo(fileName).fileName());
    if (!parts) {
        report.unreadable = Unreadable::NotAListingName;
        return result;
    }
    const std::vector<Table> tables = ReadTables(text);
    const std::optional<Grid> grid = FindGrid(text, tables);
    if (!grid) {
        report.unreadable = Unreadable::NoHourRows;
        return result;
    }
    const Layout& layout = grid->layout;
    // The header: the nearest row above the first hour that is no hour row.
    int header = grid->hours.front().row - 1;
    while (header >= 0 && grid->hourOfRow[std::size_t(header)] >= 0) {
        --header;
    }
    if (header < 0) {
        report.unreadable = Unreadable::NoChannels;
        return result;
    }
    int columns = 0;
    for (const std::vector<int>& line : layout.slots) {
        columns = std::max(columns, int(line.size()));
    }
    // A column whose every hour slot is that row's own hour cell is a column of hours.
    std::vector<bool> hourColumn(std::size_t(columns), false);
    for (int column = 0; column < columns; ++column) {
        hourColumn[std::size_t(column)] =
            std::all_of(grid->hours.begin(), grid->hours.end(), [&](const HourRow& hour) {
                const int id = layout.At(hour.row, column);
                if (id < 0 || layout.cells[std::size_t(id)].row != hour.row) {
                    return false;
                }
                const Cell& cell = *layout.cells[std::size_t(id)].cell;
                return HourOfCell(text.mid(cell.begin, cell.end - cell.begin)) == hour.hour;
            });
    }
    QStringList channels;
    std::vector<int> channelOfColumn(std::size_t(columns), -1);
    for (int column = 1; column < columns; ++column) {
        const int id = layout.At(header, column);
        if (id < 0 || hourColumn[std::size_t(column)]) {
            continue;
        }
        const QString name = CellText(text, *layout.cells[std::size_t(id)].cell);
        if (name.isEmpty()) {
            continue;
        }
        qsizetype channel = channels.indexOf(name);
        if (channel < 0) {
            channel = channels.size();
            channels.append(name);
        }
        channelOfColumn[std::size_t(column)] = int(channel);
    }
    if (channels.isEmpty()) {
        report.unreadable = Unreadable::NoChannels;
        return result;
    }

    const QDateTime dayStart = JapanInstant(parts->date, QTime(0, 0));
    std::vector<QList<Programme>> byChannel(std::size_t(channels.size()));
    QHash<int, CellRead> readCells;
    QSet<int> counted;
    std::vector<QSet<int>> takenByChannel(std::size_t(channels.size()));
    for (std::size_t h = 0; h < grid->hours.size(); ++h) {
        const HourRow& hour = grid->hours[h];
        for (int column = 1; column < columns; ++column) {
            const int id = layout.At(hour.row, column);
            if (id < 0 || layout.cells[std::size_t(id)].row != hour.row) {
                continue; // no cell, or one from above: the programme before goes on
            }
            const int channel = channelOfColumn[std::size_t(column)];
            const PlacedCell& placed = layout.cells[std::size_t(id)];
            if (channel < 0) {
                if (!hourColumn[std::size_t(column)] && !counted.contains(id)) {
                    const QString shown = CellText(text, *placed.cell);
                    if (!shown.isEmpty()) {
                        counted.insert(id);
                        ++report.cells;
                        report.unread.append({RowHour(hour.hour), QString(), shown});
                    }
                }
                continue;
            }
            if (takenByChannel[std::size_t(channel)].contains(id)) {
                continue;
            }
            takenByChannel[std::size_t(channel)].insert(id);
            auto found = readCells.find(id);
            if (found == readCells.end()) {
                found = readCells.insert(
                    id,
                    ReadCell(text.mid(placed.cell->begin, placed.cell->end - placed.cell->begin)));
            }
            const CellRead& cell = *found;
            if (cell.blank) {
                continue;
            }
            // The hours a cell spans, for programmes whose minutes start over within it.
            std::vector<int> spanned;
            for (std::size_t k = h;
                 k < grid->hours.size() && grid->hours[k].row < hour.row + placed.cell->rowSpan;
                 ++k) {
                spanned.push_back(grid->hours[k].hour);
            }
            bool complete = cell.complete;
            std::size_t at = 0;
            int previousMinute = -1;
            for (const Drafted& drafted : cell.programmes) {
                if (drafted.minute < previousMinute) {
                    if (++at >= spanned.size()) {
                        complete = false;
                        break;
                    }
                }
                previousMinute = drafted.minute;
                Programme programme;
                programme.band = parts->band;
                programme.region = parts->region;
                programme.date = parts->date;
                programme.channel = channels[channel];
                programme.start =
                    dayStart.addSecs(qint64(spanned[at]) * 3600 + drafted.minute * 60);
                programme.title = drafted.title;
                programme.detail = drafted.detail;
                programme.marks = drafted.marks;
                programme.text = drafted.text;
                byChannel[std::size_t(channel)].append(std::move(programme));
            }
            if (!counted.contains(id)) {
                counted.insert(id);
                ++report.cells;
                if (complete) {
                    ++report.cellsRead;
                } else {
                    report.unread.append({RowHour(hour.hour), channels[channel], cell.shown});
                }
            }
        }
    }
    if (report.cells == 0 || report.cellsRead * 100 < report.cells * kLeastCellsReadPercent) {
        report.unreadable = Unreadable::TooFewCellsRead;
        return result;
    }
    for (QList<Programme>& programmes : byChannel) {
        std::stable_sort(programmes.begin(), programmes.end(),
                         [](const Programme& a, const Programme& b) { return a.start < b.start; });
        for (qsizetype i = 0; i + 1 < programmes.size(); ++i) {
            programmes[i].stop = programmes[i + 1].start;
        }
        result.programmes.append(programmes);
    }
    return result;
}

void SettleStops(QList<Programme>& programmes, const QList<Programme>* nextDay) {
    QHash<QString, QDateTime> firstNext;
    if (nextDay != nullptr) {
        for (const Programme& programme : *nextDay) {
            auto found = firstNext.find(programme.channel);
            if (found == firstNext.end() || programme.start < *found) {
                firstNext.insert(programme.channel, programme.start);
            }
        }
    }
    for (Programme& programme : programmes) {
        if (programme.stop.isValid()) {
            continue;
        }
        const auto found = firstNext.constFind(programme.channel);
        programme.stop = found != firstNext.cend() && *found > programme.start
                             ? *found
                             : BroadcastDayEnd(programme.date);
        if (programme.stop < programme.start) {
            programme.stop = programme.start;
        }
    }
}

} // namespace guide
