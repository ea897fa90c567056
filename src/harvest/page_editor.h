#pragma once

#include "core/modaddlistboxno.h"

#include <QByteArray>
#include <functional>
#include <string_view>

inline constexpr std::string_view kListingTrailer = "</TABLE></BODY></HTML>";

// True when marker (ASCII) stands at position p of buffer, letters compared without case. A
// marker that would run past the end of the buffer does not match.
bool MatchMarkerAt(const QByteArray& buffer, qsizetype p, std::string_view marker);

// Pass 1: keeps the head of the page and the listing section between the service's comment
// markers. Calls yield as the pass begins and then about every 10 ms, so a window stays live
// and a stop click can run; an empty yield is never called.
QByteArray KeepListingSection(const QByteArray& page, const std::function<void()>& yield);

// Pass 2: hour anchors and local picture references; list3 is emptied and receives the picture
// addresses of the section, one byte per character (Latin-1), empty addresses left out.
QByteArray AnchorHoursAndPictures(const QByteArray& section, TextList& list3);

// Both passes and the trailer: the bytes of the listing file.
QByteArray EditListingPage(const QByteArray& page, TextList& list3,
                           const std::function<void()>& yield);
