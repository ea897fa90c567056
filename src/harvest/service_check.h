#pragma once

#include "core/catalogue.h"
#include "platform/http_client.h"

#include <QDate>
#include <QString>
#include <functional>

// One request that tells whether a listing address leads to a listing service: today's first
// listing page of a region, as the harvest would ask it, judged as the harvest judges a page.
enum class ServiceVerdict {
    Listing,    // a day's listing came
    NoAnswer,   // nothing answered: no connection, or no answer in time
    NotListing, // something answered, but not with a listing page
};

struct ServiceCheck {
    ServiceVerdict verdict = ServiceVerdict::NoAnswer;
    QString cause; // why not, in the client's words; empty for a listing
};

// The longest the check waits for its page: a person is waiting for the answer.
inline constexpr std::chrono::milliseconds kServiceCheckDeadline = std::chrono::seconds(15);

// Synchronous, so run it off the window's thread; abandon, asked while waiting, gives it up.
ServiceCheck CheckListingService(http::Client& client, const QString& listingBase,
                                 RegionNumber region, QDate today,
                                 const std::function<bool()>& abandon = {});

// The answer in words for the person who typed the address.
QString ServiceCheckText(const ServiceCheck& check);
