// The pane's navigation without a renderer: each row is a run of the engine's notices as the
// engine sends them, with the commands the navigator must give after each and the address the
// window would read back.
#include "support/test_helpers.h"
#include "view/html_navigator.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

// Commands print by kind and address in failure messages.
void PrintTo(const NavigatorCommand& command, std::ostream* out) {
    // Indexed by the numeric value of the kind, so the names must keep the order of the enum, and
    // a new kind needs its name here.
    static constexpr const char* kNames[] = {"Load", "Reload",         "GoBack",    "GoForward",
                                             "Move", "ScrollToAnchor", "StartWait", "Settled"};
    *out << kNames[static_cast<int>(command.kind)] << '(' << command.url.toString().toStdString()
         << command.anchor.toStdString() << (command.waitMs ? " wait" : "")
         << (command.ok ? "" : " failed") << ')';
}

namespace {

using Kind = NavigatorCommand::Kind;

// The first four addresses name one file and differ only in the fragment. Going from one to
// another can therefore be a move within the page, while the addresses after them need a load.
const QUrl kListing(QStringLiteral("file:///p/html/10820031113.htm"));
const QUrl kAt21(QStringLiteral("file:///p/html/10820031113.htm#L21"));
const QUrl kAt5(QStringLiteral("file:///p/html/10820031113.htm#L5"));
const QUrl kAt9(QStringLiteral("file:///p/html/10820031113.htm#L9"));
const QUrl kOtherDay(QStringLiteral("file:///p/html/10820031114.htm"));
const QUrl kFolder(QStringLiteral("file:///p/html/"));
const QUrl kResults(QStringLiteral("file:///p/search/results.htm"));
const QUrl kWeather(QStringLiteral("http://127.0.0.1:8470/cww/docs/yoho/s13.html"));
const QUrl kWebLink(QStringLiteral("http://127.0.0.1:8470/cww/docs/week/4410.html"));

// Two stamps of a regular file that differ in each number. Asking for the shown listing with the
// second one gives Reload, where the first gives only a scroll or a move.
const LocalFileStamp kWritten{LocalFileStamp::Kind::Regular, 6000, 1, 11};
const LocalFileStamp kWrittenAnew{LocalFileStamp::Kind::Regular, 6100, 2, 12};
// After a page shown for a missing file, another hour of the same listing is not a move: it gives
// Reload if the stamp is now kWritten, and Load if it is still kMissing.
const LocalFileStamp kMissing{LocalFileStamp::Kind::Missing};
const LocalFileStamp kAFolder{LocalFileStamp::Kind::Folder};
// The default stamp goes with the web addresses, which have no local file to compare.
const LocalFileStamp kWeb{};

// One call on the navigator, kept as data so that a row can list calls in order. Fields that a
// type does not use hold fillers, and the switch in the test body does not pass them on.
struct Event {
    enum class Type { Ask, Back, Reload, Url, Started, Finished, Crash, WaitEnded };
    Type type;
    QUrl url;
    LocalFileStamp stamp;
    bool flag; // ok, crashed
    // Only Crash fills this in; the time comes from the row, so no clock is needed to test the
    // reload window.
    qint64 nowMs;
};

// The stamp is what the caller found on disk at the moment of asking. The navigator compares it
// with that of the page shown, so a row simulates a rewritten file by changing the stamp alone.
Event Ask(const QUrl& url, const LocalFileStamp& stamp) {
    return {Event::Type::Ask, url, stamp, true, 0};
}
// The item is the address the history step leads to. Location() answers with it at once, before
// the engine has reported anything.
Event Back(const QUrl& item) {
    return {Event::Type::Back, item, {}, true, 0};
}
// No address is given, since a refresh concerns the page already shown. The new stamp is
// remembered: after a refresh with kWrittenAnew, asking for another hour with that same stamp
// gives Move and not a second Reload.
Event Refresh(const LocalFileStamp& stamp) {
    return {Event::Type::Reload, {}, stamp, true, 0};
}
// An address reported by the engine does not always become the location. While kAt9 is awaited, a
// notice of kAt21 leaves Location() at kAt9; with nothing asked for, as when a web page moves by
// itself, the new address is taken over.
Event Url(const QUrl& url) {
    return {Event::Type::Url, url, {}, true, 0};
}
// Gives no command in any row, but decides which Finished counts: an end that comes after a Reload
// and before its Started belongs to an earlier load.
Event Started() {
    return {Event::Type::Started, {}, {}, true, 0};
}
// A failed end settles as failed only if it belongs to the page now wanted. When a listing is
// asked for while a web page loads, the Finished(false) of the web page gives no command and the
// listing's own load goes on.
Event Finished(bool ok = true) {
    return {Event::Type::Finished, {}, {}, ok, 0};
}
// In the row of repeated crashes, those at 1000, 2000 and 3000 ms each give Reload, the one at
// 4000 gives a failed Settled and the one at 5000 gives nothing. Once the window counted from the
// first crash has passed by 1 ms, Reload is given again. With crashed false the process ended
// normally and nothing is reloaded.
Event Crash(qint64 nowMs, bool crashed = true) {
    return {Event::Type::Crash, {}, {}, crashed, nowMs};
}
// The last wait the navigator asked for runs out.
Event WaitRunsOut() {
    // Holds no token, because a row cannot know it beforehand; the test body supplies the one it
    // saw last.
    return {Event::Type::WaitEnded, {}, {}, true, 0};
}

// The defaults stand for the fields a kind does not use, so a whole command can be compared with
// ==. The token is left as the command type sets it, and the test zeroes the received one to
// match.
NavigatorCommand Make(Kind kind, QUrl url = {}, QString anchor = {}, int waitMs = 0,
                      bool ok = true) {
    NavigatorCommand command;
    command.kind = kind;
    command.url = std::move(url);
    command.anchor = std::move(anchor);
    command.waitMs = waitMs;
    command.ok = ok;
    return command;
}
NavigatorCommand Load(const QUrl& url) {
    return Make(Kind::Load, url);
}
// Has no address: the engine loads again what it shows, at its old anchor. That is why a rewritten
// listing asked for at another hour takes two commands, Reload now and Move once the load has
// finished.
NavigatorCommand Reload() {
    return Make(Kind::Reload);
}
NavigatorCommand GoBack() {
    return Make(Kind::GoBack);
}
// Ends with a notice of the new address, not with a Finished, as no document is loaded. If that
// notice stays away, the wait started along with the move settles it instead.
NavigatorCommand Move(const QUrl& url) {
    return Make(Kind::MoveInPage, url);
}
// The anchor is written without its '#'. An empty one means the top of the page, used when a file
// without an anchor has been reloaded and would keep its old scroll.
NavigatorCommand Scroll(const char* anchor) {
    return Make(Kind::ScrollToAnchor, {}, QString::fromLatin1(anchor));
}
// Follows each Move in the same list of commands, with kPageMoveWaitMs. The 10000 in one row is
// the wait for an hour asked for while its listing has still to load.
NavigatorCommand Wait(int ms) {
    return Make(Kind::StartWait, {}, {}, ms);
}
// Tells the window that the request is over. It comes last in its list, after any scroll, so the
// page is in place by then.
NavigatorCommand Settled(bool ok = true) {
    return Make(Kind::Settled, {}, {}, 0, ok);
}

// One event with all it must cause. An empty list is a check too: the navigator must then stay
// silent.
struct Step {
    // Not explicit, so that the rows below can be written as nested braces; leaving out the
    // address skips the check of Location() for that step.
    Step(Event step, NavigatorCommands commands, std::optional<QUrl> address = std::nullopt)
        : event(std::move(step)), expected(std::move(commands)), location(std::move(address)) {}
    Event event;
    NavigatorCommands expected;
    std::optional<QUrl> location; // the address read back after this step, where it matters
};

struct NavigatorCase {
    // Only the row that stops in the middle of a load passes false for idle.
    NavigatorCase(const char* row, std::vector<Step> run, bool idle = true)
        : name(row), steps(std::move(run)), idleAtEnd(idle) {}
    const char* name;
    std::vector<Step> steps;
    bool idleAtEnd;
};

// Lets a failure name the row instead of dumping the parameter's bytes. It stands in the same
// namespace as the type, where the test library's lookup finds it.
void PrintTo(const NavigatorCase& row, std::ostream* out) {
    *out << row.name;
}

// A listing shown at 21 by a first load, settled.
std::vector<Step> ShownAt21() {
    // The location is already kAt21 after the first step, before the engine has started: the
    // navigator reports where it is going, not where the engine is. The scroll waits for the end
    // of the load, since the anchor cannot be reached earlier.
    return {{Ask(kAt21, kWritten), {Load(kAt21)}, kAt21},
            {Started(), {}},
            {Url(kAt21), {}},
            {Finished(), {Scroll("L21"), Settled()}, kAt21}};
}

// Takes the first run by value and extends that copy, so a shared opening such as ShownAt21() can
// be followed by different steps.
std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A page of another kind is shown; the next hour click opens the listing at its hour: the engine
// leaves a newly opened document at its top, so the navigator scrolls once the load has ended.
std::vector<Step> FromPageToListing(const QUrl& page, const LocalFileStamp& stamp) {
    // Two full loads. The page has no anchor and settles without a scroll; the listing that
    // replaces it gets its Scroll just before Settled.
    return {{Ask(page, stamp), {Load(page)}, page},
            {Started(), {}},
            {Url(page), {}},
            {Finished(), {Settled()}, page},
            {Ask(kAt21, kWritten), {Load(kAt21)}, kAt21},
            {Started(), {}},
            {Url(kAt21), {}},
            {Finished(), {Scroll("L21"), Settled()}, kAt21}};
}

class HtmlNavigatorTest : public ::testing::TestWithParam<NavigatorCase> {};

TEST_P(HtmlNavigatorTest, GivesTheCommandsOfEachNotice) {
    // New for each row, so a row must bring the navigator into its starting state by its own
    // steps.
    HtmlNavigator navigator;
    // Kept across steps, as a wait may run out several events after it was asked for.
    std::uint64_t lastWait = 0;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        const Event& event = step.event;
        NavigatorCommands got;
        switch (event.type) {
        case Event::Type::Ask:
            got = navigator.Ask(event.url, event.stamp);
            break;
        case Event::Type::Back:
            // The false asks for a step back, which the row expects to see answered by GoBack.
            got = navigator.AskHistory(event.url, false);
            break;
        case Event::Type::Reload:
            got = navigator.AskReload(event.stamp);
            break;
        case Event::Type::Url:
            got = navigator.UrlChanged(event.url);
            break;
        case Event::Type::Started:
            got = navigator.LoadStarted();
            break;
        case Event::Type::Finished:
            got = navigator.LoadFinished(event.flag);
            break;
        case Event::Type::Crash:
            got = navigator.RenderProcessEnded(event.flag, event.nowMs);
            break;
        case Event::Type::WaitEnded:
            // The token is that of the latest StartWait. In the row of the move that never comes,
            // it is the one sent with Move(kAt5), and its end gives Settled.
            got = navigator.WaitEnded(lastWait);
            break;
        }
        // Tokens only tie a wait to its end; the rows compare everything else.
        for (NavigatorCommand& command : got) {
            // The token has to be saved before it is zeroed: the navigator needs the real one in
            // WaitEnded, while the expected commands hold none.
            if (command.kind == Kind::StartWait) {
                lastWait = command.token;
                command.token = 0;
            }
        }
        // Does not stop the row on a mismatch, so later steps are still played and reported. The
        // index counts from 0.
        EXPECT_EQ(got, step.expected) << "step " << index;
        if (step.location) {
            // Read after the commands were given, as the window would do.
            EXPECT_EQ(navigator.Location(), *step.location) << "step " << index;
        }
        ++index;
    }
    // Shows a request left open even when all the commands matched.
    EXPECT_EQ(navigator.Idle(), GetParam().idleAtEnd);
}

// Each row reads as event, commands, address. In the row of a page asked for during a move, kAt5
// gives Move and a wait; kWeather, asked for before the move has ended, gives only a new wait,
// though Location() is kWeather already. The notice of kAt5 then releases Load(kWeather) without
// settling kAt5, and only the end of that load gives Settled.
INSTANTIATE_TEST_SUITE_P(
    Paths, HtmlNavigatorTest,
    ::testing::Values(
        NavigatorCase{"FirstListingLandsOnItsHour", ShownAt21()},
        NavigatorCase{"ListingAfterAWebPageLandsOnItsHour", FromPageToListing(kWeather, kWeb)},
        NavigatorCase{"ListingAfterTheFolderViewLandsOnItsHour",
                      FromPageToListing(kFolder, kAFolder)},
        NavigatorCase{"ListingAfterASearchResultsPageLandsOnItsHour",
                      FromPageToListing(kResults, kWritten)},
        NavigatorCase{"ListingAfterAnotherDayLandsOnItsHour",
                      FromPageToListing(kOtherDay, kWritten)},
        // Shown missing, then harvested: the engine would only move within the old page.
        NavigatorCase{"ListingHarvestedAfterItsMissingPageLandsOnItsHour",
                      {{Ask(kAt21, kMissing), {Load(kAt21)}, kAt21},
                       {Started(), {}},
                       {Url(kAt21), {}},
                       {Finished(), {Scroll("L21"), Settled()}},
                       {Ask(kAt9, kWritten), {Reload()}, kAt9},
                       {Started(), {}},
                       {Url(kAt21), {}, kAt9},
                       {Finished(), {Move(kAt9), Wait(HtmlNavigator::kPageMoveWaitMs)}, kAt9},
                       {Url(kAt9), {Settled()}, kAt9}}},
        NavigatorCase{"StillMissingListingIsOpenedAgainNotMovedWithin",
                      {{Ask(kAt21, kMissing), {Load(kAt21)}},
                       {Started(), {}},
                       {Url(kAt21), {}},
                       {Finished(), {Scroll("L21"), Settled()}},
                       {Ask(kAt9, kMissing), {Load(kAt9)}, kAt9},
                       {Url(kAt9), {Settled()}, kAt9}}},
        NavigatorCase{
            "HourOfTheListingShownMovesWithinIt",
            Then(ShownAt21(),
                 {{Ask(kAt5, kWritten), {Move(kAt5), Wait(HtmlNavigator::kPageMoveWaitMs)}, kAt5},
                  {Url(kAt5), {Settled()}, kAt5}})},
        NavigatorCase{"SameHourAgainScrollsBackWithoutALoad",
                      Then(ShownAt21(), {{Ask(kAt21, kWritten), {Scroll("L21"), Settled()}}})},
        NavigatorCase{
            "ListingWrittenAnewIsLoadedAgainThenMoved",
            Then(ShownAt21(), {{Ask(kAt9, kWrittenAnew), {Reload()}, kAt9},
                               {Finished(), {}},
                               {Started(), {}},
                               {Finished(), {Move(kAt9), Wait(HtmlNavigator::kPageMoveWaitMs)}},
                               {Url(kAt9), {Settled()}, kAt9}})},
        NavigatorCase{"SameHourOfAListingWrittenAnewIsLoadedAgainAtItsAnchor",
                      Then(ShownAt21(), {{Ask(kAt21, kWrittenAnew), {Reload()}},
                                         {Started(), {}},
                                         {Finished(), {Scroll("L21"), Settled()}, kAt21}})},
        // The upper pane's way: the file without an anchor.
        NavigatorCase{"FileWithoutAnchorAfterAnAnchorIsLoaded",
                      Then(ShownAt21(), {{Ask(kListing, kWritten), {Load(kListing)}, kListing},
                                         {Started(), {}},
                                         {Url(kListing), {}},
                                         {Finished(), {Settled()}, kListing}})},
        // A reload keeps the old document's scroll: a file without an anchor written anew is
        // shown from its top.
        NavigatorCase{"FileWithoutAnchorWrittenAnewIsShownFromItsTop",
                      {{Ask(kListing, kWritten), {Load(kListing)}},
                       {Started(), {}},
                       {Url(kListing), {}},
                       {Finished(), {Settled()}},
                       {Ask(kListing, kWrittenAnew), {Reload()}},
                       {Started(), {}},
                       {Finished(), {Scroll(""), Settled()}, kListing}}},
        NavigatorCase{"FileWithoutAnchorShownAgainIsNotLoaded",
                      {{Ask(kListing, kWritten), {Load(kListing)}},
                       {Started(), {}},
                       {Url(kListing), {}},
                       {Finished(), {Settled()}},
                       {Ask(kListing, kWritten), {Settled()}, kListing}}},
        NavigatorCase{
            "PageAskedDuringAMoveWaitsForTheMove",
            Then(ShownAt21(),
                 {{Ask(kAt5, kWritten), {Move(kAt5), Wait(HtmlNavigator::kPageMoveWaitMs)}},
                  {Ask(kWeather, kWeb), {Wait(HtmlNavigator::kPageMoveWaitMs)}, kWeather},
                  {Url(kAt5), {Load(kWeather)}, kWeather},
                  {Started(), {}},
                  {Url(kWeather), {}},
                  {Finished(), {Settled()}, kWeather}})},
        NavigatorCase{"MoveThatNeverComesEndsAfterItsWait",
                      Then(ShownAt21(), {{Ask(kAt5, kWritten),
                                          {Move(kAt5), Wait(HtmlNavigator::kPageMoveWaitMs)}},
                                         {WaitRunsOut(), {Settled()}}})},
        NavigatorCase{
            "HourAskedWhileItsListingLoadsMovesOnceItHasLoaded",
            {{Ask(kAt21, kWritten), {Load(kAt21)}},
             {Ask(kAt5, kWritten), {Wait(10000)}, kAt5},
             {Started(), {}},
             {Url(kAt21), {}, kAt5},
             {Finished(), {Scroll("L21"), Move(kAt5), Wait(HtmlNavigator::kPageMoveWaitMs)}, kAt5},
             {Url(kAt5), {Settled()}, kAt5}}},
        NavigatorCase{"EndOfAnEarlierLoadDoesNotSettleTheListing",
                      {{Ask(kWeather, kWeb), {Load(kWeather)}},
                       {Started(), {}},
                       {Ask(kAt21, kWritten), {Load(kAt21)}, kAt21},
                       {Finished(false), {}, kAt21},
                       {Started(), {}},
                       {Url(kAt21), {}},
                       {Finished(), {Scroll("L21"), Settled()}, kAt21}}},
        NavigatorCase{"UnreachablePageSettlesAsFailed",
                      {{Ask(kWeather, kWeb), {Load(kWeather)}},
                       {Started(), {}},
                       {Url(kWeather), {}},
                       {Finished(false), {Settled(false)}, kWeather}}},
        NavigatorCase{
            "DeadRendererIsReloadedABoundedNumberOfTimes",
            Then(ShownAt21(), {{Crash(1000), {Reload()}, kAt21},
                               {Started(), {}},
                               {Finished(), {Scroll("L21"), Settled()}},
                               {Crash(2000), {Reload()}},
                               {Crash(3000), {Reload()}},
                               {Crash(4000), {Settled(false)}},
                               {Crash(5000), {}},
                               // A minute later it is tried again.
                               {Crash(1000 + HtmlNavigator::kRenderReloadWindowMs + 1), {Reload()}},
                               {Started(), {}},
                               {Finished(), {Scroll("L21"), Settled()}, kAt21}})},
        NavigatorCase{"RendererEndedNormallyIsNotReloaded",
                      Then(ShownAt21(), {{Crash(1000, false), {}, kAt21}})},
        NavigatorCase{
            "HistoryStepSettlesOnTheAddressItShows",
            Then(FromPageToListing(kWeather, kWeb), {{Back(kWeather), {GoBack()}, kWeather},
                                                     {Started(), {}},
                                                     {Url(kWeather), {}},
                                                     {Finished(), {Settled()}, kWeather}})},
        NavigatorCase{"RefreshIsAnsweredOnlyByALoadStartedAfterIt",
                      Then(ShownAt21(), {{Refresh(kWrittenAnew), {Reload()}, kAt21},
                                         {Finished(), {}},
                                         {Started(), {}},
                                         {Finished(), {Settled()}, kAt21},
                                         // Loaded again: its next hour is a move, not a reload.
                                         {Ask(kAt5, kWrittenAnew),
                                          {Move(kAt5), Wait(HtmlNavigator::kPageMoveWaitMs)}},
                                         {Url(kAt5), {Settled()}}})},
        NavigatorCase{"WebPageThatMovesByItselfIsFollowed",
                      {{Ask(kWeather, kWeb), {Load(kWeather)}},
                       {Started(), {}},
                       {Url(kWeather), {}},
                       {Finished(), {Settled()}},
                       {Started(), {}, kWeather},
                       {Url(kWebLink), {}, kWebLink},
                       {Finished(), {Settled()}, kWebLink}}},
        NavigatorCase{"LoadUnderWayIsNotIdle",
                      {{Ask(kAt21, kWritten), {Load(kAt21)}}, {Started(), {}}},
                      false}),
    RowName());

} // namespace
