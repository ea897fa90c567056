#pragma once

#include "view/missing_page.h"

#include <functional>

class QWebEngineProfile;

// Before the QApplication exists: what the engine needs to know first.
void PrepareWebEngine();

// The one profile of every pane, made on first use: off the record (nothing is written to the
// user's home), no download, Japanese fonts and language whatever the session's locale, local
// files through the program's own scheme.
QWebEngineProfile* SharedProfile();

// What the page shown in place of a missing local file tells of the program; read at each such
// page.
void SetMissingPageContext(std::function<MissingPageContext()> context);
MissingPageContext CurrentMissingPageContext();
