#include "lzh/files.h"

#include "core/atomic_file.h"
#include "core/system_error.h"

#include <QFile>

namespace lzh {

std::string NativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString ErrorText(int error) {
    return SystemErrorText(error);
}

QByteArray TemporaryStem() {
    return QByteArray(kTemporaryPrefix) + "lzh-";
}

} // namespace lzh
