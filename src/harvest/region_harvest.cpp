#include "harvest/region_harvest.h"

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/modsearchfile.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "harvest/image_cache.h"
#include "harvest/page_editor.h"
#include "platform/http_client.h"

namespace {

QString StatusText(QDate date, RegionNumber region, BandNumber band, const char* activity) {
    return QLatin1Char(' ') + ShortDate(date) + QStringLiteral("の") + RegionNames(region) +
           QStringLiteral("\r\n") + BandLabels(band) + QLatin1Char(' ') +
           QString::fromUtf8(activity);
}

} // namespace

RegionHarvester::RegionHarvester(HarvestEnvironment environment) : m_env(std::move(environment)) {}

void RegionHarvester::Status(const QString& text) const {
    if (m_env.status) {
        m_env.status(text);
    }
}

bool RegionHarvester::StopRequested() const {
    return m_env.StopRequested != nullptr && *m_env.StopRequested == 1;
}

void RegionHarvester::SetBand(BandNumber band) const {
    if (m_env.BandNo != nullptr) {
        *m_env.BandNo = band;
    }
}

std::int64_t RegionHarvester::ProbePageLength(const QString& address) {
    if (!IsWebAddress(address)) {
        return 0;
    }
    const std::optional<QByteArray> body = m_env.http->FetchText(address);
    if (!body) {
        ++m_counts.failedFetches;
        return 0;
    }
    return http::Cp932Length(*body);
}

QDate FirstHarvestDate(QDate today, std::int32_t check1) {
    return today.addDays(-(check1 == 1 ? kDaysBackWithCheck1 : kDaysBackWithoutCheck1));
}

int HarvestDayCount(std::int32_t check1) {
    return (check1 == 1 ? kDaysBackWithCheck1 : kDaysBackWithoutCheck1) + kDaysAhead + 1;
}

int RegionHarvester::HarvestDays(const modIniFile& ini) {
    return HarvestDayCount(ReadSettingInt(ini, Setting::Check1));
}

void RegionHarvester::HarvestRegion(RegionNumber region) {
    const std::int32_t check1 = ReadSettingInt(*m_env.ini, Setting::Check1);
    const QString listingBase = ListingBase(*m_env.ini);
    const QDate first = FirstHarvestDate(m_env.clock->Today(), check1);
    const int days = HarvestDayCount(check1);
    for (int day = 0; day < days; ++day) {
        const QDate date = first.addDays(day);
        for (BandNumber band = 0; band < kBandCount; ++band) {
            SetBand(band);
            const bool harvested = HarvestPage(listingBase, region, band, date);
            ++m_counts.pagesVisited;
            if (m_env.progress) {
                m_env.progress(region, m_counts.pagesVisited);
            }
            if (harvested && StopRequested()) {
                SetBand(0);
                return;
            }
        }
        SetBand(0);
        if (StopRequested()) {
            return;
        }
    }
}

bool RegionHarvester::HarvestPage(const QString& listingBase, RegionNumber region, BandNumber band,
                                  QDate date) {
    Status(StatusText(date, region, band, "を調査中"));
    const QString path = ListingPath(m_env.programFolder, ListingFileName(band, region, date));
    if (ReadSettingInt(*m_env.ini, Setting::Check3) == 1 && FileExists(path)) {
        ++m_counts.pagesSkippedExisting;
        return false;
    }
    const QString address =
        ListingUrl(listingBase, band, region, date) + QStringLiteral("24.html?g=1");
    const std::uint64_t failuresBefore = m_counts.failedFetches;
    if (ProbePageLength(address) < kListingThreshold) {
        if (m_counts.failedFetches == failuresBefore) {
            ++m_counts.pagesWithoutListing;
        }
        return false;
    }
    Status(StatusText(date, region, band, "を編集中"));
    const std::optional<QByteArray> page = m_env.http->FetchBytes(address);
    if (!page) {
        ++m_counts.failedFetches;
        return false;
    }
    // Edited in memory and renamed into place whole: a failure never leaves a partial file
    // that the skip rule would later take for a stored page.
    const QByteArray listing = EditListingPage(*page, m_list3, m_env.yield);
    if (!WriteFileAtomically(path, listing)) {
        ++m_counts.failedWrites;
        return true;
    }
    ++m_counts.pagesWritten;
    CachePictures(listingBase);
    return true;
}

void RegionHarvester::CachePictures(const QString& listingBase) {
    for (const QString& entry : std::as_const(m_list3.items)) {
        if (CacheImage(*m_env.http, m_env.programFolder,
                       listingBase + QStringLiteral("ntv/") + entry)) {
            ++m_counts.picturesStored;
        } else {
            ++m_counts.picturesFailed;
        }
    }
}

QList<RegionNumber> RegionHarvester::RegionsToHarvest(const modIniFile& ini,
                                                      RegionNumber viewedRegion) {
    QList<RegionNumber> regions;
    for (RegionNumber k = 1; k <= kRegionCount; ++k) {
        if (k == viewedRegion || ReadRegionChosen(ini, k)) {
            regions.append(k);
        }
    }
    return regions;
}

void RegionHarvester::HarvestRegions(RegionNumber viewedRegion) {
    for (const RegionNumber region : RegionsToHarvest(*m_env.ini, viewedRegion)) {
        HarvestRegion(region);
        if (StopRequested()) {
            break;
        }
    }
}

HarvestEnvironment MakeHarvestEnvironment(const QString& programFolder, const modIniFile& ini,
                                          http::Client& http, const Clock& clock,
                                          const std::uint8_t& stopRequested, BandNumber& bandNo) {
    HarvestEnvironment environment;
    environment.programFolder = programFolder;
    environment.ini = &ini;
    environment.http = &http;
    environment.clock = &clock;
    environment.StopRequested = &stopRequested;
    environment.BandNo = &bandNo;
    return environment;
}
