#pragma once

// The benches' store: listing files as the harvest writes them, from the sample service's day
// pages, every region and band for consecutive days. The realistic vocabulary (thousands of
// titles and names, most words in very few listings) is what a user's store looks like; the
// sample's few dozen words, in nearly every hour, are the second case.
#include "core/catalogue.h"
#include "harvest/page_editor.h"
#include "sample_service.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace bench {

// "--vocabulary=sample" or "--vocabulary=realistic" among the arguments, realistic without;
// nothing for another value.
inline std::optional<sample::Vocabulary> VocabularyOf(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument == u"--vocabulary=sample") {
            return sample::Vocabulary::Sample;
        }
        if (argument.startsWith(u"--vocabulary=") && argument != u"--vocabulary=realistic") {
            return std::nullopt;
        }
    }
    return sample::Vocabulary::Realistic;
}

inline const char* VocabularyName(sample::Vocabulary vocabulary) {
    return vocabulary == sample::Vocabulary::Sample ? "sample" : "realistic";
}

// Region by region, each band, days from first on, until limit files (or days run out);
// the files' names in the order written.
inline QStringList FillListingStore(const QString& program, QDate first, int days, int limit,
                                    sample::Vocabulary vocabulary) {
    QDir().mkpath(HtmlFolder(program));
    QDir().mkpath(ImageFolder(program));
    QStringList names;
    for (RegionNumber region = 1; region <= kRegionCount && names.size() < limit; ++region) {
        for (BandNumber band = 0; band < kBandCount && names.size() < limit; ++band) {
            for (int day = 0; day < days && names.size() < limit; ++day) {
                const QDate date = first.addDays(day);
                TextList list3{true, {}};
                const QByteArray listing =
                    EditListingPage(sample::ListingPage(BandCodes(band), RegionCodes(region), date,
                                                        date, 30, vocabulary),
                                    list3, nullptr);
                const QString name = ListingFileName(band, region, date);
                QFile file(ListingPath(program, name));
                if (!file.open(QIODevice::WriteOnly) || file.write(listing) != listing.size()) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
                    std::exit(1);
                }
                names.append(name);
            }
        }
    }
    return names;
}

} // namespace bench
