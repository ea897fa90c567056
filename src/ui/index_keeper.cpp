#include "ui/index_keeper.h"

#include "core/settings_table.h"
#include "index/index_writer.h"
#include "index/results_page.h"
#include "index/store_index.h"
#include "index/watch_words.h"
#include "ui/status_note.h"

#include <QMetaObject>
#include <algorithm>
#include <utility>

namespace {

// Fewer files than this are taken in without a word in the status area.
constexpr qsizetype kIndexProgressFrom = 20;

} // namespace

IndexKeeper::IndexKeeper(QString programFolder, const modIniFile& ini,
                         std::function<void()> noteChanged)
    : m_folder(std::move(programFolder)), m_ini(ini), m_noteChanged(std::move(noteChanged)),
      m_progress([this](const Figures& figures) {
          m_shown = figures;
          m_noteChanged();
      }) {}

IndexKeeper::~IndexKeeper() = default;

StoreIndex& IndexKeeper::Index() {
    if (!m_index) {
        m_index = std::make_unique<StoreIndex>(m_folder);
        // A folder where no index can be had still searches nothing and says so by no hits.
        m_index->Open();
    }
    return *m_index;
}

// The figures come back through the event loop, one update waiting at a time.
void IndexKeeper::CatchUp() {
    if (m_catchingUp) {
        m_catchUpAgain = true;
        return;
    }
    // The window's own connection first: a missing or damaged index is made afresh here, before a
    // second connection opens it.
    (void)Index();
    m_catchingUp = true;
    m_shown = {};
    m_progress.Start();
    m_catchUpWriter = std::make_unique<IndexWriter>(m_folder);
    m_catchUpWriter->CatchUp(
        [this](qsizetype done, qsizetype total) {
            m_progress.Post({done, total});
        },
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { CaughtUp(); }, Qt::QueuedConnection);
        });
}

void IndexKeeper::CaughtUp() {
    m_catchUpWriter.reset();
    m_catchingUp = false;
    m_progress.Stop();
    m_shown = {};
    m_noteChanged();
    if (std::exchange(m_catchUpAgain, false)) {
        CatchUp();
    }
}

QString IndexKeeper::CatchUpNote() const {
    if (m_catchingUp && m_shown.total >= kIndexProgressFrom) {
        return QStringLiteral("索引を作成中 ") + QString::number(m_shown.done) +
               QStringLiteral(" / ") + QString::number(m_shown.total);
    }
    return {};
}

QString IndexKeeper::Note() const {
    const QString catchUp = CatchUpNote();
    return catchUp.isEmpty() ? m_note : catchUp;
}

void IndexKeeper::HarvestStarting() {
    m_note.clear();
    m_harvestWriter = std::make_unique<IndexWriter>(m_folder);
}

void IndexKeeper::ListingWritten(const QString& name) {
    if (m_harvestWriter) {
        m_harvestWriter->FileWritten(name);
    }
}

bool IndexKeeper::HarvestEnded() {
    const bool taken = !m_harvestWriter || m_harvestWriter->Finish();
    m_harvestWriter.reset();
    return taken;
}

void IndexKeeper::CountNewHits(const QSet<QString>& written, std::uint64_t changed) {
    const QStringList words = ReadWatchWords(m_ini);
    const QList<WatchHits> hits = FindWatchHits(Index(), words, written, kResultsPageHits);
    m_newHits = words.isEmpty() ? std::nullopt : std::optional<std::int64_t>(CountHits(hits));
    m_note = HarvestNote(changed, m_newHits);
    m_noteChanged();
}

std::optional<QByteArray> IndexKeeper::SearchPage(const QString& text, RegionNumber region,
                                                  RegionNumber regionInView, const QDateTime& now) {
    const SearchQuery query = ParseQuery(text);
    if (query.IsEmpty()) {
        return std::nullopt;
    }
    SearchScope scope;
    scope.region = region;
    scope.now = now;
    const QString folded = QueryText(query);
    ResultsPageInput input;
    input.query = text.simplified();
    input.region = region;
    input.regionInView = regionInView;
    // Off the window's thread, through a connection of its own: a search of every region unpacks
    // every listing's texts. The window's connection comes first, so that it makes a missing or
    // damaged index afresh before another opens it.
    (void)Index();
    bool searched = false;
    RunOffThread([&] {
        StoreIndex index(m_folder);
        if (!index.Open()) {
            return;
        }
        // A read-only index: what changed since it was written is read on the spot.
        if (index.IsReadOnly()) {
            index.SyncAll();
        }
        input.result = index.Search(query, scope, kResultsPageHits);
        searched = true;
    });
    // A second connection could not be had just now (the file held by a writer past the wait):
    // the window's own answers.
    if (!searched) {
        input.result = Index().Search(query, scope, kResultsPageHits);
    }
    const QStringList words = ReadWatchWords(m_ini);
    input.saved = std::any_of(words.cbegin(), words.cend(), [&folded](const QString& word) {
        return QueryText(ParseQuery(word)) == folded;
    });
    input.followed = !ReadSettingText(m_ini, Setting::ExportWatchIcs).trimmed().isEmpty();
    input.haveWatchWords = true;
    input.indexIncomplete = m_catchingUp;
    return ResultsPage(input);
}

QByteArray IndexKeeper::NewHitsPage(const QSet<QString>& written, bool harvested) {
    // The words may have changed since the harvest: count again over what it wrote.
    return ::NewHitsPage(FindWatchHits(Index(), ReadWatchWords(m_ini), written, kResultsPageHits),
                         harvested);
}
