#pragma once

#include "platform/missing_page.h"

#include <QByteArray>
#include <QUrl>
#include <functional>

class QWebEngineProfile;

// The web engine never opens a local file itself: listings, imported files and their pictures
// come through a scheme of our own, whose handler opens only regular files (without blocking, so
// a FIFO or a device under a listing's name is refused, never waited on) and shows a page of our
// own where a file cannot be shown. A local folder stays the engine's own listing page.

// Before the QApplication exists.
void RegisterLocalFilesScheme();
void InstallLocalFilesHandler(QWebEngineProfile* profile,
                              std::function<MissingPageContext()> missingPageContext);

bool IsLocalFilesUrl(const QUrl& url);
// A local address (file URL) as the engine is given it, and back; any other address unchanged.
QUrl EngineUrlFor(const QUrl& address);
QUrl AddressOfEngineUrl(const QUrl& engineUrl);

// A picture of image/ named in raw bytes (UTF-8 or Shift_JIS, as the page editor stored it) is
// asked for by the engine under the name decoded in the page's character set; written as
// percent-escapes in the page it is asked for under its bytes exactly. The file is not changed.
QByteArray WithPictureNamesEscaped(const QByteArray& page);
