#pragma once

// ctest runs the window's measured tests on screens of 96 and 144 DPI and under font sets of
// their own (a fontconfig configuration that sees only the fonts of chosen packages);
// DRAVOLIN_TEST_DPI and DRAVOLIN_TEST_FONT_SET say which, and a run that does not stand where it
// says fails at once. A run started by hand takes the screen and the fonts it finds.

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

struct TestFontSet {
    const char* name;
    // Families that must be there, each by its names: Qt names a family in the session's
    // language where the font has such a name (IPA Pゴシック under ja_JP).
    std::vector<QStringList> visible;
    bool only;             // and no others
    const char* sansSerif; // what fontconfig's sans-serif is then, in a Latin session
};

// "depends": the fonts the package depends on, alone; "desktop": those beside the fonts that
// common desktop programs bring, which make Noto Sans the sans-serif.
inline const TestFontSet* FindTestFontSet(const QByteArray& name) {
    static const QStringList ipaP = {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")};
    static const QStringList ipa = {QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック")};
    static const TestFontSet sets[] = {
        {"depends", {ipaP, ipa}, true, nullptr},
        {"desktop",
         {ipaP,
          {QStringLiteral("Noto Sans")},
          {QStringLiteral("Noto Sans CJK JP")},
          {QStringLiteral("Liberation Sans")},
          {QStringLiteral("DejaVu Sans")},
          {QStringLiteral("Roboto")}},
         false,
         "Noto Sans"},
    };
    for (const TestFontSet& set : sets) {
        if (name == set.name) {
            return &set;
        }
    }
    return nullptr;
}

// Call as ASSERT_NO_FATAL_FAILURE(ExpectTestScreen()).
inline void ExpectTestScreen() {
    const QByteArray dpi = qgetenv("DRAVOLIN_TEST_DPI");
    if (!dpi.isEmpty()) {
        ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchX(), dpi.toDouble());
        ASSERT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), dpi.toDouble());
    }
    const QByteArray fonts = qgetenv("DRAVOLIN_TEST_FONT_SET");
    if (fonts.isEmpty()) {
        return;
    }
    const TestFontSet* set = FindTestFontSet(fonts);
    ASSERT_NE(set, nullptr) << fonts.constData();
    QStringList families = QFontDatabase::families();
    // Qt's own names for the generic families.
    for (const char* generic : {"Sans Serif", "Serif", "Monospace"}) {
        families.removeAll(QString::fromLatin1(generic));
    }
    for (const QStringList& names : set->visible) {
        ASSERT_TRUE(std::any_of(names.begin(), names.end(),
                                [&](const QString& name) { return families.contains(name); }))
            << names.front().toStdString() << " is not visible (scripts/setup installs it)";
    }
    if (set->only) {
        ASSERT_EQ(families.size(), set->visible.size()) << families.join(u',').toStdString();
    }
    // In a Japanese session fontconfig takes a Japanese font for sans-serif, whatever else there
    // is.
    if (set->sansSerif != nullptr && QLocale::system().language() != QLocale::Japanese) {
        ASSERT_EQ(QFontInfo(QFont(QStringLiteral("Sans Serif"))).family(),
                  QString::fromLatin1(set->sansSerif));
    }
}
