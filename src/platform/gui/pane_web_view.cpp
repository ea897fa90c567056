/*
 * Takes the engine's standard context menu, strips the actions the pane refuses and shows what is
 * left. Separators are tidied after the stripping, since that is what leaves them side by side or
 * at an end.
 */
#include "platform/gui/pane_web_view.h"

#include <QContextMenuEvent>
#include <QMenu>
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

} // namespace

void PaneWebView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    for (const QWebEnginePage::WebAction useless : kActionsThatDoNothing) {
        menu->removeAction(pageAction(useless));
    }
    TidySeparators(menu);
    // Tidying drops lone separators too, so a menu with no action left is empty here.
    if (menu->actions().isEmpty()) {
        delete menu;
        return;
    }
    // popup() returns at once, so the menu has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(event->globalPos());
}
