#pragma once

#include <QByteArray>
#include <QString>

// Pages of our own that the panes' handler makes rather than reads: UTF-8 HTML with no script,
// every outside text escaped.

// The page the lower pane shows on a first run while no region is chosen, under this name at the
// program folder's top (no file is written there).
inline constexpr auto kFirstRunPageName = "first-run.html";
QString FirstRunPagePath(const QString& programFolder);
QByteArray FirstRunPageHtml();
