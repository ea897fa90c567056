#pragma once

#include "view/missing_page.h"

#include <QByteArray>
#include <QUrl>
#include <functional>

class QWebEngineProfile;

// The web engine never opens a local file itself: the store's listings and pictures come through
// a scheme of our own, whose handler serves only regular files beneath the program folder's html
// and image folders (and our own pages at its top), opened without following a link on the way
// or at the end and without blocking (a FIFO or a device under a listing's name is refused, never
// waited on). Any other local file, and a file that cannot be shown, is a page of our own saying
// why. A folder of the store is listed by a page of our own too.

// What one page may load through the handler, itself and its pictures together: far above any
// listing, and what keeps a page that names one big file many times from filling the memory.
inline constexpr qint64 kPageLoadBytes = 16 * 1024 * 1024;
inline constexpr qint64 kMaxPageBytes = 8 * 1024 * 1024;
inline constexpr qint64 kMaxPictureBytes = 4 * 1024 * 1024;

// The store the handler serves. isOwnPage tells the names of our own pages at the folder's top
// (the search results).
struct LocalStore {
    QString programFolder;
    std::function<bool(const QString& name)> isOwnPage;
};
void SetLocalStore(LocalStore store);

enum class StorePlace {
    Page,     // a file beneath html/, or an own page
    Picture,  // a file beneath image/
    FirstRun, // the first run's page, made by the handler
    Folder,   // html/ or image/ or a folder beneath them, as a folder address (ending in "/")
    Outside
};
// Where a local path lies in the store set last (Outside when none is set).
StorePlace PlaceInStore(const QString& path);

// The store's html or image folder, or a folder beneath them, links resolved: what the engine may
// list as a page.
bool IsStoreFolder(const QString& path);

// What the handler has handed the engine since the process started, in bytes.
qint64 LocalFilesBytesServed();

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
