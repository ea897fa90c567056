#pragma once

#include "core/modaddlistboxno.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <string_view>

inline constexpr std::string_view kListingTrailer = "</TABLE></BODY></HTML>";

// The comment markers that bound the listing section, in the order a page has them.
inline constexpr std::string_view kHeaderMarker = "<!--- HEADER -->";
inline constexpr std::string_view kNaviMarker = "<!--- navi-->";
inline constexpr std::string_view kLinkMarker = "<!--- link-->";
inline constexpr std::string_view kEndMarker = "</center>";

// A day page has 24 hour rows; a listing with far fewer is a redesign, a notice or an error
// page, however its markers stand.
inline constexpr int kMinHourAnchors = 20;

// What the editor met in a page: how far pass 1 got through the markers, and the anchors pass 2
// wrote.
struct EditReport {
    int sectionMarkersMet = 0; // 0..4: header, navi, link, end, each only after the one before
    int hourAnchors = 0;

    // What the editor made holds a day's hours. The markers decide only what is kept: a page
    // without one is edited by the same rules and judged by its result.
    bool Recognised() const { return hourAnchors >= kMinHourAnchors; }
    // What a page that is not recognised lacks, in words for the person reading the message:
    // the whole listing section, or enough hour marks.
    QString Missing() const;
};

// Pass 1: keeps the head of the page and the listing section between the service's comment
// markers. Calls yield as the pass begins and then about every 10 ms, so a window stays live
// and a stop click can run; an empty yield is never called.
QByteArray KeepListingSection(const QByteArray& page, const std::function<void()>& yield,
                              EditReport* report = nullptr);

// Pass 2: hour anchors and local picture references; list3 is emptied and receives the picture
// addresses of the section, one byte per character (Latin-1), empty addresses left out.
QByteArray AnchorHoursAndPictures(const QByteArray& section, TextList& list3,
                                  EditReport* report = nullptr);

// Both passes and the trailer: the bytes of the listing file.
QByteArray EditListingPage(const QByteArray& page, TextList& list3,
                           const std::function<void()>& yield, EditReport* report = nullptr);
