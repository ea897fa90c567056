#pragma once

#include "core/catalogue.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace guide {

// One programme of a stored listing, as the reader finds it in the grid. Times are Japan time as
// instants carrying the +09:00 offset; the 0-3時 rows of a listing belong to its broadcast date
// but start on the next calendar day.
struct Programme {
    BandNumber band = 0;
    RegionNumber region = 0;
    QDate date;      // broadcast date: the listing's own date
    QString channel; // the header cell's text, as shown
    QDateTime start;
    QDateTime stop;    // invalid while it waits for the next day's listing
    QString title;     // entities decoded, markup removed, not normalised
    QString detail;    // the detail page's address; empty when the cell has no link
    QStringList marks; // "新", "再", "字", ... in the cell's order
    QString text;      // the rest of the cell: cast, notes
};

} // namespace guide
