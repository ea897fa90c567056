#pragma once

#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

// A stored page's text walked once, for every reader of it (the index's hours, the programme
// reader's grid): what a browser shows and what parts it, in order. Texts are runs between tags
// with entities decoded; a comment parts nothing, a script or style shows nothing.
struct PagePiece {
    enum Kind : std::uint8_t {
        Text,      // text: the run
        Break,     // another tag after which a reader sees a new line ("br", "p", "tbody", ...)
        LinkStart, // text: the address, entities decoded, trimmed
        LinkEnd,
        Picture, // text: the picture's address, as a link's
        Anchor,  // number: the hour of <a name='L21'>
        Table,
        TableEnd,
        Row,
        RowEnd,
        Cell, // <td> or <th>; number, span: its rowspan and colspan as written, 1 when none
        CellEnd,
    };
    Kind kind = Text;
    int number = 0;
    int span = 0;
    QStringView text;

    // Every kind but text, links, pictures and anchors starts a new line for a reader.
    bool Breaks() const { return kind == Break || kind >= Table; }
};

struct PagePieces {
    std::vector<PagePiece> pieces;
    // Texts that differ from the page's (entities decoded); pieces point into it or the page.
    std::unique_ptr<char16_t[]> decoded;
};

// The pieces of text; they point into text, which must outlive them.
PagePieces WalkPage(QStringView text);
