#pragma once

#include <QByteArray>
#include <QString>

// How a stored page's bytes become text, for everything that reads a page's words.

// The charset the page declares in its head, as QStringDecoder names it: UTF-8 or EUC-JP when it
// says so, CP932 when it names Shift_JIS, another one or none.
QByteArray StoredPageCharset(const QByteArray& bytes);

// The page's text by that charset.
QString DecodeStoredPage(const QByteArray& bytes);
