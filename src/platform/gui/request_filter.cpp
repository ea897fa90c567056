#include "platform/gui/request_filter.h"

#include "platform/gui/local_files.h"
#include "view/html_navigator.h"

#include <QFile>

namespace {

bool IsPictureType(QWebEngineUrlRequestInfo::ResourceType type) {
    return type == QWebEngineUrlRequestInfo::ResourceTypeImage ||
           type == QWebEngineUrlRequestInfo::ResourceTypeFavicon;
}

QString DecodedPath(const QUrl& url) {
    return QFile::decodeName(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace

void RequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    if (IsLocalFilesUrl(url)) {
        // A page is the handler's to refuse or serve; what a page loads is a picture of image/.
        info.block(!mainFrame && !(IsPictureType(info.resourceType()) &&
                                   PlaceInStore(DecodedPath(url)) == StorePlace::Picture));
        return;
    }
    if (!url.isLocalFile()) {
        return;
    }
    // The engine itself is handed a folder of the store to list and nothing else: a FIFO or a
    // device would hold its file thread, and the window's close with it, for ever.
    const QString path = url.toLocalFile();
    info.block(!(mainFrame && IsStoreFolder(path) &&
                 StampOfLocalFile(path).kind == LocalFileStamp::Kind::Folder));
}
