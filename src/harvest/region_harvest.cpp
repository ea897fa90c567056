#include "harvest/region_harvest.h"

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/file_reader.h"
#include "core/modinifile.h"
#include "core/modsearchfile.h"
#include "core/posix/system_error.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "harvest/cp932_length.h"
#include "harvest/harvest_exit.h"
#include "harvest/page_editor.h"

#include <QDir>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>
#include <thread>

namespace {

// Two lines joined by CR LF: date and region first, band and activity second. The activity is
// decoded as UTF-8, so callers may pass Japanese literals.
QString StatusText(QDate date, RegionNumber region, BandNumber band, const char* activity) {
    return QLatin1Char(' ') + ShortDate(date) + QStringLiteral("の") + RegionNames(region) +
           QStringLiteral("\r\n") + BandLabels(band) + QLatin1Char(' ') +
           QString::fromUtf8(activity);
}

} // namespace

QString ServiceAddressNote() {
    return QStringLiteral("番組表サービスのアドレスは「設定」で変更できます。");
}

// One oversize page in the run is enough for the longer wording, because HeardPage counts oversize
// pages and missing answers in the same run.
QString ServiceSilentMessage(const QString& listingBase, bool oversize) {
    if (oversize) {
        return QStringLiteral("番組表サービス（") + listingBase +
               QStringLiteral("）から応答がないか、番組表にしては大きすぎるページが続いたため、"
                              "取込みを中止しました。\n") +
               ServiceAddressNote();
    }
    return QStringLiteral("番組表サービス（") + listingBase +
           QStringLiteral("）から応答がないため、取込みを中止しました。\n") + ServiceAddressNote();
}

// The arg calls bind to the middle literal alone, before the pieces are joined. A percent sequence
// in the address, such as %20, is therefore never taken for a place marker.
QString LayoutUnknownMessage(const QString& listingBase, const QString& missing) {
    return QStringLiteral("番組表サービス（") + listingBase +
           QStringLiteral("）のページが %1 ページ続けて見慣れない形式だったため、取込みを中止しま"
                          "した。そのページは保存していません（%2）。\n")
               .arg(kUnknownPagesToGiveUp)
               .arg(missing) +
           ServiceAddressNote();
}

QString ByteBudgetMessage(const QString& listingBase, std::uint64_t budget) {
    return QStringLiteral("番組表サービス（") + listingBase +
           QStringLiteral("）から受け取った量が 1 地域あたりの上限（%1 MB）を超えたため、"
                          "取込みを中止しました。\n")
               .arg(budget / (1024 * 1024)) +
           ServiceAddressNote();
}

// Empty when no write failed, so a caller can test the text itself. Path and reason go into one
// arg call, which fills both markers in a single pass: a path containing "%3" is not filled in a
// second time.
QString FailedWritesMessage(const FailureRecord& failedWrites) {
    if (!failedWrites.Any()) {
        return {};
    }
    return QStringLiteral("%1 個のファイルを書き込めませんでした。\n最初のファイル: %2\n理由: %3")
        .arg(failedWrites.count)
        .arg(failedWrites.firstPath, failedWrites.firstReason);
}

int HarvestExitCode(HarvestEnding ending, const HarvestCounts& counts) {
    switch (ending) {
    case HarvestEnding::Completed:
        break;
    case HarvestEnding::Stopped:
        // Not every page was had. A stop by a signal is told by dying of it, not by a code.
        return ExitCode(HarvestExit::SomeFailed);
    case HarvestEnding::ServiceSilent:
    case HarvestEnding::ServiceFailing:
        return ExitCode(HarvestExit::ServiceSilent);
    case HarvestEnding::LayoutUnknown:
        return ExitCode(HarvestExit::LayoutUnknown);
    case HarvestEnding::WaitTooLong:
    case HarvestEnding::WaitBudget:
        return ExitCode(HarvestExit::WaitTooLong);
    case HarvestEnding::ByteBudget:
        return ExitCode(HarvestExit::ByteBudget);
    }
    // Unattended runs need to hear of pages that could not be had, not just of a crash.
    const bool allHad =
        !counts.failedWrites.Any() && counts.failedFetches == 0 && counts.picturesFailed == 0;
    return ExitCode(allHad ? HarvestExit::AllHad : HarvestExit::SomeFailed);
}

// The two settings treat bad values differently. An interval out of range is moved to the nearest
// limit, so -5 becomes 0, while a connection count out of range is replaced by the setting's
// default.
http::Pace HarvestPace(const modIniFile& ini) {
    http::Pace pace;
    pace.interval = std::chrono::milliseconds(std::clamp<std::int64_t>(
        ReadSettingInt(ini, Setting::UrlInterval), 0, http::kLongestInterval.count()));
    const std::int32_t connections = ReadSettingInt(ini, Setting::UrlConnections);
    pace.connections =
        connections >= http::kFewestConnections && connections <= http::kMostConnections
            ? connections
            : SettingDefaultNumber(Setting::UrlConnections);
    return pace;
}

QString WaitTooLongMessage(const QString& listingBase, std::chrono::seconds waitAsked) {
    return QStringLiteral("番組表サービス（") + listingBase + QStringLiteral("）から") +
           QString::number(waitAsked.count()) +
           QStringLiteral("秒待つよう求められたため、取込みを中止しました。");
}

QString ServiceFailingMessage(const QString& listingBase, const QString& cause) {
    return QStringLiteral("番組表サービス（") + listingBase +
           QStringLiteral(
               "）のページの取得が %1 回続けて失敗したため、取込みを中止しました（%2）。\n")
               .arg(kFailedPagesToGiveUp)
               .arg(cause) +
           ServiceAddressNote();
}

QString WaitBudgetMessage(const QString& listingBase, std::chrono::milliseconds budget) {
    return QStringLiteral("番組表サービス（") + listingBase +
           QStringLiteral("）に待つよう求められた時間が合わせて %1 秒を超えたため、"
                          "取込みを中止しました。")
               .arg(std::chrono::duration_cast<std::chrono::seconds>(budget).count());
}

// The argument is moved into m_env first, and the other two members are built from m_env, not from
// the emptied argument. This relies on m_env being declared before them, and on the environment's
// http pointer being set.
RegionHarvester::RegionHarvester(HarvestEnvironment environment)
    : m_env(std::move(environment)), m_images(*m_env.http, m_env.programFolder),
      m_freshness(m_env.programFolder) {}

// The number of days, counted from today, whose stored pages are asked again: 0 refreshes nothing,
// 1 refreshes today alone, and the upper limit covers today and every day ahead.
int RefreshDayCount(const modIniFile& ini) {
    return std::clamp(ReadSettingInt(ini, Setting::RefreshDays), 0, kDaysAhead + 1);
}

HarvestEnding RegionHarvester::Ending() const {
    if (StopRequested()) {
        return HarvestEnding::Stopped;
    }
    if (ServiceSilent()) {
        return HarvestEnding::ServiceSilent;
    }
    if (ServiceFailing()) {
        return HarvestEnding::ServiceFailing;
    }
    if (LayoutUnknown()) {
        return HarvestEnding::LayoutUnknown;
    }
    if (m_overBudget) {
        return HarvestEnding::ByteBudget;
    }
    if (WaitTooLong()) {
        return HarvestEnding::WaitTooLong;
    }
    if (m_waitBudgetSpent) {
        return HarvestEnding::WaitBudget;
    }
    return HarvestEnding::Completed;
}

QString RegionHarvester::EndingMessage() const {
    const QString message = EndingReason();
    const QString note = RejectedListingBaseNote(*m_env.ini);
    return message.isEmpty() || note.isEmpty() ? message : message + u'\n' + note;
}

QString RegionHarvester::EndingReason() const {
    switch (Ending()) {
    case HarvestEnding::Completed:
    case HarvestEnding::Stopped:
        return {};
    case HarvestEnding::ServiceSilent:
        return ServiceSilentMessage(ListingBase(*m_env.ini), m_oversizeInRun);
    case HarvestEnding::WaitTooLong:
        return WaitTooLongMessage(ListingBase(*m_env.ini), m_waitAsked);
    case HarvestEnding::LayoutUnknown:
        return LayoutUnknownMessage(ListingBase(*m_env.ini), m_lastMissing);
    case HarvestEnding::ByteBudget:
        return ByteBudgetMessage(ListingBase(*m_env.ini), RegionByteBudget());
    case HarvestEnding::ServiceFailing:
        return ServiceFailingMessage(ListingBase(*m_env.ini), m_lastCause);
    case HarvestEnding::WaitBudget:
        return WaitBudgetMessage(ListingBase(*m_env.ini), WaitBudget());
    }
    return {};
}

// Zero in the environment means that no budget was given, so the built-in one applies; it cannot
// be used to forbid all traffic.
std::uint64_t RegionHarvester::RegionByteBudget() const {
    return m_env.regionByteBudget != 0 ? m_env.regionByteBudget : kRegionByteBudget;
}

// Measures what the client has received since HarvestRegion noted its counter. Reaching the budget
// exactly is still allowed. Once exceeded, the flag stays set until the next HarvestRegion clears
// it, so Ending can still report it after the walk has returned.
bool RegionHarvester::OverBudget() {
    if (!m_overBudget &&
        m_env.http->Stats().bytesReceived - m_regionBytesStart > RegionByteBudget()) {
        m_overBudget = true;
    }
    return m_overBudget;
}

// Only a recognised page breaks the run. Slots without a listing never get here, so unknown pages
// with empty slots between them still count as one run. The latest description of what was lacking
// is kept for the message.
void RegionHarvester::Recognised(bool recognised, const EditReport& report) {
    if (recognised) {
        m_unknownInARow = 0;
        return;
    }
    ++m_counts.pagesLayoutUnknown;
    ++m_unknownInARow;
    m_lastMissing = report.Missing();
}

void RegionHarvester::PageFailed(const http::Answer& answer) {
    if (answer.outcome == http::Outcome::Abandoned || answer.outcome == http::Outcome::NotSent) {
        return;
    }
    ++m_failedPagesInARow;
    m_lastCause = answer.cause.isEmpty() ? QStringLiteral("応答なし") : answer.cause;
}

void RegionHarvester::Status(const QString& text) const {
    if (m_env.status) {
        m_env.status(text);
    }
}

// Read through the pointer on each call, since the caller's flag can change while a yield runs.
// Only the value 1 means stop, and without a flag the harvest cannot be stopped this way.
bool RegionHarvester::StopRequested() const {
    return m_env.StopRequested != nullptr && *m_env.StopRequested == 1;
}

void RegionHarvester::SetBand(BandNumber band) const {
    if (m_env.BandNo != nullptr) {
        *m_env.BandNo = band;
    }
}

// Keeps the run of silence. Any sign of life from the service, even a refusal or a reply that
// could not be written to disk, resets it.
void RegionHarvester::Heard(http::Outcome outcome) {
    switch (outcome) {
    case http::Outcome::NoAnswer:
        ++m_silentInARow;
        return;
    case http::Outcome::Body:
    case http::Outcome::NotModified:
    case http::Outcome::Refused:
    case http::Outcome::Cut:
    case http::Outcome::TooLarge:
    case http::Outcome::NotWritten:
        m_silentInARow = 0;
        m_oversizeInRun = false;
        return;
    // Neither outcome says anything about the service, because the request was given up or never
    // went out, so the run is neither lengthened nor reset.
    case http::Outcome::Abandoned:
    case http::Outcome::NotSent:
        return;
    }
}

// A page too large to be a listing is as useless as no answer: an endless body would otherwise
// keep the harvest busy for hours.
void RegionHarvester::HeardPage(http::Outcome outcome) {
    // Only pages treat an oversize body as silence. CachePictures reports an oversize picture to
    // Heard directly, where it counts as an answer and ends the run.
    if (outcome != http::Outcome::TooLarge) {
        Heard(outcome);
        return;
    }
    ++m_silentInARow;
    m_oversizeInRun = true;
}

bool RegionHarvester::Pause(std::chrono::milliseconds duration) {
    ++m_counts.pauses;
    // Short steps, so a stop click, the close box or a signal ends the wait at once.
    constexpr auto kStep = std::chrono::milliseconds(20);
    const Clock& clock = *m_env.clock;
    const auto until = clock.Steady() + duration;
    while (!StopRequested()) {
        const auto now = clock.Steady();
        if (now >= until) {
            return true;
        }
        clock.Sleep(std::min<std::chrono::milliseconds>(
            kStep, std::chrono::ceil<std::chrono::milliseconds>(until - now)));
        if (m_env.yield) {
            m_env.yield();
        }
    }
    return false;
}

std::chrono::milliseconds RegionHarvester::WaitBudget() const {
    return m_env.waitBudget.count() > 0 ? m_env.waitBudget : kWaitBudget;
}

// A wait the harvest takes before asking again: within what the harvest may wait in all.
bool RegionHarvester::WaitBefore(std::chrono::milliseconds wait, http::Answer& answer) {
    if (m_waited + wait > WaitBudget()) {
        m_waitBudgetSpent = true;
        answer.outcome = http::Outcome::Abandoned;
        return false;
    }
    m_waited += wait;
    // Told to wait: nothing more goes out meanwhile.
    DropAhead();
    if (!Pause(wait)) {
        answer.outcome = http::Outcome::Abandoned;
        return false;
    }
    return true;
}

http::Answer RegionHarvester::Ask(const std::function<http::Answer(const http::Transfer&)>& request,
                                  const http::Transfer& transfer) {
    bool triedAgain = false;
    while (true) {
        if (m_owedPause.count() > 0) {
            http::Answer none;
            if (!WaitBefore(std::exchange(m_owedPause, std::chrono::milliseconds(0)), none)) {
                return none;
            }
        }
        http::Answer answer = request(transfer);
        if (answer.retryAfter) {
            if (*answer.retryAfter > kLongestWaitAsked || ++m_waitsInARow >= kWaitAnswersToGiveUp) {
                m_waitTooLong = true;
                m_waitAsked = *answer.retryAfter;
                // Not a failure of this page: the harvest ends here.
                answer.outcome = http::Outcome::Abandoned;
                return answer;
            }
            if (!WaitBefore(*answer.retryAfter, answer)) {
                return answer;
            }
            continue;
        }
        if (answer.asksToWait) {
            // Asked to wait without saying how long: a pause of our own before the next request,
            // longer each time in a row. The answer is a failure all the same.
            m_owedPause = m_defaultPause;
            m_defaultPause =
                std::min<std::chrono::milliseconds>(m_defaultPause * 2, kLongestWaitAsked);
        } else if (answer.status != 0) {
            m_waitsInARow = 0;
            m_defaultPause = kDefaultWaitPause;
        }
        const bool failed = !answer.HasBody() && answer.outcome != http::Outcome::NotModified &&
                            answer.outcome != http::Outcome::Abandoned &&
                            answer.outcome != http::Outcome::NotSent;
        if (triedAgain) {
            // Three retries in a row that failed again: the service is not one that mostly
            // works, and retrying only doubles what it costs.
            m_retriesFailedInARow = failed ? m_retriesFailedInARow + 1 : 0;
            if (m_retriesFailedInARow >= kFailedRetriesToGiveUp && !RetriesGivenUp()) {
                m_counts.retriesGivenUp = 1;
            }
        }
        const bool retry = answer.transient || answer.asksToWait;
        if (!retry || triedAgain || RetriesGivenUp() || StopRequested()) {
            return answer;
        }
        triedAgain = true;
        ++m_counts.retries;
        if (answer.asksToWait) {
            continue; // the pause owed comes first
        }
        const auto pause = m_env.retryPause;
        const auto jitter = std::chrono::milliseconds(
            QRandomGenerator::global()->bounded(static_cast<int>(pause.count()) + 1));
        if (!Pause(pause + jitter)) {
            return answer;
        }
    }
}

void RegionHarvester::WriteFailed(const QString& path, const QString& reason) {
    m_counts.failedWrites.Note(path, reason);
}

// The walk starts in the past, so the day count is negated. HarvestDayCount must use the same
// choice of days back, or the walk would end on the wrong date.
QDate FirstHarvestDate(QDate today, bool skipOlderDays) {
    return today.addDays(-(skipOlderDays ? kDaysBackSkippingOlder : kDaysBackTakingOlder));
}

// The + 1 is today itself: with 1 day back and 7 ahead the walk would cover 1 + 1 + 7 = 9 dates.
int HarvestDayCount(bool skipOlderDays) {
    return (skipOlderDays ? kDaysBackSkippingOlder : kDaysBackTakingOlder) + kDaysAhead + 1;
}

int RegionHarvester::HarvestDays(const modIniFile& ini) {
    return HarvestDayCount(ReadSwitch(ini, Setting::SkipOlderDays));
}

void RegionHarvester::HarvestRegion(RegionNumber region, RegionNumber next) {
    // Read anew for every region, as every other setting is.
    const http::Pace pace = HarvestPace(*m_env.ini);
    m_env.http->SetPace(pace);
    m_connections = pace.connections;
    const bool skipOlderDays = ReadSwitch(*m_env.ini, Setting::SkipOlderDays);
    const QString listingBase = ListingBase(*m_env.ini);
    const QDate first = FirstHarvestDate(m_env.clock->Today(), skipOlderDays);
    const int days = HarvestDayCount(skipOlderDays);
    m_regionBytesStart = m_env.http->Stats().bytesReceived;
    m_overBudget = false;
    m_refreshDays = RefreshDayCount(*m_env.ini);
    m_skipStored = ReadSwitch(*m_env.ini, Setting::SkipStoredListings);
    // A service may keep no past days: only dates from today on tell where its listings end.
    const int todayIndex = static_cast<int>(first.daysTo(m_env.clock->Today()));
    int emptyDates = 0;
    int day = 0;
    for (; day < days && emptyDates < kEmptyDatesToEndWalk; ++day) {
        const QDate date = first.addDays(day);
        bool empty = true;
        for (BandNumber band = 0; band < kBandCount; ++band) {
            SetBand(band);
            ProbeAhead({&listingBase, region, first, days, todayIndex, day, band, emptyDates,
                        !empty, next});
            EditAhead(listingBase);
            empty = HarvestPage(listingBase, region, band, date) == SlotResult::NoListing && empty;
            ++m_counts.pagesVisited;
            if (m_env.progress) {
                m_env.progress(region, m_counts.pagesVisited + m_counts.pagesPastHorizon);
            }
            // After every request, not only after an edited page: a stop during a stretch of
            // probes, or a service that went silent, ends the harvest here.
            OverBudget();
            if (MustEnd()) {
                // What was asked ahead closes its connections now, not when the client goes.
                DropAhead();
                SetBand(0);
                SaveRecords();
                FinishFlush();
                return;
            }
        }
        emptyDates = empty && day >= todayIndex ? emptyDates + 1 : 0;
        SetBand(0);
    }
    // What is asked ahead of the next region waits for it.
    if (next == 0) {
        DropAhead();
    }
    if (day < days) {
        // The rest of the walk is done too, for a progress display.
        m_counts.pagesPastHorizon += static_cast<std::uint64_t>(days - day) * kBandCount;
        if (m_env.progress) {
            m_env.progress(region, m_counts.pagesVisited + m_counts.pagesPastHorizon);
        }
    }
    SaveRecords();
    // When no region follows, everything is on the disk before the harvest returns.
    if (next == 0) {
        FinishFlush();
    }
}

// The three go together. An address left in m_probedAhead after its request was dropped would make
// ProbeSlotsAhead believe it is still under way and never start it again.
void RegionHarvester::DropAhead() {
    m_env.http->DropAhead();
    m_probedAhead.clear();
    m_editedAhead.clear();
}

void RegionHarvester::EditAhead(const QString& listingBase) {
    for (const QString& address : std::as_const(m_probedAhead)) {
        if (StopRequested()) {
            return;
        }
        if (m_editedAhead.contains(address)) {
            continue;
        }
        std::optional<QByteArray> page = m_env.http->AheadBody(address);
        if (!page || !Cp932LengthReaches(*page, kListingThreshold)) {
            continue;
        }
        EditedPage edited;
        TextList pictures{m_list3.sorted, {}};
        edited.listing = EditListingPage(*page, pictures, m_env.yield, &edited.report);
        edited.pictures = std::move(pictures.items);
        edited.page = std::move(*page);
        if (edited.report.Recognised()) {
            PicturesAhead(listingBase, edited.pictures, false);
        }
        m_editedAhead[address] = std::move(edited);
    }
}

// Whether the walk visits the date `ahead` dates after the one in hand whatever the probes between
// say: it ends only after kEmptyDatesToEndWalk dates in a row without a page.
bool RegionHarvester::WalkReaches(const WalkPlace& place, int ahead) {
    const bool counts = place.day >= place.today;
    const int emptyAfterThis = place.datePage || !counts ? 0 : place.emptyDates + 1;
    // The dates between that may prove empty; those before today never end the walk.
    const int between = std::max(0, place.day + ahead - std::max(place.day + 1, place.today));
    return emptyAfterThis + between < kEmptyDatesToEndWalk;
}

void RegionHarvester::ProbeAhead(const WalkPlace& place) {
    // With a single connection nothing is asked ahead, so m_probedAhead stays empty and EditAhead
    // has nothing to do.
    if (m_connections <= 1 || StopRequested()) {
        return;
    }
    // A few per connection: a slot freed while the harvest edits, writes or waits for a picture
    // finds its next request already waiting.
    const int wanted = ProbeSlotsAhead(place, kAheadPerConnection * m_connections - 1);
    // Only what this region could not use up is spent on the next one, so its slots nearest to the
    // walk come first.
    if (wanted > 0 && place.next != 0) {
        // The next region's walk starts whatever this one's last probes say.
        WalkPlace start = place;
        start.region = place.next;
        start.next = 0;
        start.day = 0;
        start.band = -1;
        start.emptyDates = 0;
        start.datePage = false;
        ProbeSlotsAhead(start, wanted);
    }
}

int RegionHarvester::ProbeSlotsAhead(const WalkPlace& place, int wanted) {
    const bool skipStored = m_skipStored;
    const QDate today = m_env.clock->Today();
    int day = place.day;
    int band = place.band + 1;
    // A bounded look: stored slots cost nothing and are passed over.
    for (int looked = 0; wanted > 0 && looked < kAheadLook; ++looked, ++band) {
        if (band == kBandCount) {
            band = 0;
            ++day;
            if (!WalkReaches(place, day - place.day)) {
                return wanted;
            }
        }
        if (day >= place.days) {
            return wanted;
        }
        const QDate date = place.first.addDays(day);
        const auto slotBand = static_cast<BandNumber>(band);
        const bool stored = IsStored(ListingFileName(slotBand, place.region, date));
        const qint64 fromToday = today.daysTo(date);
        const bool refreshed = stored && fromToday >= 0 && fromToday < m_refreshDays;
        if (!refreshed && skipStored && stored) {
            continue;
        }
        const QString address = ListingUrl(*place.listingBase, slotBand, place.region, date) +
                                QStringLiteral("24.html?g=1");
        --wanted;
        if (!IsWebAddress(address) || m_probedAhead.contains(address)) {
            continue;
        }
        http::Transfer transfer;
        transfer.maxBytes = kMaxPageBytes;
        // After a stop the walk asks for no further page.
        transfer.abandon = [this] { return StopRequested(); };
        // A near day asked again carries the validators its turn will carry, so the answer
        // started here is the one the walk takes.
        if (refreshed) {
            AddConditions(ListingFileName(slotBand, place.region, date), transfer);
        }
        m_env.http->FetchTextAhead(address, transfer);
        m_probedAhead.append(address);
    }
    return wanted;
}

// Conditional only while the stored file is still the one the validators came with.
void RegionHarvester::AddConditions(const QString& fileName, http::Transfer& transfer) {
    const std::optional<ListingFreshness> known = m_freshness.Find(fileName);
    if (!known) {
        return;
    }
    transfer.ifNoneMatch = known->entityTag;
    // A negative time means that none is known; the request then carries only the entity tag.
    if (known->lastModified >= 0) {
        transfer.ifModifiedSince = known->lastModified;
    }
}

RegionHarvester::SlotResult RegionHarvester::HarvestPage(const QString& listingBase,
                                                         RegionNumber region, BandNumber band,
                                                         QDate date) {
    Status(StatusText(date, region, band, "を調査中"));
    const QString name = ListingFileName(band, region, date);
    const bool stored = IsStored(name);
    // The near days are asked again on every harvest: programmes move close to their air time.
    const qint64 fromToday = m_env.clock->Today().daysTo(date);
    const bool refreshed = stored && fromToday >= 0 && fromToday < m_refreshDays;
    if (!refreshed && m_skipStored && stored) {
        ++m_counts.pagesSkippedExisting;
        return SlotResult::Stored;
    }
    const QString address =
        ListingUrl(listingBase, band, region, date) + QStringLiteral("24.html?g=1");
    http::Transfer transfer;
    // Nothing is in hand yet: a stop gives the probe up at once.
    transfer.abandon = [this] { return StopRequested(); };
    transfer.maxBytes = kMaxPageBytes;
    if (refreshed) {
        AddConditions(name, transfer);
    }
    m_probedAhead.removeOne(address);
    const http::Answer probe =
        IsWebAddress(address)
            ? Ask([this,
                   &address](const http::Transfer& t) { return m_env.http->FetchText(address, t); },
                  transfer)
            : http::Answer{};
    HeardPage(probe.outcome);
    if (probe.outcome == http::Outcome::NotModified) {
        PageHad();
        ++m_counts.pagesUnchanged;
        m_freshness.Confirmed(name, m_env.clock->Now().toSecsSinceEpoch());
        return SlotResult::Stored;
    }
    // A date the service does not publish, as a short page is.
    if (probe.outcome == http::Outcome::Refused && (probe.status == 404 || probe.status == 410)) {
        PageHad();
        ++m_counts.pagesWithoutListing;
        return SlotResult::NoListing;
    }
    if (!probe.HasBody()) {
        if (probe.outcome != http::Outcome::Abandoned && probe.outcome != http::Outcome::NotSent) {
            ++m_counts.failedFetches;
            PageFailed(probe);
        } else if (probe.outcome == http::Outcome::NotSent && !StopRequested()) {
            ++m_counts.pagesWithoutListing;
            return SlotResult::NoListing;
        }
        return SlotResult::Failed;
    }
    PageHad();
    if (!Cp932LengthReaches(probe.body, kListingThreshold)) {
        if (!StopRequested() && !WaitTooLong()) {
            ++m_counts.pagesWithoutListing;
            return SlotResult::NoListing;
        }
        return SlotResult::Ended;
    }
    Status(StatusText(date, region, band, "を編集中"));
    transfer.ifNoneMatch.clear();
    transfer.ifModifiedSince.reset();
    const http::Answer page = Ask(
        [this, &address](const http::Transfer& t) { return m_env.http->FetchBytes(address, t); },
        transfer);
    HeardPage(page.outcome);
    if (!page.HasBody()) {
        if (page.outcome != http::Outcome::Abandoned) {
            ++m_counts.failedFetches;
            PageFailed(page);
        }
        return SlotResult::Failed;
    }
    // Edited in memory and renamed into place whole: a failure never leaves a partial file
    // that the skip rule would later take for a stored page.
    EditReport report;
    QByteArray listing;
    const auto editedAhead = m_editedAhead.constFind(address);
    if (editedAhead != m_editedAhead.constEnd() && editedAhead->page == page.body) {
        listing = editedAhead->listing;
        report = editedAhead->report;
        m_list3.items = editedAhead->pictures;
    } else {
        listing = EditListingPage(page.body, m_list3, m_env.yield, &report);
    }
    m_editedAhead.remove(address);
    Recognised(report.Recognised(), report);
    if (!report.Recognised()) {
        // A redesigned page or a notice is no listing: the stored file, if any, stays.
        m_list3.Clear();
        Status(StatusText(date, region, band, "は形式不明"));
        return SlotResult::Failed;
    }
    // The byte fetch was served from the probe's body; its validators are the probe's.
    http::Answer validated = page;
    validated.entityTag = probe.entityTag;
    validated.lastModified = probe.lastModified;
    StoreListing(listingBase, name, listing, validated, refreshed);
    return SlotResult::Written;
}

void RegionHarvester::StoreListing(const QString& listingBase, const QString& name,
                                   const QByteArray& listing, const http::Answer& page,
                                   bool refreshed) {
    const QString path = ListingPath(m_env.programFolder, name);
    const std::int64_t now = m_env.clock->Now().toSecsSinceEpoch();
    const std::optional<ListingFreshness> known = m_freshness.Find(name);
    // The file stays as it is when the page says the same: its modification time keeps telling
    // when these programmes were first had.
    // A name html/ did not hold is not opened to be compared.
    const FileBytes old =
        IsStored(name) ? ReadWholeFile(path, kMaxPageBytes * 2, LinkRule::Refuse) : FileBytes{};
    if (refreshed && old.bytes && *old.bytes == listing) {
        ++m_counts.pagesUnchanged;
        m_freshness.Stored(name, listing, page.entityTag, page.lastModified,
                           known ? known->changedHours : QList<int>{}, now);
        m_list3.Clear();
        return;
    }
    // The pictures are on their way while the file is written and indexed, and so are those of
    // the pages after it that have come.
    PicturesAhead(listingBase, m_list3.items, true);
    EditAhead(listingBase);
    m_env.http->Advance();
    QString reason;
    // Flushed with the region's other files once, at its end (SaveRecords).
    const bool written = WriteFileAtomically(path, listing, LinkHandling::ReplaceLink, &reason,
                                             Durability::Deferred);
    m_env.http->Advance();
    if (!written) {
        WriteFailed(path, reason);
        return;
    }
    ++m_counts.pagesWritten;
    if (m_storedNames) {
        m_storedNames->insert(name);
    }
    if (!old.bytes) {
        ++m_counts.listingsNew;
    }
    const QList<int> changed = old.bytes ? ChangedHours(*old.bytes, listing) : QList<int>{};
    if (!changed.isEmpty()) {
        ++m_counts.listingsChanged;
    }
    m_freshness.Stored(name, listing, page.entityTag, page.lastModified, changed, now);
    if (m_env.listingWritten) {
        m_env.listingWritten(name);
    }
    CachePictures(listingBase);
}

bool RegionHarvester::IsStored(const QString& fileName) {
    if (!m_storedNames) {
        // Every entry, as FileExists counts one: a folder or a link under a listing's name too.
        const QStringList names =
            QDir(HtmlFolder(m_env.programFolder))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        m_storedNames.emplace(names.cbegin(), names.cend());
    }
    return m_storedNames->contains(fileName);
}

void RegionHarvester::SaveRecords() {
    // One flush at a time: the one before is done, and its failure counted, first.
    FinishFlush();
    // The records go with the region's listings and pictures into the one flush.
    m_images.SaveOrigins(Durability::Deferred);
    m_freshness.Save(Durability::Deferred);
    const std::optional<struct timespec> seal = m_images.SealTime();
    // One flush for every listing and picture of the region, beside the next region's walk, which
    // never waits on the disk between regions. Each file was renamed into place whole, so a reader
    // saw the old file or the new one; once the flush is done a crash loses none of them, and
    // only then may the next harvest take image/ for what the record says without reading it.
    const auto flush = [folder = m_env.programFolder, seal] {
        if (!SyncFileSystemOf(folder)) {
            return errno;
        }
        if (seal) {
            ImageCache::Seal(folder, *seal);
        }
        return 0;
    };
    try {
        m_flush = std::async(std::launch::async, flush);
    } catch (const std::system_error&) {
        // No thread to be had: the flush is done here, as it was before.
        if (const int error = flush(); error != 0) {
            WriteFailed(m_env.programFolder, QString::fromStdString(posix::SystemErrorText(error)));
        }
    }
}

void RegionHarvester::FinishFlush() {
    if (!m_flush.valid()) {
        return;
    }
    const int error = m_flush.get();
    if (error != 0) {
        WriteFailed(m_env.programFolder, QString::fromStdString(posix::SystemErrorText(error)));
    }
}

RegionHarvester::~RegionHarvester() {
    if (m_flush.valid()) {
        m_flush.wait();
    }
}

// No value means no limit, as long as nobody has stopped the harvest. The clock starts at the
// first call that sees the stop and is shared by all later pictures: of 3000 ms, 1200 spent leave
// 1800, and 3500 spent leave 0, never a negative time.
std::optional<std::chrono::milliseconds> RegionHarvester::PictureTimeLeft() {
    if (!StopRequested()) {
        return std::nullopt;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_stopSeen) {
        m_stopSeen = now;
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_stopSeen);
    return std::max(std::chrono::milliseconds(0), m_env.pictureTimeAfterStop - spent);
}

http::Transfer RegionHarvester::PictureTransfer() {
    http::Transfer transfer;
    transfer.maxBytes = kMaxPictureBytes;
    // The page in hand keeps its pictures after a stop, but only for a while.
    transfer.abandon = [this] {
        const auto left = PictureTimeLeft();
        return left && left->count() == 0;
    };
    return transfer;
}

// inHand marks the pictures of the page being stored, which may go on for a while after a stop;
// those of later pages are given up at once.
void RegionHarvester::PicturesAhead(const QString& listingBase, const QStringList& pictures,
                                    bool inHand) {
    if (m_connections <= 1 || StopRequested()) {
        return;
    }
    // The same limit as in CachePictures, so no picture is fetched early that its page would not
    // ask for in its turn.
    const qsizetype taken = std::min(pictures.size(), kMaxPicturesPerPage);
    http::Transfer transfer = PictureTransfer();
    if (!inHand) {
        // Only the page in hand keeps its pictures after a stop.
        transfer.abandon = [this] { return StopRequested(); };
    }
    for (qsizetype i = 0; i < taken; ++i) {
        // List3 holds the page's bytes one per character. A page further on asks only plainly:
        // one before it may yet store a picture under the same name.
        m_images.FetchAhead(listingBase, pictures[i].toLatin1(), transfer, !inHand);
    }
}

void RegionHarvester::CachePictures(const QString& listingBase) {
    const QStringList& entries = m_list3.items;
    const qsizetype taken = std::min(entries.size(), kMaxPicturesPerPage);
    m_counts.picturesSkipped += static_cast<std::uint64_t>(entries.size() - taken);
    http::Transfer transfer = PictureTransfer();
    for (qsizetype i = 0; i < taken; ++i) {
        transfer.deadline = PictureTimeLeft();
        if (ServiceSilent() || ServiceFailing() || OverBudget() || WaitTooLong() ||
            m_waitBudgetSpent || (transfer.deadline && transfer.deadline->count() == 0)) {
            m_counts.picturesSkipped += static_cast<std::uint64_t>(taken - i);
            break;
        }
        // List3 holds the page's bytes one per character.
        const QByteArray address = entries[i].toLatin1();
        const PictureAsker ask = [this](const PictureRequest& request,
                                        const http::Transfer& pictureTransfer) {
            return Ask(request, pictureTransfer);
        };
        switch (m_images.CacheImage(listingBase, address, transfer, ask)) {
        case PictureResult::Stored:
            ++m_counts.picturesStored;
            Heard(http::Outcome::Body);
            break;
        case PictureResult::AlreadyAsked:
            break;
        case PictureResult::Failed:
            ++m_counts.picturesFailed;
            Heard(http::Outcome::Refused);
            break;
        case PictureResult::NotAsked:
            ++m_counts.picturesFailed;
            break;
        case PictureResult::Silent:
            ++m_counts.picturesFailed;
            Heard(http::Outcome::NoAnswer);
            break;
        case PictureResult::TooLarge:
            // Endless, a bomb or over the bound: asked for and not had.
            ++m_counts.picturesFailed;
            Heard(http::Outcome::TooLarge);
            break;
        case PictureResult::Abandoned:
            ++m_counts.picturesSkipped;
            break;
        case PictureResult::NotWritten:
            WriteFailed(m_images.PicturePath(PictureLocalName(address)), m_images.LastWriteError());
            Heard(http::Outcome::NotWritten);
            break;
        }
    }
}

// The viewed region is taken even if it is not chosen in the settings. Each number is tested once,
// so the list is ascending and free of duplicates; a viewed region outside the range, such as 0,
// adds nothing.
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
    const QList<RegionNumber> regions = RegionsToHarvest(*m_env.ini, viewedRegion);
    for (qsizetype i = 0; i < regions.size(); ++i) {
        HarvestRegion(regions[i], i + 1 < regions.size() ? regions[i + 1] : RegionNumber{0});
        if (MustEnd()) {
            break;
        }
    }
    // However the harvest ended, its files are on the disk when it returns.
    FinishFlush();
}

// Only pointers to the arguments are kept, except for the folder, so settings, client, clock, stop
// flag and band number must outlive every harvester using the result. The callbacks stay unset;
// the harvester tests each before calling it, so a caller sets only those it needs.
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
