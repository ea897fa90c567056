#pragma once

#include <QString>

namespace http {
class Client;
}

// Downloads one picture of a listing page into image/ under the last segment of its address,
// the name the page editor wrote into the listing file. True when the cached file is current.
bool CacheImage(http::Client& http, const QString& programFolder, const QString& address);

// The last segment of a picture address; empty when it has none usable as a file name.
QString PictureLocalName(const QString& address);
