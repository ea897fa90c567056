#pragma once

// A fresh program folder and its settings file, holding the named fixture of tests/fixtures/ini
// when one is given: the settings tests' folder, with no html or image folder. Header only: the
// fixtures' folder is each test program's own definition.

#include "core/modinifile.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

struct SettingsFolder {
    QTemporaryDir folder;
    modIniFile ini{folder.path()};

    explicit SettingsFolder(const char* fixture = nullptr) {
        EXPECT_TRUE(folder.isValid());
        if (fixture != nullptr) {
            const QString source =
                QStringLiteral(DRAVOLIN_FIXTURES "/ini/") + QString::fromUtf8(fixture);
            EXPECT_TRUE(QFile::copy(source, ini.IniFilePath())) << fixture;
        }
    }
};
