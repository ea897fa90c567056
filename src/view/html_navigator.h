#pragma once

#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <vector>

// What a local file was when it was asked for: a harvest that writes it anew changes it, and a
// listing written after it was first asked for (shown then as missing) changes it too.
struct LocalFileStamp {
    // Link, Outside and TooLarge are the view's handler's answers alone: a link under the name,
    // a file outside the store, a file over what a page may load.
    enum class Kind { None, Missing, Regular, Folder, Other, Link, Outside, TooLarge };
    Kind kind = Kind::None;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    // Every write into the store renames a new file into place.
    quint64 inode = 0;
    bool operator==(const LocalFileStamp&) const = default;
};

LocalFileStamp StampOfLocalFile(const QString& path);

// What the pane is told to do; the widget carries it out in the order given.
struct NavigatorCommand {
    enum class Kind {
        Load,   // open `url` in the engine
        Reload, // load the document shown again
        GoBack, // one step through the engine's history
        GoForward,
        MoveInPage,     // move to the fragment of `url` within the document shown (a page move)
        ScrollToAnchor, // scroll the anchor `anchor` into view, the address unchanged
        StartWait,      // call `WaitEnded(token)` after `waitMs`
        Settled,        // the request has settled: `ok` tells whether the page came
    };
    Kind kind = Kind::Settled;
    QUrl url;
    QString anchor;
    int waitMs = 0;
    std::uint64_t token = 0;
    bool ok = true;
    bool operator==(const NavigatorCommand&) const = default;
};

using NavigatorCommands = std::vector<NavigatorCommand>;

// The pane's navigation, driven by events and free of the engine: what to load, when to move to an
// anchor instead, when a request has settled, and what to do when the render process dies. The
// engine reports a new address, the start and the end of a load in an order that depends on the
// kind of move, so each request is followed from being asked to being settled.
class HtmlNavigator final {
public:
    // A render process that keeps dying is given up on rather than reloaded for ever.
    static constexpr int kMaxRenderReloads = 3;
    static constexpr qint64 kRenderReloadWindowMs = 60 * 1000;
    // How long a move within the page may take before it counts as made; it takes milliseconds
    // unless the page is gone.
    static constexpr int kPageMoveWaitMs = 1000;

    // The program asks for an address; `stamp` describes a local target's file now.
    NavigatorCommands Ask(const QUrl& target, const LocalFileStamp& stamp);
    // One step through the history to `item`, the engine's entry that way.
    NavigatorCommands AskHistory(const QUrl& item, bool forward);
    // Load the document shown again; `stamp` describes its file now when it is local.
    NavigatorCommands AskReload(const LocalFileStamp& stamp);

    NavigatorCommands UrlChanged(const QUrl& shown);
    NavigatorCommands LoadStarted();
    NavigatorCommands LoadFinished(bool ok);
    NavigatorCommands RenderProcessEnded(bool crashed, qint64 nowMs);
    NavigatorCommands WaitEnded(std::uint64_t token);

    // The address shown, or the one on its way while the engine has not reported it yet.
    QUrl Location() const;
    bool Idle() const;
    // The request the commands belong to: commands of an older one are not carried out.
    std::uint64_t Request() const { return m_request; }

private:
    enum class Phase {
        Settled,
        Asked,     // a load or a history step asked for, nothing heard of it yet
        Loading,   // the engine started a load that answers the request
        Reloading, // only a load that starts from now on answers the request
        Moving,    // a move within the page, settled when the engine reports its address
    };
    struct Deferred {
        QUrl target;
        LocalFileStamp stamp;
    };

    NavigatorCommands Start(const QUrl& target, const LocalFileStamp& stamp);
    NavigatorCommands MoveTo(const QUrl& target);
    NavigatorCommands Settle(bool ok);
    NavigatorCommands Defer(const QUrl& target, const LocalFileStamp& stamp);
    void Begin(Phase phase, const QUrl& target);
    bool StampUnchanged(const QUrl& document, const LocalFileStamp& stamp) const;

    Phase m_phase = Phase::Settled;
    QUrl m_target;
    bool m_reported = true;        // the engine shows the target as its address already
    bool m_withinDocument = false; // may end without any load: a move to an anchor
    bool m_scrollAfterLoad = false;
    bool m_moveAfterReload = false;
    std::optional<Deferred> m_deferred;
    std::uint64_t m_request = 0;
    std::uint64_t m_waitToken = 0;
    QUrl m_shown;
    // The local document last loaded for the program, and its file as it was then.
    QUrl m_stampedDocument;
    LocalFileStamp m_stamp;
    int m_renderReloads = 0;
    std::optional<qint64> m_renderReloadWindowStart;
};
