#include "ui/address_box.h"

AddressKind AddressKindOf(const QString& text) {
    const QString typed = text.trimmed();
    // A space never stands in an address; words with "www" among them are words.
    if (typed.isEmpty() || typed.contains(QLatin1Char(' ')) ||
        typed.contains(QChar(0x3000))) { // the full-width space of a Japanese keyboard
        return AddressKind::Other;
    }
    for (const char* scheme : {"http:", "https:"}) {
        if (typed.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
            return AddressKind::Web;
        }
    }
    if (typed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        return AddressKind::LocalFile;
    }
    if (typed.contains(QLatin1String("www"), Qt::CaseInsensitive)) {
        return AddressKind::Web;
    }
    return AddressKind::Other;
}
