#pragma once

#include "view/html_navigator.h"
#include "view/missing_page.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

// Call once in main() before the QApplication exists: web engine set-up that must come first
// (shared GL contexts, the program's scheme for local files; the Chromium sandbox switched off
// only when running as root).
void PrepareHtmlViewEnvironment();

// What the page shown in place of a missing listing names (the program folder, the listing
// service's address, today); asked each time such a page is shown.
void SetHtmlViewMissingPageContext(std::function<MissingPageContext()> context);

// The store the panes show: the program folder, whose html and image folders are served, and the
// names of our own pages at its top. Nothing else local is shown.
void SetHtmlViewStore(const QString& programFolder, std::function<bool(const QString&)> isOwnPage);

// The embedded HTML view, one pane of the main window. Hands back only Qt Core types. Web pages
// run their scripts; local files (listings, imported files) run none and read no other file, and
// a folder of the store shows as a listing page of our own. A local file that cannot be shown (none
// there, or no regular file) shows a page of the program's own saying what is missing. No page
// opens a window, downloads or is granted a permission.
class HtmlView final : public QWidget {
    Q_OBJECT
public:
    explicit HtmlView(QWidget* parent = nullptr);
    ~HtmlView() override;

    // An absolute local path (with an optional "#fragment") or a web address. Returns at once.
    // A listing opens at its anchor from wherever the pane was; the local file shown, unchanged
    // on disk since, is not loaded again: at most the view moves to the anchor.
    void Navigate(const QString& address);
    void Navigate2(const QString& address);
    void GoBack();
    void GoForward();
    void GoHome();
    void Refresh2();
    void SetHomePage(const QString& address);

    // The address shown, with its fragment ("file:///…/html/10820031113.htm#L21").
    QString LocationURL() const;
    QString LocationName() const;

    void SetFocus();

    // Asked about each link the user clicks in the pane (a local file as a file URL); true takes
    // the link over, and the view does not follow it. Called inside the engine's notice: start
    // no navigation from it.
    void SetLinkHandler(std::function<bool(const QUrl&)> handler);

    // False while a page asked for is still loading.
    bool IsIdle() const;

    // A page this pane is to load while the leader is loading one starts once the leader's has
    // settled (at the latest after kFollowWaitMs): the two pages then do not contend for the
    // renderer, and the leader's, the one the user waits for, comes first.
    static constexpr int kFollowWaitMs = 2000;
    void FollowLoadsOf(HtmlView* leader);

Q_SIGNALS:
    // A request has settled: the page asked for is shown (ok) or could not be.
    void LoadFinished(bool ok);

private:
    void CarryNow(const NavigatorCommands& commands);
    void Carry(const NavigatorCommands& commands, std::uint64_t request);
    void Load(const QUrl& address, std::uint64_t request);
    void LoadHeld();
    // The engine's address for it, its scripts allowed, now.
    void LoadNow(const QUrl& address);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
