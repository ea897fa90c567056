// Window tests run the real widgets and web view offscreen; the person is scripted.
#include "platform/gui/japanese_texts.h"
#include "platform/gui/program_fonts.h"
#include "support/window_services.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    PrepareOffscreenViews();
    QApplication app(argc, argv);
    InstallJapaneseTexts();
    InstallProgramFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
