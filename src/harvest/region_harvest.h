#pragma once

#include "core/catalogue.h"
#include "core/modaddlistboxno.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class Clock;
class modIniFile;
namespace http {
class Client;
}

struct HarvestCounts {
    std::uint64_t pagesWritten = 0;
    std::uint64_t pagesSkippedExisting = 0;
    std::uint64_t pagesWithoutListing = 0;
    std::uint64_t failedFetches = 0;
    std::uint64_t picturesStored = 0;
    std::uint64_t picturesFailed = 0;
    std::uint64_t failedWrites = 0;
    std::uint64_t pagesVisited = 0; // band-and-date slots considered
};

// Everything a harvest touches outside itself. The window owns StopRequested and BandNo; the
// harvest reads the one and counts bands in the other.
struct HarvestEnvironment {
    QString programFolder;
    const modIniFile* ini = nullptr;
    http::Client* http = nullptr;
    const Clock* clock = nullptr;
    std::function<void(const QString&)> status; // the status line
    std::function<void()> yield;                // the page editor's pass-1 yield
    const std::uint8_t* StopRequested = nullptr;
    BandNumber* BandNo = nullptr;
    // Called after each band-and-date slot, for a progress display.
    std::function<void(RegionNumber region, std::uint64_t visited)> progress;
};

// The wiring every harvest has; the caller adds the status line, the yield and the progress.
HarvestEnvironment MakeHarvestEnvironment(const QString& programFolder, const modIniFile& ini,
                                          http::Client& http, const Clock& clock,
                                          const std::uint8_t& stopRequested, BandNumber& bandNo);

// The walk's dates, both ends included: from yesterday while "Past"/"check1" reads 1, so that
// the broadcast day shown from 00:00 to 03:59 is fetched too, else from 15 days back; always to
// today + 25.
inline constexpr int kDaysBackWithCheck1 = 1;
inline constexpr int kDaysBackWithoutCheck1 = 15;
inline constexpr int kDaysAhead = 25;
QDate FirstHarvestDate(QDate today, std::int32_t check1);
int HarvestDayCount(std::int32_t check1);               // 27 or 41
inline constexpr std::int64_t kListingThreshold = 2000; // shorter pages carry no listing

class RegionHarvester final {
public:
    explicit RegionHarvester(HarvestEnvironment environment);

    void HarvestRegion(RegionNumber region);
    std::int64_t ProbePageLength(const QString& address);
    // The regions a harvest visits: "Ken" value exactly "True", or the region being viewed.
    void HarvestRegions(RegionNumber viewedRegion);
    static QList<RegionNumber> RegionsToHarvest(const modIniFile& ini, RegionNumber viewedRegion);
    // The dates each region's walk visits under the stored "check1".
    static int HarvestDays(const modIniFile& ini);

    const HarvestCounts& Counts() const { return m_counts; }

private:
    // True when a page was fetched and edited: the point where a stop request is honoured.
    bool HarvestPage(const QString& listingBase, RegionNumber region, BandNumber band, QDate date);
    void CachePictures(const QString& listingBase);
    void Status(const QString& text) const;
    bool StopRequested() const;
    void SetBand(BandNumber band) const;

    HarvestEnvironment m_env;
    HarvestCounts m_counts;
    TextList m_list3{true, {}};
};
