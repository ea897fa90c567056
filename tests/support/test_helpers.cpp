/*
 * Reads files, converts literals and prints texts; an unreadable file and an empty one both read
 * as empty bytes.
 */
#include "support/test_helpers.h"

#include <QFile>

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
