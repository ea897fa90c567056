/*
 * Exports indexed programmes as an XMLTV or iCalendar guide, either to a caller's device or to a
 * file. WriteScope brings the index up to date and streams the programmes in scope through a
 * ProgrammeFilter into a GuideSink, which hides the format. WriteGuideTo finishes the sink only if
 * some listing was read, and WriteGuideFile commits its file only after that finish succeeded.
 * WriteSettingsGuides runs this path for each guide file named in the settings and collects the
 * failures.
 */
#include "index/guide_export.h"

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/modinifile.h"
#include "core/plain_files.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "guide/icalendar_writer.h"
#include "guide/xmltv_writer.h"
#include "index/store_index.h"
#include "index/watch_words.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QUrl>
#include <memory>

namespace {

// The broadcast day turns over at this hour, Japan time.
constexpr int kFirstHour = 4;

// The queries a programme is kept by, with the search's rules: every word in its title, marks
// or other text, no excluded one.
class ProgrammeFilter final {
public:
    // No list at all keeps every programme, but a list that is empty, or holds only empty queries,
    // keeps none. The two cases must stay apart: a watch calendar without words has to come out
    // empty, not full.
    explicit ProgrammeFilter(const std::optional<QStringList>& queries) : m_everything(!queries) {
        for (const QString& text : queries.value_or(QStringList())) {
            SearchQuery query = ParseQuery(text);
            if (!query.IsEmpty()) {
                m_queries.append({text, std::move(query)});
            }
        }
    }

    // Whether the programme is kept; hits gets the texts of the queries it hit.
    bool Keeps(const guide::Programme& programme, QStringList& hits) const {
        // The caller reuses one list for all programmes, so the last one's hits must go first.
        // They also stay empty when everything is kept.
        hits.clear();
        if (m_everything) {
            return true;
        }
        const QString text = ProgrammeSearchText(programme.title, programme.text, programme.marks);
        // Does not stop at the first hit, because a calendar may name every query that matched.
        for (const auto& [name, query] : m_queries) {
            if (Hits(text, query)) {
                hits.append(name);
            }
        }
        return !hits.isEmpty();
    }

private:
    static bool Hits(const QString& text, const SearchQuery& query) {
        for (const QString& word : query.words) {
            if (FindFolded(text, word) < 0) {
                return false;
            }
        }
        for (const QString& word : query.excluded) {
            if (FindFolded(text, word) >= 0) {
                return false;
            }
        }
        return true;
    }

    QList<std::pair<QString, SearchQuery>> m_queries;
    bool m_everything = true;
};

// One format's writer behind one call.
class GuideSink {
public:
    virtual ~GuideSink() = default;
    // Called once for each kept programme, in stream order, and before Finish. A format that has
    // no use for hits or sequence ignores them.
    virtual void Take(const guide::Programme& programme, const QStringList& hits, int sequence) = 0;
    virtual bool Finish() = 0;
};

class XmltvSink final : public GuideSink {
public:
    XmltvSink(QIODevice& device, const QString& spoolFolder) : m_writer(device, spoolFolder) {}
    void Take(const guide::Programme& programme, const QStringList&, int) override {
        m_writer.WriteProgramme(programme);
    }
    bool Finish() override { return m_writer.Finish(); }

private:
    guide::XmltvWriter m_writer;
};

class CalendarSink final : public GuideSink {
public:
    // The options are moved into the writer. Without nameHits the writer gets an empty list, even
    // if the filter found hits.
    CalendarSink(QIODevice& device, guide::CalendarOptions options, bool nameHits)
        : m_writer(device, std::move(options)), m_nameHits(nameHits) {}
    void Take(const guide::Programme& programme, const QStringList& hits, int sequence) override {
        m_writer.WriteProgramme(programme, m_nameHits ? hits : QStringList(), sequence);
    }
    bool Finish() override { return m_writer.Finish(); }

private:
    guide::IcalendarWriter m_writer;
    bool m_nameHits = false;
};

// Writes the scope's programmes as the index holds them, each stop settled.
void WriteScope(const GuideRequest& request, GuideSink& sink, GuideOutcome& outcome) {
    StoreIndex index(request.programFolder);
    if (!index.Open()) {
        outcome.error = QStringLiteral("索引を開けません: ") + index.Path() + QStringLiteral(": ") +
                        index.Problem();
        return;
    }
    // What is stored now, not what was when the index last looked; a failed write still leaves
    // what is indexed worth exporting.
    index.SyncAll();
    const ProgrammeFilter filter(request.queries);
    // Detail addresses are the service's own, absolute from its root.
    const QUrl base(ListingBase(modIniFile(request.programFolder)));
    QStringList hits;
    // Only a calendar says how often an event changed.
    const bool sequenced = request.sequence && request.format == GuideFormat::Icalendar;
    ProgrammeScope scope;
    scope.regions = request.regions;
    scope.from = request.from;
    scope.days = request.days;
    const ProgrammeStreamOutcome streamed =
        index.StreamProgrammes(scope, [&](const guide::Programme& programme) {
            if (!filter.Keeps(programme, hits)) {
                return true;
            }
            if (programme.detail.isEmpty()) {
                // The sequence function is given the programme as indexed, here and below, so a
                // change of the service's address alone does not alter what it sees.
                sink.Take(programme, hits, sequenced ? request.sequence(programme) : 0);
            } else {
                // The streamed programme is const, so the full address goes into a copy.
                // Programmes without a detail address skip both the copy and the resolving, which
                // would otherwise turn an empty address into the base itself.
                guide::Programme resolved = programme;
                resolved.detail = base.resolved(QUrl(programme.detail)).toString();
                sink.Take(resolved, hits, sequenced ? request.sequence(programme) : 0);
            }
            ++outcome.programmes;
            return true;
        });
    // Programmes may have reached the sink before the reading failed. The counts below are then
    // not set, and WriteGuideTo goes by them.
    if (!streamed.ok) {
        outcome.error = QStringLiteral("索引を読めません: ") + index.Path();
        return;
    }
    outcome.listingsRead = streamed.listingsRead;
    outcome.listingsUnread = streamed.listingsUnread;
}

std::unique_ptr<GuideSink> MakeSink(const GuideRequest& request, QIODevice& device,
                                    const QString& spoolFolder) {
    if (request.format == GuideFormat::Xmltv) {
        return std::make_unique<XmltvSink>(device, spoolFolder);
    }
    return std::make_unique<CalendarSink>(
        device, guide::CalendarOptions{request.now, request.alarmMinutesBefore}, request.nameHits);
}

GuideOutcome WriteGuideTo(const GuideRequest& request, QIODevice& device,
                          const QString& spoolFolder) {
    GuideOutcome outcome;
    const std::unique_ptr<GuideSink> sink = MakeSink(request, device, spoolFolder);
    WriteScope(request, *sink, outcome);
    // With no listing read the guide is left unfinished, so WriteGuideFile cancels its file.
    // Listings read but no programme kept is a different case: the guide is finished and written
    // without programmes.
    if (outcome.listingsRead == 0) {
        return outcome;
    }
    outcome.written = sink->Finish();
    if (!outcome.written) {
        // For a file this is the text AtomicDevice copied from its AtomicFile.
        outcome.error = device.errorString();
    }
    return outcome;
}

// The atomic writer as a device the writers can stream into.
class AtomicDevice final : public QIODevice {
public:
    // Holds a reference only, so the AtomicFile must outlive the device.
    explicit AtomicDevice(AtomicFile& file) : m_file(file) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (!m_file.Write(data, size)) {
            // Passes the file's reason on to the device, where WriteGuideTo looks for it; -1 is
            // how a QIODevice reports a failed write.
            setErrorString(m_file.ErrorString());
            return -1;
        }
        return size;
    }

private:
    AtomicFile& m_file;
};

} // namespace

// At 02:30 on a Tuesday in Japan this gives Monday's date; from 04:00 on it gives Tuesday's. The
// instant may be in any time zone, as it is converted first.
QDate BroadcastDay(const QDateTime& instant) {
    const QDateTime japan = instant.toTimeZone(JapanTimeZone());
    return japan.time().hour() < kFirstHour ? japan.date().addDays(-1) : japan.date();
}

QList<RegionNumber> DefaultGuideRegions(const modIniFile& ini, std::optional<RegionNumber> viewed) {
    const RegionNumber inView =
        viewed.value_or(PlaceFromStored(ReadSettingInt(ini, Setting::Place)));
    QList<RegionNumber> regions;
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        // The region in view is included even if it is not chosen, and a region that is both
        // appears once.
        if (region == inView || ReadRegionChosen(ini, region)) {
            regions.append(region);
        }
    }
    return regions;
}

QList<RegionNumber> StoredRegions(const QString& programFolder) {
    QSet<RegionNumber> found;
    for (const QString& name : PlainFilesIn(HtmlFolder(programFolder))) {
        if (const std::optional<ListingNameParts> parts = ParseListingName(name)) {
            found.insert(parts->region);
        }
    }
    QList<RegionNumber> regions;
    // Walking the numbers instead of the set gives rising order and drops any number outside 1 to
    // kRegionCount.
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        if (found.contains(region)) {
            regions.append(region);
        }
    }
    return regions;
}

// Writes straight to the caller's device, so after a failure part of a guide may already be in it.
GuideOutcome WriteGuide(const GuideRequest& request, QIODevice& device) {
    return WriteGuideTo(request, device, QDir::tempPath());
}

GuideOutcome WriteGuideFile(const GuideRequest& request, const QString& path) {
    AtomicFile file(path);
    if (!file.Open()) {
        GuideOutcome outcome;
        outcome.error = file.ErrorString();
        return outcome;
    }
    AtomicDevice device(file);
    device.open(QIODevice::WriteOnly);
    GuideOutcome outcome = WriteGuideTo(request, device, QFileInfo(path).absolutePath());
    // Covers both a failed write and a store with no listing read; in the second case the error
    // may be empty.
    if (!outcome.written) {
        file.Cancel();
        return outcome;
    }
    if (!file.Commit()) {
        // The guide counted as written once the sink finished, but without the commit it is not in
        // place, so that is taken back.
        outcome.written = false;
        outcome.error = file.ErrorString();
    }
    return outcome;
}

void WriteSettingsGuides(const QString& programFolder, RegionNumber inView, const QDateTime& now,
                         const std::function<int(const guide::Programme&)>& sequence,
                         FailureRecord& failures, const QList<Setting>& only) {
    const modIniFile ini(programFolder);
    struct Guide {
        Setting setting;
        GuideFormat format;
        bool watch;
    };
    for (const Guide& guide : {Guide{Setting::ExportXmltv, GuideFormat::Xmltv, false},
                               Guide{Setting::ExportIcs, GuideFormat::Icalendar, false},
                               Guide{Setting::ExportWatchIcs, GuideFormat::Icalendar, true}}) {
        const QString name = ReadSettingText(ini, guide.setting).trimmed();
        // A blank name means this guide is not wanted, and an empty only list means no
        // restriction.
        if (name.isEmpty() || (!only.isEmpty() && !only.contains(guide.setting))) {
            continue;
        }
        GuideRequest request;
        request.programFolder = programFolder;
        request.regions = DefaultGuideRegions(ini, inView);
        // Between 00:00 and 03:59 in Japan this is the day before, so the programmes of the
        // running broadcast night are still in scope.
        request.from = BroadcastDay(now);
        request.format = guide.format;
        request.now = now;
        request.sequence = sequence;
        // For the other guides queries is not set here, and unset queries make the filter keep
        // everything.
        if (guide.watch) {
            // No word saved: nothing is followed, and the calendar says so by being empty.
            request.queries = ReadWatchWords(ini);
            request.nameHits = true;
            request.alarmMinutesBefore = ReadSettingInt(ini, Setting::ExportAlarm);
        }
        // A relative name lands in the program folder; an absolute path is kept as it is.
        const QString path = QDir(programFolder).absoluteFilePath(name);
        const GuideOutcome outcome = WriteGuideFile(request, path);
        if (!outcome.written && !outcome.error.isEmpty()) {
            failures.Note(path, outcome.error);
        }
    }
}
