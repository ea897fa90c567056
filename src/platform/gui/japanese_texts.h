#pragma once

// Call once after the QApplication exists and before the first web view: Qt's own texts
// (standard buttons, text-box menus, the web view's menu) read Japanese, and the Japanese locale
// becomes the program's default, whatever locale the session runs in. A missing translation
// file leaves Qt's English in its place.
void InstallJapaneseTexts();
