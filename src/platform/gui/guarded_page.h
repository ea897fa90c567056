#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <functional>

// The pane's page: no new windows, permissions, full screen or protocol handlers; a local page
// cannot move the pane anywhere by itself (a refresh timer, say), while the program, the user's
// clicks and the history still can. Scripts run on web pages and on the engine's folder listing
// only.
class GuardedPage final : public QWebEnginePage {
    Q_OBJECT
public:
    explicit GuardedPage(QWebEngineProfile* profile, QObject* parent);

    // Before the engine is given an address: scripts on or off for it.
    void AllowScriptsFor(const QUrl& engineUrl);

    // Asked about each link the user clicks, with its address as the program names it (a local
    // file as a file URL); true takes the link over and the page does not follow it.
    std::function<bool(const QUrl& address)> linkHandler;

Q_SIGNALS:
    // A click the pane opens as the program would: on a file in the folder listing, or from a
    // local page to the web.
    void AddressAsked(const QUrl& address);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};
