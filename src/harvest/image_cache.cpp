#include "harvest/image_cache.h"

#include "core/catalogue.h"
#include "core/program_context.h"
#include "platform/http_client.h"

QString PictureLocalName(const QString& address) {
    const QString name = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
    // The name becomes a file in image/: nothing that names a folder or climbs out of it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('\\')) || name.contains(QChar(0))) {
        return {};
    }
    return name;
}

bool CacheImage(http::Client& http, const QString& programFolder, const QString& address) {
    if (!IsWebAddress(address)) {
        return false;
    }
    const QString localName = PictureLocalName(address);
    if (localName.isEmpty()) {
        return false;
    }
    return http.DownloadToFile(address, ImagePath(programFolder, localName));
}
