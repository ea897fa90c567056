#pragma once

#include "core/catalogue.h"
#include "ui/off_thread.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class IndexWriter;
class StoreIndex;
class modIniFile;

// The window's side of the search index: its own connection (the watch words' counts; each search
// runs off the window's thread through one of its own), the catch-up that
// takes in what changed in the store off the window's thread, the writer that takes in what a
// harvest writes while it goes on, and the watch words' count after a harvest. What it has to say
// in the status area is its note; noteChanged() tells the window, on the window's thread.
class IndexKeeper final : public QObject {
public:
    IndexKeeper(QString programFolder, const modIniFile& ini, std::function<void()> noteChanged);
    // Stops a catch-up after its step in hand.
    ~IndexKeeper() override;

    // The window's connection, opened on first use; a missing or damaged index is made afresh.
    StoreIndex& Index();

    // Brings the index in line with the store, off the caller's thread. Asked again while it runs,
    // it runs once more afterwards.
    void CatchUp();
    bool IsCatchingUp() const { return m_catchingUp; }

    // While a catch-up of many files runs, its count; otherwise the last harvest's note (what it
    // changed, the watch words' new hits) until it is cleared.
    QString Note() const;
    // The catch-up's count alone: what the status area shows.
    QString CatchUpNote() const;
    // The watch words' new hits in what the last harvest wrote; none while no word is saved.
    std::optional<std::int64_t> NewHits() const { return m_newHits; }
    // What the last harvest counted no longer holds (an import may replace those listings).
    void ClearNote() { m_note.clear(); }

    // A harvest: each listing named goes into the index on a thread of its own while the harvest
    // goes on; at its end every one is in (false when any could not be taken in).
    void HarvestStarting();
    void ListingWritten(const QString& name);
    bool HarvestEnded();
    // What the person is told when HarvestEnded() is false: searches miss those listings until
    // the next start's catch-up takes them in.
    static constexpr char kNotTakenMessage[] =
        "取り込んだ番組表の一部を索引に入れられませんでした。次に起動したときに入れ直します。";
    // The note after a harvest that changed `changed` listings and wrote `written` anew.
    void CountNewHits(const QSet<QString>& written, std::uint64_t changed);

    // The results page of the words typed, in one region or every region (0); none for no words.
    // What is on air at now and to come is listed first. The search runs off the window's thread
    // while the window serves its events (no user input).
    std::optional<QByteArray> SearchPage(const QString& text, RegionNumber region,
                                         RegionNumber regionInView, const QDateTime& now);
    // The hits of the watch words, counted now over what the last harvest wrote.
    QByteArray NewHitsPage(const QSet<QString>& written, bool harvested);

private:
    struct Figures {
        qsizetype done = 0;
        qsizetype total = 0;
    };
    void CaughtUp();

    QString m_folder;
    const modIniFile& m_ini;
    std::function<void()> m_noteChanged;
    std::unique_ptr<StoreIndex> m_index;
    bool m_catchingUp = false;
    bool m_catchUpAgain = false;
    Figures m_shown; // of the catch-up in hand, as last shown
    CoalescedProgress<Figures> m_progress;
    QString m_note;
    std::optional<std::int64_t> m_newHits;
    std::unique_ptr<IndexWriter> m_harvestWriter;
    // Last, so that it stops (waiting for the step in hand) before any other member goes.
    std::unique_ptr<IndexWriter> m_catchUpWriter;
};
