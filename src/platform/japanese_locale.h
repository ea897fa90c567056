#pragma once

#include <QString>

// Makes the Japanese locale the program's default, whatever locale the session runs in. Call
// once after the application object exists.
void UseJapaneseLocale();

// Installs Qt's own catalogue `name` ("qtbase", "qtwebengine") in Japanese from Qt's
// translations folder; a missing file leaves Qt's English in its place. A catalogue installed
// later is searched first.
void InstallQtJapaneseCatalogue(const QString& name);
