#pragma once

#include <QByteArray>
#include <QDate>
#include <string_view>

// The programmes of the realistic vocabulary: what real day pages say, drawn as a broadcaster
// schedules them. Daily news and shows at fixed hours, weekly series with their episode numbers
// counting on from week to week, sports fixtures, one-off films and specials; most slots are the
// network's (the same in every region), some local. Words follow a long tail: a few (news,
// weather, the cast labels) are in most hours, most (a film, a guest, an episode's subtitle) in
// very few.
namespace sample {

// One programme's place in a day page.
struct ProgrammeSlot {
    int band = 0;                // 0..3
    int region = 0;              // 0..46
    std::string_view regionName; // Shift_JIS, for local programmes
    QDate date;                  // the broadcast day
    int channel = 1;             // 1..
    int hour = 4;                // 4..23, 0..3
    int index = 0;               // the programme's place in its hour's cell
};

// Both in Shift_JIS; the title may hold entities (&amp;, &#9825;), never markup.
struct ProgrammeWords {
    QByteArray title; // with its episode number or subtitle where it has one
    QByteArray cast;  // the line under the title: cast, presenters, commentary
};

ProgrammeWords RealisticProgramme(const ProgrammeSlot& slot);

} // namespace sample
