// Any bytes as the record of the listings' freshness: every entry read names a listing (not
// empty, no folder), its changed hours are distinct hours of a day, and the record written from
// what was read reads back the same.
#include "harvest/listing_freshness.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "freshness_record: %s\n", what);
    std::abort();
}

bool Same(const ListingFreshness& a, const ListingFreshness& b) {
    return a.entityTag == b.entityTag && a.lastModified == b.lastModified && a.digest == b.digest &&
           a.confirmed == b.confirmed && a.changedHours == b.changedHours;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QHash<QString, ListingFreshness> read = ParseFreshnessRecord(text);
    QByteArray written;
    for (auto entry = read.cbegin(); entry != read.cend(); ++entry) {
        if (entry.key().isEmpty() || entry.key().contains(u'/')) {
            Fail("an entry that names no listing");
        }
        const QList<int>& hours = entry->changedHours;
        for (qsizetype i = 0; i < hours.size(); ++i) {
            if (hours[i] < 0 || hours[i] > 23 || hours.indexOf(hours[i]) != i) {
                Fail("a changed hour that is no hour, or one named twice");
            }
        }
        written += FreshnessRecordLine(entry.key(), *entry);
    }
    const QHash<QString, ListingFreshness> again = ParseFreshnessRecord(written);
    if (again.size() != read.size()) {
        Fail("the record written reads back with other entries");
    }
    for (auto entry = read.cbegin(); entry != read.cend(); ++entry) {
        const auto found = again.constFind(entry.key());
        if (found == again.cend() || !Same(*found, *entry)) {
            Fail("an entry written reads back otherwise");
        }
    }
    return 0;
}
