#pragma once

#include <QByteArray>
#include <QString>

// The one answer to "which character set is this stored page in?" (a listing, an imported file),
// for everything that reads one: the view, the index, the programme reader. The page's own
// declaration wins (a meta charset in its head, or a UTF-8 byte order mark); else bytes that are
// valid UTF-8 throughout are UTF-8 (plain ASCII among them); else the service's code page, CP932.
// A declaration of a character set we do not read counts as none.
enum class PageCharset { Utf8, Cp932, EucJp };

// The name Qt's converters (ICU) know the Japanese code page by that Windows calls Shift_JIS.
inline constexpr char kCp932Name[] = "windows-31j";

PageCharset StoredPageCharset(const QByteArray& page);

// The name both the web engine's Content-Type and QStringDecoder know the character set by.
QByteArray PageCharsetName(PageCharset charset);

QString DecodeStoredPage(const QByteArray& page);
