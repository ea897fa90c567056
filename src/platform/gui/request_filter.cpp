#include "platform/gui/request_filter.h"

#include "platform/gui/local_files.h"
#include "platform/html_navigator.h"

namespace {

bool IsAllowedType(QWebEngineUrlRequestInfo::ResourceType type) {
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
        return true;
    default:
        return false;
    }
}

} // namespace

void RequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    if (IsLocalFilesUrl(url)) {
        // The scheme's handler itself opens regular files only.
        info.block(!IsAllowedType(info.resourceType()));
        return;
    }
    if (!url.isLocalFile()) {
        return;
    }
    // The engine itself is handed a folder to list and nothing else: a FIFO or a device would
    // hold its file thread, and the window's close with it, for ever.
    const LocalFileStamp::Kind kind = StampOfLocalFile(url.toLocalFile()).kind;
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    info.block(!(mainFrame && kind == LocalFileStamp::Kind::Folder));
}
