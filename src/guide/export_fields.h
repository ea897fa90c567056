#pragma once

#include "core/catalogue.h"
#include "guide/programme.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <string_view>

namespace guide {

// The id a guide reader keys a channel by: ASCII in dotted form, the same for the same channel
// of a band and region on every day and in every export. The channel's name is spelt out byte by
// byte (letters and digits as they are, any other byte as "-" and two hex digits), so two names
// never share an id: "NHK総合" of VHF in Tokyo is "NHK-e7-b7-8f-e5-90-88.vhf.tokyo.dravolin".
QByteArray ChannelId(BandNumber band, RegionNumber region, const QString& channel);

// The channel as a calendar or a second display name shows it: "NHK総合 東京".
QString ChannelAndRegion(const Programme& programme);

// Every exported programme has a stop: the reader's, or where none is stored (the last day of
// the store) the broadcast day's end, 04:00 of the next calendar day; never before the start.
QDateTime ExportStop(const Programme& programme);

// "第12回" (or "第３話") as the title carries it; empty when it carries none.
QString OnscreenEpisode(const QString& title);

// Japan time as guide files write it: "20270106003000 +0900" and, for calendars, the local
// "20270106T003000"; UTC as "20270105T153000Z".
QByteArray XmltvTime(const QDateTime& instant);
QByteArray CalendarLocalTime(const QDateTime& instant);
QByteArray CalendarUtcTime(const QDateTime& instant);

// Where a mark goes in a programme of a guide file; the enumerators follow the order in which a
// programme's elements stand.
enum class MarkSlot : std::uint8_t { Audio, PreviouslyShown, New, Subtitles };

struct MarkElementRow {
    std::string_view mark; // as the reader gives it (UTF-8)
    MarkSlot slot;
    std::string_view element; // what the slot holds for it
};

// clang-format off
inline constexpr std::array kMarkElements = {
    MarkElementRow{"二か国語", MarkSlot::Audio,           "<audio><stereo>bilingual</stereo></audio>"},
    MarkElementRow{"二",       MarkSlot::Audio,           "<audio><stereo>bilingual</stereo></audio>"},
    MarkElementRow{"ステレオ", MarkSlot::Audio,           "<audio><stereo>stereo</stereo></audio>"},
    MarkElementRow{"再",       MarkSlot::PreviouslyShown, "<previously-shown/>"},
    MarkElementRow{"新",       MarkSlot::New,             "<new/>"},
    MarkElementRow{"字",       MarkSlot::Subtitles,       "<subtitles/>"},
};
// clang-format on

// A slot holds one element: of two marks for it, the earlier row wins (bilingual over stereo).
// The row of a mark; nullptr for a mark a guide file has no element for (it stays in the
// calendar's categories).
const MarkElementRow* FindMarkElement(const QString& mark);

} // namespace guide
