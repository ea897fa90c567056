/*
 * Asks the service for one page and judges the reply in stages: the transfer's outcome first, then
 * the length of the body, then whether the page editor recognises the layout. The first stage that
 * fails settles the verdict and supplies the cause, which ServiceCheckText then puts into words.
 * Nothing is stored, and the edited page is thrown away.
 */
#include "harvest/service_check.h"

#include "core/modaddlistboxno.h"
#include "harvest/cp932_length.h"
#include "harvest/page_editor.h"
#include "harvest/region_harvest.h"

namespace {

QString InParentheses(const QString& cause) {
    return cause.isEmpty() ? QString() : QStringLiteral("（") + cause + QStringLiteral("）");
}

} // namespace

ServiceCheck CheckListingService(http::Client& client, const QString& listingBase,
                                 RegionNumber region, QDate today,
                                 const std::function<bool()>& abandon) {
    const QString address =
        ListingUrl(listingBase, 0, region, today) + QStringLiteral("24.html?g=1");
    http::Transfer transfer;
    transfer.abandon = abandon;
    transfer.deadline = kServiceCheckDeadline;
    transfer.maxBytes = kMaxPageBytes;
    const http::Answer answer = client.FetchBytes(address, transfer);
    switch (answer.outcome) {
    case http::Outcome::Body:
        break;
    case http::Outcome::NoAnswer:
    case http::Outcome::NotSent:
    case http::Outcome::Abandoned:
        return {ServiceVerdict::NoAnswer, answer.cause};
    // An outcome not listed above is taken as a reply of some kind: something was reached, but it
    // gave no usable page.
    default:
        return {ServiceVerdict::NotListing, answer.cause};
    }
    // Length is tested before the editor runs, so a short page is reported as too short and not as
    // an unknown layout.
    if (!Cp932LengthReaches(answer.body, kListingThreshold)) {
        return {ServiceVerdict::NotListing, QStringLiteral("番組表には短すぎるページです")};
    }
    TextList pictures;
    EditReport report;
    (void)EditListingPage(answer.body, pictures, {}, &report);
    if (!report.Recognised()) {
        return {ServiceVerdict::NotListing, report.Missing()};
    }
    return {ServiceVerdict::Listing, {}};
}

QString ServiceCheckText(const ServiceCheck& check) {
    switch (check.verdict) {
    case ServiceVerdict::Listing:
        return QStringLiteral("番組表サービスが答えました。");
    case ServiceVerdict::NoAnswer:
        return QStringLiteral("このアドレスからは答えがありません") + InParentheses(check.cause) +
               QStringLiteral("。サービスが動いているか、アドレスが正しいかを確かめてください。");
    case ServiceVerdict::NotListing:
        break;
    }
    // The cause may hold parentheses of its own: a sentence of its own, then.
    QString text = QStringLiteral("答えはありましたが、番組表サービスではないようです。");
    // Without this test an empty cause would leave a lone full stop in the text.
    if (!check.cause.isEmpty()) {
        text += check.cause + QStringLiteral("。");
    }
    return text + QStringLiteral("アドレスを確かめてください。");
}
