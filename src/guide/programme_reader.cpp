#include "guide/programme_reader.h"

#include "core/markup.h"
#include "core/page_charset.h"
#include "core/page_pieces.h"
#include "guide/marks_table.h"

#include <QFileInfo>
#include <QHash>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace guide {
namespace {

// Spans beyond these are cut to them, as a browser does with absurd ones.
constexpr int kMostRowSpan = 64;
constexpr int kMostColumnSpan = 64;
// Hours of a broadcast day as the rows name them: 4 .. 23, 0 .. 3 or 24 .. 27.
constexpr int kDayStartHour = 4;
constexpr int kLastRowHour = 27;

using Pieces = std::span<const PagePiece>;

struct Cell {
    std::size_t begin = 0; // its content: the page's pieces from begin to end
    std::size_t end = 0;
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

// rowspan=0 reaches to the table's end; any other span below 1 is 1.
int RowSpan(int written) {
    return written == 0 ? kMostRowSpan : std::clamp(written, 1, kMostRowSpan);
}

int ColumnSpan(int written) {
    return std::clamp(written, 1, kMostColumnSpan);
}

// Every table of the page, nested ones too, with its rows and the content of its cells.
std::vector<Table> ReadTables(Pieces pieces) {
    std::vector<Table> tables;
    std::vector<std::size_t> open;
    const auto closeCell = [&](std::size_t at) {
        Table& table = tables[open.back()];
        if (table.cellOpen) {
            table.rows.back().cells.back().end = at;
            table.cellOpen = false;
        }
    };
    for (std::size_t at = 0; at < pieces.size(); ++at) {
        const PagePiece& piece = pieces[at];
        if (piece.kind == PagePiece::Table) {
            tables.emplace_back();
            open.push_back(tables.size() - 1);
            continue;
        }
        if (open.empty() || piece.kind < PagePiece::TableEnd) {
            continue;
        }
        closeCell(at);
        Table& table = tables[open.back()];
        if (piece.kind == PagePiece::TableEnd) {
            open.pop_back();
        } else if (piece.kind == PagePiece::Row) {
            table.rows.emplace_back();
        } else if (piece.kind == PagePiece::Cell) {
            if (table.rows.empty()) {
                table.rows.emplace_back();
            }
            table.rows.back().cells.push_back(
                {at + 1, at + 1, RowSpan(piece.number), ColumnSpan(piece.span)});
            table.cellOpen = true;
        }
    }
    while (!open.empty()) {
        closeCell(pieces.size());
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
    // The cell that starts in this slot, or nothing (no cell, or one from a row above).
    const PlacedCell* StartsAt(int row, int column) const {
        const int id = At(row, column);
        return id >= 0 && cells[std::size_t(id)].row == row ? &cells[std::size_t(id)] : nullptr;
    }
};

void Cover(Layout& layout, int id, int firstRow, int lastRow, int column, int columnSpan) {
    for (int rr = firstRow; rr < lastRow; ++rr) {
        std::vector<int>& covered = layout.slots[std::size_t(rr)];
        if (int(covered.size()) < column + columnSpan) {
            covered.resize(std::size_t(column) + std::size_t(columnSpan), -1);
        }
        for (int cc = column; cc < column + columnSpan; ++cc) {
            if (covered[std::size_t(cc)] < 0) {
                covered[std::size_t(cc)] = id;
            }
        }
    }
}

Layout LayOut(const Table& table) {
    Layout layout;
    const int rows = int(table.rows.size());
    layout.slots.resize(std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        int column = 0;
        for (const Cell& cell : table.rows[std::size_t(r)].cells) {
            const std::vector<int>& line = layout.slots[std::size_t(r)];
            while (column < int(line.size()) && line[std::size_t(column)] >= 0) {
                ++column;
            }
            const int id = int(layout.cells.size());
            layout.cells.push_back({&cell, r, column});
            Cover(layout, id, r, std::min(rows, r + cell.rowSpan), column, cell.columnSpan);
            column += cell.columnSpan;
        }
    }
    return layout;
}

// Where a text stands in the reader's buffer of texts.
struct Span {
    std::size_t from = 0;
    std::size_t length = 0;
};

// Text with runs of white space as one space and none at either end, built as it is appended
// in room the caller keeps (so a page's thousand texts reuse one).
class SimpleText final {
public:
    explicit SimpleText(std::u16string& room) : m_text(room) { m_text.clear(); }
    SimpleText(const SimpleText&) = delete;
    SimpleText& operator=(const SimpleText&) = delete;

    void Append(QStringView text) {
        for (const QChar c : text) {
            if (IsMarkupSpace(c)) {
                m_space = !m_text.empty();
                continue;
            }
            if (m_space) {
                m_text.push_back(u' ');
                m_space = false;
            }
            m_text.push_back(c.unicode());
        }
    }
    void Space() { m_space = !m_text.empty(); }
    bool IsEmpty() const { return m_text.empty(); }
    QString Take() {
        QString taken(reinterpret_cast<const QChar*>(m_text.data()), qsizetype(m_text.size()));
        m_text.clear();
        m_space = false;
        return taken;
    }
    Span MoveTo(std::u16string& texts) {
        const Span span{texts.size(), m_text.size()};
        texts.append(m_text);
        m_text.clear();
        m_space = false;
        return span;
    }

private:
    std::u16string& m_text;
    bool m_space = false;
};

bool HasShownText(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !IsMarkupSpace(c); });
}

QString VisibleText(Pieces pieces) {
    std::u16string room;
    SimpleText text(room);
    for (const PagePiece& piece : pieces) {
        if (piece.kind == PagePiece::Text) {
            text.Append(piece.text);
        } else if (piece.Breaks()) {
            text.Space();
        }
    }
    return text.Take();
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

// A number of one or two digits, with or without 時 after it, as a broadcast hour; else -1.
int HourOfText(Pieces pieces) {
    std::array<QChar, 4> shown{};
    std::size_t count = 0;
    for (const PagePiece& piece : pieces) {
        if (piece.kind != PagePiece::Text) {
            continue;
        }
        for (const QChar c : piece.text) {
            if (IsMarkupSpace(c)) {
                continue;
            }
            if (count == shown.size()) {
                return -1;
            }
            shown[count++] = c;
        }
    }
    if (count > 0 && shown[count - 1] == QChar(u'時')) {
        --count;
    }
    if (count == 0 || count > 2) {
        return -1;
    }
    int hour = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int digit = DigitValue(shown[i]);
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

// The hour a row's first cell names (its anchor, or its text), as a broadcast hour, or -1.
int HourOfCell(Pieces pieces) {
    for (const PagePiece& piece : pieces) {
        if (piece.kind == PagePiece::Anchor) {
            return piece.number < kDayStartHour ? piece.number + 24 : piece.number;
        }
    }
    return HourOfText(pieces);
}

// One programme as a cell gives it, before its times are known.
struct Drafted {
    int minute = 0;
    Span title;
    QStringView detail; // the link's address, in the page's pieces
    Span text;
    std::array<std::uint8_t, kMarksTable.size()> marks{}; // rows of the marks table
    std::size_t markCount = 0;
};

// What the reader keeps for a page: the texts it made, and room to make them in.
struct Texts {
    std::u16string made;
    std::u16string title;
    std::u16string rest;
};

struct CellRead {
    bool blank = true; // nothing shown: the programme before goes on
    bool complete = false;
    std::vector<Drafted> programmes;
};

QStringView TrimmedSpaces(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsMarkupSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsMarkupSpace(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// The two-digit minute a programme's first line opens with, and what follows it on that text.
std::optional<std::pair<int, QStringView>> LeadingMinute(QStringView text) {
    const QStringView trimmed = TrimmedSpaces(text);
    if (trimmed.size() < 2 || DigitValue(trimmed[0]) < 0 || DigitValue(trimmed[1]) < 0) {
        return std::nullopt;
    }
    if (trimmed.size() > 2 && !IsMarkupSpace(trimmed[2])) {
        return std::nullopt;
    }
    const int minute = DigitValue(trimmed[0]) * 10 + DigitValue(trimmed[1]);
    if (minute > 59) {
        return std::nullopt;
    }
    return std::pair{minute, TrimmedSpaces(trimmed.mid(2))};
}

// A cell's pieces by line (a piece that breaks ends one), anchors left out.
struct Lines {
    std::vector<const PagePiece*> pieces;
    std::vector<std::size_t> starts; // where each line starts in pieces; one more at the end

    std::size_t Count() const { return starts.size() - 1; }
    std::span<const PagePiece* const> Line(std::size_t line) const {
        return std::span(pieces).subspan(starts[line], starts[line + 1] - starts[line]);
    }
};

// Into lines, whose room is kept from cell to cell.
void SplitLines(Pieces cell, Lines& lines) {
    lines.pieces.clear();
    lines.starts.clear();
    lines.starts.push_back(0);
    for (const PagePiece& piece : cell) {
        if (piece.Breaks()) {
            lines.starts.push_back(lines.pieces.size());
        } else if (piece.kind != PagePiece::Anchor) {
            lines.pieces.push_back(&piece);
        }
    }
    lines.starts.push_back(lines.pieces.size());
}

void AddMark(QStringView picture, Drafted& drafted) {
    const int row = MarkRowOfPicture(picture);
    const auto marks = std::span(drafted.marks).first(drafted.markCount);
    if (row >= 0 && std::find(marks.begin(), marks.end(), row) == marks.end()) {
        drafted.marks[drafted.markCount++] = std::uint8_t(row);
    }
}

// Where a programme opens: a line whose first text starts with its minute.
struct Opening {
    std::size_t line = 0;
    std::size_t firstText = 0;
    int minute = 0;
    QStringView afterMinute;
};

// The title and the rest of a programme's first line, from the piece after its minute on.
class FirstLine final {
public:
    FirstLine(std::span<const PagePiece* const> line, const Opening& opening, Drafted& drafted,
              Texts& texts)
        : m_line(line), m_drafted(drafted), m_title(texts.title), m_rest(texts.rest) {
        m_hasLink =
            std::any_of(line.begin() + std::ptrdiff_t(opening.firstText) + 1, line.end(),
                        [](const PagePiece* piece) { return piece->kind == PagePiece::LinkStart; });
        // The title: the first link's text, or without a link the text before the first picture.
        m_inTitle = !m_hasLink;
        (m_hasLink ? m_rest : m_title).Append(opening.afterMinute);
        if (!m_hasLink) {
            DetailOpenBefore(opening.firstText);
        }
        for (std::size_t i = opening.firstText + 1; i < line.size(); ++i) {
            Take(*line[i]);
        }
    }
    SimpleText& Title() { return m_title; }
    SimpleText& Rest() { return m_rest; }

private:
    // A link opened before the minute and still open holds the title.
    void DetailOpenBefore(std::size_t firstText) {
        for (std::size_t i = 0; i < firstText; ++i) {
            if (m_line[i]->kind == PagePiece::LinkStart) {
                m_drafted.detail = m_line[i]->text;
            } else if (m_line[i]->kind == PagePiece::LinkEnd) {
                m_drafted.detail = {};
            }
        }
    }
    void EndTitle() {
        m_inTitle = false;
        m_titleTaken = true;
    }
    void Take(const PagePiece& piece) {
        switch (piece.kind) {
        case PagePiece::LinkStart:
            if (!m_titleTaken && m_hasLink && !m_inTitle) {
                m_inTitle = true;
                m_drafted.detail = piece.text;
            } else if (m_inTitle) {
                EndTitle();
            }
            break;
        case PagePiece::LinkEnd:
            if (m_inTitle && m_hasLink) {
                EndTitle();
            }
            break;
        case PagePiece::Picture:
            AddMark(piece.text, m_drafted);
            if (m_inTitle && !m_hasLink) {
                EndTitle();
            }
            break;
        case PagePiece::Text:
            (m_inTitle ? m_title : m_rest).Append(piece.text);
            break;
        default:
            break;
        }
    }

    std::span<const PagePiece* const> m_line;
    Drafted& m_drafted;
    SimpleText m_title;
    SimpleText m_rest;
    bool m_hasLink = false;
    bool m_inTitle = false;
    bool m_titleTaken = false;
};

// The programme whose first line opens at opening and that runs to the line before last.
std::optional<Drafted> DraftProgramme(const Lines& lines, const Opening& opening, std::size_t last,
                                      Texts& texts) {
    Drafted drafted;
    drafted.minute = opening.minute;
    FirstLine first(lines.Line(opening.line), opening, drafted, texts);
    SimpleText& rest = first.Rest();
    for (std::size_t l = opening.line + 1; l < last; ++l) {
        rest.Space();
        for (const PagePiece* piece : lines.Line(l)) {
            if (piece->kind == PagePiece::Text) {
                rest.Append(piece->text);
            } else if (piece->kind == PagePiece::Picture) {
                AddMark(piece->text, drafted);
            }
        }
    }
    if (first.Title().IsEmpty()) {
        return std::nullopt;
    }
    drafted.title = first.Title().MoveTo(texts.made);
    drafted.text = rest.MoveTo(texts.made);
    return drafted;
}

// The lines that open a programme, into openings; stray is set when something is shown before
// the first.
void FindOpenings(const Lines& lines, bool& stray, std::vector<Opening>& openings) {
    openings.clear();
    for (std::size_t l = 0; l < lines.Count(); ++l) {
        const std::span<const PagePiece* const> line = lines.Line(l);
        const auto text = std::find_if(line.begin(), line.end(), [](const PagePiece* piece) {
            return piece->kind != PagePiece::Text || HasShownText(piece->text);
        });
        std::optional<std::pair<int, QStringView>> minute;
        if (text != line.end() && (*text)->kind == PagePiece::Text) {
            minute = LeadingMinute((*text)->text);
        }
        if (minute) {
            openings.push_back(
                {l, std::size_t(text - line.begin()), minute->first, minute->second});
        } else if (openings.empty() && text != line.end()) {
            stray = true; // shown before any programme: not read
        }
    }
}

// Room a reader keeps from cell to cell.
struct CellRoom {
    Lines lines;
    std::vector<Opening> openings;
};

bool IsBlank(Pieces cell) {
    return std::none_of(cell.begin(), cell.end(), [](const PagePiece& piece) {
        return (piece.kind == PagePiece::Text && HasShownText(piece.text)) ||
               (piece.kind == PagePiece::Picture && MarkRowOfPicture(piece.text) >= 0);
    });
}

CellRead ReadCell(Pieces cell, Texts& texts, CellRoom& room) {
    CellRead read;
    read.blank = IsBlank(cell);
    if (read.blank) {
        return read;
    }
    const Lines& lines = room.lines;
    SplitLines(cell, room.lines);
    bool stray = false;
    const std::vector<Opening>& openings = room.openings;
    FindOpenings(lines, stray, room.openings);
    bool complete = !stray && !openings.empty();
    for (std::size_t i = 0; i < openings.size(); ++i) {
        const std::size_t last = i + 1 < openings.size() ? openings[i + 1].line : lines.Count();
        std::optional<Drafted> drafted = DraftProgramme(lines, openings[i], last, texts);
        if (drafted) {
            read.programmes.push_back(*drafted);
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

Pieces ContentOf(Pieces pieces, const Cell& cell) {
    return pieces.subspan(cell.begin, cell.end - cell.begin);
}

std::optional<Grid> FindGrid(Pieces pieces, const std::vector<Table>& tables) {
    std::optional<Grid> best;
    for (const Table& table : tables) {
        Grid grid;
        grid.table = &table;
        grid.layout = LayOut(table);
        grid.hourOfRow.assign(table.rows.size(), -1);
        for (int r = 0; r < int(table.rows.size()); ++r) {
            const PlacedCell* first = grid.layout.StartsAt(r, 0);
            if (first == nullptr) {
                continue;
            }
            const int hour = HourOfCell(ContentOf(pieces, *first->cell));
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

int RowHour(int broadcastHour) {
    return broadcastHour >= 24 ? broadcastHour - 24 : broadcastHour;
}

// Reads the programmes of a grid whose hour rows are found, channel by channel.
class GridReader final {
public:
    GridReader(Pieces pieces, const Grid& grid, const ListingNameParts& parts, ReadReport& report)
        : m_pieces(pieces), m_grid(grid), m_layout(grid.layout), m_parts(parts), m_report(report),
          m_dayStart(JapanInstant(parts.date, QTime(0, 0)).toSecsSinceEpoch()) {
        for (const std::vector<int>& line : m_layout.slots) {
            m_columns = std::max(m_columns, int(line.size()));
        }
    }

    // The channels of the header row; false when it names none.
    bool ReadChannels() {
        // The header: the nearest row above the first hour that is no hour row.
        int header = m_grid.hours.front().row - 1;
        while (header >= 0 && m_grid.hourOfRow[std::size_t(header)] >= 0) {
            --header;
        }
        if (header < 0) {
            return false;
        }
        FindHourColumns();
        m_channelOfColumn.assign(std::size_t(m_columns), -1);
        for (int column = 1; column < m_columns; ++column) {
            const int id = m_layout.At(header, column);
            if (id < 0 || m_hourColumn[std::size_t(column)]) {
                continue;
            }
            const QString name = VisibleText(Content(m_layout.cells[std::size_t(id)]));
            if (name.isEmpty()) {
                continue;
            }
            qsizetype channel = m_channels.indexOf(name);
            if (channel < 0) {
                channel = m_channels.size();
                m_channels.append(name);
            }
            m_channelOfColumn[std::size_t(column)] = int(channel);
        }
        return !m_channels.isEmpty();
    }

    void ReadHours() {
        const std::size_t cells = m_layout.cells.size();
        m_byChannel.resize(std::size_t(m_channels.size()));
        m_readCells.resize(cells);
        m_counted.assign(cells, false);
        m_taken.assign(cells * std::size_t(m_channels.size()), false);
        for (std::size_t h = 0; h < m_grid.hours.size(); ++h) {
            for (int column = 1; column < m_columns; ++column) {
                ReadSlot(h, column);
            }
        }
    }

    // By channel in the header's order, each by start, each stop the next start.
    void Visit(const std::function<void(const ProgrammeView&)>& visit) {
        ProgrammeView view;
        view.band = m_parts.band;
        view.region = m_parts.region;
        view.date = m_parts.date;
        for (std::size_t channel = 0; channel < m_byChannel.size(); ++channel) {
            std::vector<Placed>& programmes = m_byChannel[channel];
            std::stable_sort(programmes.begin(), programmes.end(),
                             [](const Placed& a, const Placed& b) { return a.start < b.start; });
            view.channel = &m_channels[qsizetype(channel)];
            for (std::size_t i = 0; i < programmes.size(); ++i) {
                const Drafted& drafted = *programmes[i].drafted;
                view.start = programmes[i].start;
                view.open = i + 1 == programmes.size();
                view.stop = view.open ? 0 : programmes[i + 1].start;
                view.title = Made(drafted.title);
                view.detail = drafted.detail;
                view.text = Made(drafted.text);
                view.marks = std::span(drafted.marks).first(drafted.markCount);
                visit(view);
            }
        }
    }

private:
    // A programme placed in its channel: its start and what its cell gave.
    struct Placed {
        qint64 start = 0;
        const Drafted* drafted = nullptr;
    };

    Pieces Content(const PlacedCell& placed) const { return ContentOf(m_pieces, *placed.cell); }
    QStringView Made(Span span) const {
        return QStringView(m_texts.made).mid(qsizetype(span.from), qsizetype(span.length));
    }

    // A column whose every hour slot is that row's own hour cell is a column of hours.
    void FindHourColumns() {
        m_hourColumn.assign(std::size_t(m_columns), false);
        for (int column = 0; column < m_columns; ++column) {
            m_hourColumn[std::size_t(column)] =
                std::all_of(m_grid.hours.begin(), m_grid.hours.end(), [&](const HourRow& hour) {
                    const PlacedCell* placed = m_layout.StartsAt(hour.row, column);
                    return placed != nullptr && HourOfCell(Content(*placed)) == hour.hour;
                });
        }
    }

    // A cell of no channel is counted, and reported, when it shows something.
    void CountStray(int id, const PlacedCell& placed, int hour) {
        if (m_counted[std::size_t(id)]) {
            return;
        }
        const QString shown = VisibleText(Content(placed));
        if (!shown.isEmpty()) {
            m_counted[std::size_t(id)] = true;
            ++m_report.cells;
            m_report.unread.append({RowHour(hour), QString(), shown});
        }
    }

    void ReadSlot(std::size_t h, int column) {
        const HourRow& hour = m_grid.hours[h];
        const PlacedCell* placed = m_layout.StartsAt(hour.row, column);
        if (placed == nullptr) {
            return; // no cell, or one from above: the programme before goes on
        }
        const int id = m_layout.At(hour.row, column);
        const int channel = m_channelOfColumn[std::size_t(column)];
        if (channel < 0) {
            if (!m_hourColumn[std::size_t(column)]) {
                CountStray(id, *placed, hour.hour);
            }
            return;
        }
        const std::size_t taken = std::size_t(channel) * m_layout.cells.size() + std::size_t(id);
        if (m_taken[taken]) {
            return;
        }
        m_taken[taken] = true;
        std::optional<CellRead>& found = m_readCells[std::size_t(id)];
        if (!found) {
            found = ReadCell(Content(*placed), m_texts, m_room);
        }
        if (found->blank) {
            return;
        }
        const bool complete = AddProgrammes(*found, h, *placed, channel);
        if (!m_counted[std::size_t(id)]) {
            m_counted[std::size_t(id)] = true;
            ++m_report.cells;
            if (complete) {
                ++m_report.cellsRead;
            } else {
                m_report.unread.append(
                    {RowHour(hour.hour), m_channels[channel], VisibleText(Content(*placed))});
            }
        }
    }

    // The cell's programmes in the channel; false when not all of them could be placed.
    bool AddProgrammes(const CellRead& cell, std::size_t h, const PlacedCell& placed, int channel) {
        // The hours a cell spans, for programmes whose minutes start over within it.
        std::vector<int>& spanned = m_spanned;
        spanned.clear();
        const int row = m_grid.hours[h].row;
        for (std::size_t k = h;
             k < m_grid.hours.size() && m_grid.hours[k].row < row + placed.cell->rowSpan; ++k) {
            spanned.push_back(m_grid.hours[k].hour);
        }
        std::size_t at = 0;
        int previousMinute = -1;
        for (const Drafted& drafted : cell.programmes) {
            if (drafted.minute < previousMinute && ++at >= spanned.size()) {
                return false;
            }
            previousMinute = drafted.minute;
            m_byChannel[std::size_t(channel)].push_back(
                {m_dayStart + qint64(spanned[at]) * 3600 + drafted.minute * 60, &drafted});
        }
        return cell.complete;
    }

    Pieces m_pieces;
    const Grid& m_grid;
    const Layout& m_layout;
    const ListingNameParts& m_parts;
    ReadReport& m_report;
    qint64 m_dayStart; // seconds since 1970
    int m_columns = 0;
    std::vector<bool> m_hourColumn;
    QStringList m_channels;
    std::vector<int> m_channelOfColumn;
    std::vector<std::vector<Placed>> m_byChannel;
    Texts m_texts;
    CellRoom m_room;
    std::vector<int> m_spanned;
    std::vector<std::optional<CellRead>> m_readCells;
    std::vector<bool> m_counted;
    std::vector<bool> m_taken; // [channel][cell]: the channel has the cell's programmes
};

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
    return ReadProgrammesFromPieces(WalkPage(text), fileName);
}

ReadReport VisitProgrammes(const PagePieces& page, const QString& fileName,
                           const std::function<void(const ProgrammeView&)>& visit) {
    ReadReport report;
    const std::optional<ListingNameParts> parts = ParseListingName(QFileInfo(fileName).fileName());
    if (!parts) {
        report.unreadable = Unreadable::NotAListingName;
        return report;
    }
    const Pieces pieces(page.pieces);
    const std::vector<Table> tables = ReadTables(pieces);
    const std::optional<Grid> grid = FindGrid(pieces, tables);
    if (!grid) {
        report.unreadable = Unreadable::NoHourRows;
        return report;
    }
    GridReader reader(pieces, *grid, *parts, report);
    if (!reader.ReadChannels()) {
        report.unreadable = Unreadable::NoChannels;
        return report;
    }
    reader.ReadHours();
    if (report.cells == 0 || report.cellsRead * 100 < report.cells * kLeastCellsReadPercent) {
        report.unreadable = Unreadable::TooFewCellsRead;
        return report;
    }
    reader.Visit(visit);
    return report;
}

ReadResult ReadProgrammesFromPieces(const PagePieces& page, const QString& fileName) {
    ReadResult result;
    QDateTime dayStart;
    qint64 dayStartSecs = 0;
    result.report = VisitProgrammes(page, fileName, [&](const ProgrammeView& view) {
        if (!dayStart.isValid()) {
            dayStart = JapanInstant(view.date, QTime(0, 0));
            dayStartSecs = dayStart.toSecsSinceEpoch();
        }
        Programme programme;
        programme.band = view.band;
        programme.region = view.region;
        programme.date = view.date;
        programme.channel = *view.channel;
        programme.start = dayStart.addSecs(view.start - dayStartSecs);
        if (!view.open) {
            programme.stop = dayStart.addSecs(view.stop - dayStartSecs);
        }
        programme.title = view.title.toString();
        programme.detail = view.detail.toString();
        for (const std::uint8_t mark : view.marks) {
            programme.marks.append(MarkText(mark));
        }
        programme.text = view.text.toString();
        result.programmes.append(std::move(programme));
    });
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
