#pragma once

#include <QStringList>

// The fonts the program draws its texts in, chosen by the program and not left to the desktop's
// sans-serif (which another program's font package may change): all from fonts-ipafont-gothic,
// the font package the program depends on (dist/fonts). The window's layout is measured in them,
// for Japanese and for the Latin digits of the day and hour buttons alike; the panes name them
// too.
inline constexpr auto kProgramFont = "IPAPGothic";     // proportional
inline constexpr auto kProgramFixedFont = "IPAGothic"; // fixed width, and the fallback
// The window's own text size: no caption is shrunk below it.
inline constexpr double kProgramFontPoints = 9.0;

// The proportional family, then its fallback.
QStringList ProgramFontFamilies();

// Call once after the QApplication exists, before the first widget: every widget, dialog, message
// box and tooltip then draws in the program's font at the window's size.
void InstallProgramFonts();
