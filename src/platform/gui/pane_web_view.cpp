#include "platform/gui/pane_web_view.h"

#include "platform/gui/local_files.h"
#include "platform/gui/web_profile.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <algorithm>
#include <array>

namespace {

// Each would open a window, a download or a tool the pane refuses: a click would do nothing.
constexpr std::array kActionsThatDoNothing = {
    QWebEnginePage::SavePage,
    QWebEnginePage::ViewSource,
    QWebEnginePage::OpenLinkInNewWindow,
    QWebEnginePage::OpenLinkInNewTab,
    QWebEnginePage::OpenLinkInNewBackgroundTab,
    QWebEnginePage::DownloadLinkToDisk,
    QWebEnginePage::DownloadImageToDisk,
    QWebEnginePage::DownloadMediaToDisk,
    QWebEnginePage::InspectElement,
};

// No separator at either end or beside another.
void TidySeparators(QMenu* menu) {
    // Starts true so that a separator at the top counts as a repeat: separator, Back, separator,
    // separator, Copy, separator ends as Back, separator, Copy.
    bool previousWasSeparator = true;
    QAction* last = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() && previousWasSeparator) {
            menu->removeAction(action);
            continue;
        }
        previousWasSeparator = action->isSeparator();
        last = action;
    }
    if (last != nullptr && last->isSeparator()) {
        menu->removeAction(last);
    }
}

// A local link's address is the engine's own scheme, which opens nowhere else: the entry copies
// the address that does.
void CopyLocalLinksOpenable(QMenu* menu, QAction* copy, const QUrl& link) {
    if (!menu->actions().contains(copy) || !(IsLocalFilesUrl(link) || link.isLocalFile())) {
        return;
    }
    const QString address =
        LinkAddressToCopy(AddressOfEngineUrl(link), CurrentMissingPageContext());
    auto* entry = new QAction(copy->text(), menu);
    QObject::connect(entry, &QAction::triggered, entry,
                     [address] { QGuiApplication::clipboard()->setText(address); });
    menu->insertAction(copy, entry);
    menu->removeAction(copy);
}

} // namespace

void PaneWebView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    for (const QWebEnginePage::WebAction useless : kActionsThatDoNothing) {
        menu->removeAction(pageAction(useless));
    }
    if (const QWebEngineContextMenuRequest* request = lastContextMenuRequest()) {
        CopyLocalLinksOpenable(menu, pageAction(QWebEnginePage::CopyLinkToClipboard),
                               request->linkUrl());
    }
    TidySeparators(menu);
    if (menu->actions().isEmpty()) {
        delete menu;
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(event->globalPos());
}
