#pragma once

#include <QDate>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

class modIniFile;

using RegionNumber = std::int16_t; // 1..47; 0 = no region chosen
using BandNumber = std::int16_t;   // 0..3

inline constexpr RegionNumber kRegionCount = 47;
inline constexpr BandNumber kBandCount = 4;

struct RegionRow {
    std::string_view name; // UTF-8
    std::string_view code;
    std::string_view area;
    std::uint8_t prefecture;
};

struct BandRow {
    std::string_view code;
    std::string_view label;
    std::string_view caption;
    std::string_view tooltip; // UTF-8
    std::string_view name;    // UTF-8, as the listings' own headings name the band
};

// Index 0 is the "no region" row, so a region number indexes the table directly.
extern const std::array<RegionRow, kRegionCount + 1> kRegions;
extern const std::array<BandRow, kBandCount> kBands;
// By weekday number 1 (Sunday) .. 7 (Saturday); index 0 unused.
extern const std::array<std::string_view, 8> kWeekdayNames;

QString RegionNames(RegionNumber region);
QString RegionCodes(RegionNumber region);
QString AreaCodes(RegionNumber region);
// A region as a command line names it: its code ("tokyo"), its name ("東京") or its number 1..47.
std::optional<RegionNumber> RegionFromArgument(const QString& text);
std::uint8_t PrefectureNumbers(RegionNumber region);
QString BandCodes(BandNumber band);
QString BandLabels(BandNumber band);
QString BandNames(BandNumber band);
// Weekday number as the program counts it: 1 = Sunday .. 7 = Saturday.
int WeekdayNumber(QDate date);
QString WeekdayNames(int weekdayNumber);

// Listing service base address: section "Url", key "listing". Anything that is not an absolute
// http(s) address ending in "/" counts as absent.
inline constexpr std::string_view kDefaultListingBase = "http://127.0.0.1:8470/";
QString ListingBase(const modIniFile& ini);
// When the settings hold a listing address that ListingBase does not take: a line that names
// what was written (cut short, controls shown as "?") and the default used in its place.
QString RejectedListingBaseNote(const modIniFile& ini);
bool IsValidListingBase(const QString& address);
// The guard the probe and the picture cache apply before fetching: a web address at all.
bool IsWebAddress(const QString& address);

// Weather service base address: section "Url", key "weather": an http(s) scheme and a host (a
// port may follow), no path, no "/" at the end. Empty when none is set, or anything else is.
QString WeatherBase(const modIniFile& ini);
bool IsValidWeatherBase(const QString& address);
// An address typed for the weather service as WeatherBase takes it: blanks around and one "/" at
// the end dropped.
QString TypedWeatherBase(const QString& typed);
// Forecast of the region's prefecture (code without leading zeros) and weekly forecast of its
// area; region 0 gives code 0 and an empty area code.
QString ForecastAddress(const QString& weatherBase, RegionNumber region);
QString WeeklyForecastAddress(const QString& weatherBase, RegionNumber region);

QString ListingUrl(const QString& listingBase, BandNumber band, RegionNumber region, QDate date);
QString ListingFileName(BandNumber band, RegionNumber region, QDate date);
// The date of a listing name: exactly the 15 characters that ListingFileName writes (band digit
// 1-4, region 01-47, a valid date, ".htm"). Anything else is no listing, whatever digits it holds.
std::optional<QDate> ListingFileDate(const QString& name);
// Band, region and date of such a name; nothing for any other name.
struct ListingNameParts {
    BandNumber band = 0;
    RegionNumber region = 0;
    QDate date;
};
std::optional<ListingNameParts> ParseListingName(const QString& name);

// The Japanese short date form ("2026/12/20"), as the status line, the date labels and the
// deletion dialog show it.
QString ShortDate(QDate date);
