#pragma once

#include <QWebEngineView>

// The engine's view with a context menu of what works in a pane: no saving, no page source, no
// new window or tab, no download, no inspector (the pane has none of these).
class PaneWebView final : public QWebEngineView {
    Q_OBJECT
public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
