#include "platform/gui/program_icon.h"

#include <QString>

QIcon ProgramIcon() {
    // PNGs rather than the SVG: an SVG needs an image plugin the program does not depend on.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/dravolin-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}
