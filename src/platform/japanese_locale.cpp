/*
 * Sets the default locale and picks Qt's translation files from one shared Japanese locale value.
 */
#include "platform/japanese_locale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

QLocale Japanese() {
    return QLocale(QLocale::Japanese, QLocale::Japan);
}

} // namespace

void UseJapaneseLocale() {
    QLocale::setDefault(Japanese());
}

void InstallQtJapaneseCatalogue(const QString& name) {
    // The application owns the translator, since installTranslator takes no ownership and the
    // object must outlive this call.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // For "qtbase" the search falls back from qtbase_ja_JP to qtbase_ja.qm.
    if (translator->load(Japanese(), name, QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}
