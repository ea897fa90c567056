#include "platform/gui/program_fonts.h"

#include <QApplication>
#include <QFont>

QStringList ProgramFontFamilies() {
    return {QString::fromLatin1(kProgramFont), QString::fromLatin1(kProgramFixedFont)};
}

void InstallProgramFonts() {
    QFont font;
    font.setFamilies(ProgramFontFamilies());
    font.setPointSizeF(kProgramFontPoints);
    // The desktop's theme may name fonts of its own for some kinds of widget (menus, message
    // boxes, tooltips); setting the application's font replaces those too.
    QApplication::setFont(font);
}
