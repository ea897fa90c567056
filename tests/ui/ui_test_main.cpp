// Window tests run the real widgets and web view offscreen; the person is scripted.
#include "platform/gui/html_view.h"
#include "platform/gui/japanese_texts.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    PrepareHtmlViewEnvironment();
    QApplication app(argc, argv);
    InstallJapaneseTexts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
