#include "view/html_navigator.h"

#include <QFile>
#include <sys/stat.h>

namespace {

// A load that never ends would hold a deferred request for ever; the engine ends a load in
// seconds, even a failed one.
constexpr int kLoadWaitMs = 10000;

QUrl Document(const QUrl& url) {
    return url.adjusted(QUrl::RemoveFragment);
}

// Chromium moves within the document, without a load, when only a new fragment is asked for.
bool IsSameDocument(const QUrl& from, const QUrl& to) {
    return to.hasFragment() && from != to && Document(from) == Document(to);
}

NavigatorCommand Command(NavigatorCommand::Kind kind, QUrl url = {}) {
    NavigatorCommand command;
    command.kind = kind;
    command.url = std::move(url);
    return command;
}

NavigatorCommand ScrollTo(const QString& anchor) {
    NavigatorCommand command;
    command.kind = NavigatorCommand::Kind::ScrollToAnchor;
    command.anchor = anchor;
    return command;
}

NavigatorCommand Wait(int waitMs, std::uint64_t token) {
    NavigatorCommand command;
    command.kind = NavigatorCommand::Kind::StartWait;
    command.waitMs = waitMs;
    command.token = token;
    return command;
}

NavigatorCommand SettledCommand(bool ok) {
    NavigatorCommand command;
    command.kind = NavigatorCommand::Kind::Settled;
    command.ok = ok;
    return command;
}

} // namespace

LocalFileStamp StampOfLocalFile(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return {LocalFileStamp::Kind::Missing};
    }
    if (S_ISDIR(status.st_mode)) {
        return {LocalFileStamp::Kind::Folder};
    }
    if (!S_ISREG(status.st_mode)) {
        return {LocalFileStamp::Kind::Other};
    }
    const qint64 modifiedNs = static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000 +
                              static_cast<qint64>(status.st_mtim.tv_nsec);
    return {LocalFileStamp::Kind::Regular, static_cast<qint64>(status.st_size), modifiedNs,
            static_cast<quint64>(status.st_ino)};
}

NavigatorCommands HtmlNavigator::Ask(const QUrl& target, const LocalFileStamp& stamp) {
    if (!target.isValid() || target.isEmpty()) {
        return {};
    }
    // A navigation begun now would be undone when the move under way is made; a move within the
    // document still loading would act on the one before it.
    const bool moveUnderWay = m_phase == Phase::Moving && !m_reported;
    const bool documentLoading =
        m_phase != Phase::Settled && target.isLocalFile() && Document(target) == Document(m_target);
    if (m_deferred || moveUnderWay || documentLoading) {
        return Defer(target, stamp);
    }
    return Start(target, stamp);
}

NavigatorCommands HtmlNavigator::Start(const QUrl& target, const LocalFileStamp& stamp) {
    ++m_request;
    const QUrl document = Document(target);
    const bool local = target.isLocalFile();
    // The local file shown, settled: at most a move to the anchor, unless the file changed.
    if (local && m_phase == Phase::Settled && Document(m_shown) == document &&
        stamp.kind == LocalFileStamp::Kind::Regular) {
        if (StampUnchanged(document, stamp)) {
            if (target == m_shown) {
                // Shown again: back to its anchor, where the user may have scrolled away from.
                NavigatorCommands commands;
                if (target.hasFragment()) {
                    commands.push_back(ScrollTo(target.fragment()));
                }
                commands.push_back(SettledCommand(true));
                return commands;
            }
            if (IsSameDocument(m_shown, target)) {
                return MoveTo(target);
            }
        } else if (target.hasFragment() || target == m_shown) {
            // Written anew since it was shown: loaded again where it stands, then the move (the
            // engine would only move within the old document).
            m_stampedDocument = document;
            m_stamp = stamp;
            Begin(Phase::Reloading, target);
            m_moveAfterReload = true;
            return {Command(NavigatorCommand::Kind::Reload)};
        }
    }
    m_stampedDocument = local ? document : QUrl();
    m_stamp = local ? stamp : LocalFileStamp{};
    Begin(Phase::Asked, target);
    m_withinDocument = IsSameDocument(m_shown, target);
    // The engine scrolls to a fragment of a document it opens only when the same address is
    // opened again (from a web page or another document it stays at the top): the anchor is
    // scrolled to once the load has ended.
    m_scrollAfterLoad = local && target.hasFragment();
    return {Command(NavigatorCommand::Kind::Load, target)};
}

NavigatorCommands HtmlNavigator::MoveTo(const QUrl& target) {
    Begin(Phase::Moving, target);
    return {Command(NavigatorCommand::Kind::MoveInPage, target),
            Wait(kPageMoveWaitMs, ++m_waitToken)};
}

NavigatorCommands HtmlNavigator::Defer(const QUrl& target, const LocalFileStamp& stamp) {
    m_deferred = Deferred{target, stamp};
    return {Wait(m_phase == Phase::Moving ? kPageMoveWaitMs : kLoadWaitMs, ++m_waitToken)};
}

// What was asked for meanwhile goes next; else the request is done.
NavigatorCommands HtmlNavigator::Settle(bool ok) {
    m_phase = Phase::Settled;
    // A wait begun for this request is over.
    ++m_waitToken;
    if (m_deferred) {
        const Deferred next = *m_deferred;
        m_deferred.reset();
        return Start(next.target, next.stamp);
    }
    return {SettledCommand(ok)};
}

void HtmlNavigator::Begin(Phase phase, const QUrl& target) {
    m_phase = phase;
    m_target = target;
    m_reported = false;
    m_withinDocument = false;
    m_scrollAfterLoad = false;
    m_moveAfterReload = false;
}

bool HtmlNavigator::StampUnchanged(const QUrl& document, const LocalFileStamp& stamp) const {
    return m_stampedDocument == document && m_stamp == stamp;
}

NavigatorCommands HtmlNavigator::AskHistory(const QUrl& item, bool forward) {
    ++m_request;
    m_deferred.reset();
    Begin(Phase::Asked, item);
    m_withinDocument = true;
    return {Command(forward ? NavigatorCommand::Kind::GoForward : NavigatorCommand::Kind::GoBack)};
}

NavigatorCommands HtmlNavigator::AskReload(const LocalFileStamp& stamp) {
    ++m_request;
    m_deferred.reset();
    if (m_shown.isLocalFile()) {
        m_stampedDocument = Document(m_shown);
        m_stamp = stamp;
    }
    Begin(Phase::Reloading, m_shown);
    m_reported = true;
    return {Command(NavigatorCommand::Kind::Reload)};
}

NavigatorCommands HtmlNavigator::UrlChanged(const QUrl& shown) {
    m_shown = shown;
    if (m_phase == Phase::Settled || m_reported || shown != m_target) {
        return {};
    }
    m_reported = true;
    if (m_phase == Phase::Moving || (m_phase == Phase::Asked && m_withinDocument)) {
        return Settle(true);
    }
    return {};
}

NavigatorCommands HtmlNavigator::LoadStarted() {
    switch (m_phase) {
    case Phase::Asked:
    case Phase::Reloading:
        m_phase = Phase::Loading;
        break;
    case Phase::Settled:
        // The page moved by itself (a link): nothing is waiting to be reported.
        Begin(Phase::Loading, QUrl());
        m_reported = true;
        break;
    case Phase::Loading:
    case Phase::Moving:
        break;
    }
    return {};
}

NavigatorCommands HtmlNavigator::LoadFinished(bool ok) {
    if (m_phase == Phase::Settled || m_phase == Phase::Reloading || m_phase == Phase::Moving) {
        return {};
    }
    // Asking again for the document that is loading may start no load of its own: the load
    // under way then answers for it too. Any other end belongs to an earlier request.
    if (m_phase == Phase::Asked && Document(m_shown) != Document(m_target)) {
        return {};
    }
    if (m_moveAfterReload) {
        if (!ok || m_target == m_shown) {
            NavigatorCommands commands;
            // A reload keeps the old document's scroll; a file written anew is shown at its
            // anchor, or without one from its top.
            if (ok) {
                commands.push_back(ScrollTo(m_target.fragment()));
            }
            const NavigatorCommands settled = Settle(ok);
            commands.insert(commands.end(), settled.begin(), settled.end());
            return commands;
        }
        return MoveTo(m_target);
    }
    NavigatorCommands commands;
    if (ok && m_scrollAfterLoad) {
        commands.push_back(ScrollTo(m_target.fragment()));
    }
    const NavigatorCommands settled = Settle(ok);
    commands.insert(commands.end(), settled.begin(), settled.end());
    return commands;
}

NavigatorCommands HtmlNavigator::RenderProcessEnded(bool crashed, qint64 nowMs) {
    if (!crashed) {
        return {};
    }
    if (!m_renderReloadWindowStart || nowMs - *m_renderReloadWindowStart > kRenderReloadWindowMs) {
        m_renderReloadWindowStart = nowMs;
        m_renderReloads = 0;
    }
    if (m_renderReloads >= kMaxRenderReloads) {
        // Given up: the request ends rather than keeping every waiter waiting.
        m_deferred.reset();
        if (m_phase == Phase::Settled) {
            return {};
        }
        return Settle(false);
    }
    ++m_renderReloads;
    ++m_request;
    Begin(Phase::Reloading, m_shown);
    m_reported = true;
    m_scrollAfterLoad = m_shown.isLocalFile() && m_shown.hasFragment();
    return {Command(NavigatorCommand::Kind::Reload)};
}

NavigatorCommands HtmlNavigator::WaitEnded(std::uint64_t token) {
    if (token != m_waitToken || (m_phase != Phase::Moving && !m_deferred)) {
        return {};
    }
    // The move never came (a page gone), or the load never ended: waiting longer helps nobody.
    return Settle(true);
}

QUrl HtmlNavigator::Location() const {
    if (m_deferred) {
        return m_deferred->target;
    }
    if (m_phase != Phase::Settled && !m_reported && !m_target.isEmpty()) {
        return m_target;
    }
    return m_shown;
}

bool HtmlNavigator::Idle() const {
    return m_phase == Phase::Settled && !m_deferred;
}
