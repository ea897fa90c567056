#pragma once

#include "core/clock.h"

#include <QDateTime>
#include <QString>
#include <optional>

// What every part of the program needs to know about where it lives. Built once in main (or by a
// test on a temporary folder) and passed down; there is no global.
struct ProgramContext {
    QString folder;               // the program folder: settings file, html/, image/
    const Clock* clock = nullptr; // never null once built
};

// The folder that holds the executable when it already holds a settings file (a portable copy);
// otherwise the per-user data folder, $XDG_DATA_HOME/dravolin, else ~/.local/share/dravolin. An
// installed copy so never writes beside itself, even where it could (root, ~/.local/bin). Only
// works the path out: creating the folder is the caller's, once it knows it will run.
QString ResolveProgramFolder(const QString& executableFolder);

// The tools write only into a program folder: one that holds the settings file or html/. Why
// folder is none, or nothing; a tool refuses any other with kExitNoProgramFolder, writing nothing.
inline constexpr int kExitNoProgramFolder = 4;
std::optional<QString> NoProgramFolderReason(const QString& folder);

// folder + "/" + name; a folder that already ends in "/" (a root) gets no second one.
QString JoinPath(const QString& folder, const QString& name);

QString HtmlFolder(const QString& programFolder);
QString ImageFolder(const QString& programFolder);
QString ListingPath(const QString& programFolder, const QString& listingFileName);
QString ImagePath(const QString& programFolder, const QString& localName);

// Removes the temporaries that a crash left in the program folder, html/ and image/, and beside
// the file that the settings file links to. Run once at start-up, while the instance lock is held.
int RemoveLeftoverTemporaries(const QString& programFolder, const QString& settingsPath,
                              const QDateTime& now);
