#pragma once

#include "core/failure_record.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class MessagePrompter;
class modIniFile;
class modSFolder;

// What export and import share: the mode, the outside world they work through, and what they
// report back.

enum class TransferMode { Plain, Compressed };

// The switch "check6", read afresh for every export: on (exactly 1) compressed, else plain, as
// 設定 shows it.
TransferMode ReadTransferMode(const modIniFile& ini);

struct TransferServices {
    QString programFolder;
    modSFolder& picker;
    MessagePrompter& prompter;
    void* window = nullptr; // handed to the archiver
    // Steps done of the steps in all: before the first copy or archiver run and after each.
    std::function<void(qsizetype done, qsizetype total)> progress;
};

enum class TransferEnd {
    Cancelled,       // no folder chosen
    WrongFolderName, // import: the path lacks "Kelbrin"
    MissingArchive,  // import, compressed: html.lzh or image.lzh is not there
    NothingToCopy,   // plain: no listing files, or no pictures
    Done,            // the closing message was shown
    Failed,          // compressed: an archiver run failed and its message was shown
};

struct TransferResult {
    TransferEnd end = TransferEnd::Cancelled;
    std::uint64_t filesCopied = 0;
    FailureRecord failures; // folders, copies and archiver runs; the reason in Japanese
};

// Ends in the prompts: which mode the folder is chosen for.
QString ModeLine(TransferMode mode);

// Copies the named files of one folder into another under the same names, each into place
// through a temporary file and with its modification time. Names that are no plain file names
// are passed over, as the lister does; a failed copy is counted and passed over. stepDone gets the
// count of names done.
void CopyFolderFiles(const QString& from, const QStringList& names, const QString& to,
                     TransferResult& result, const std::function<void(qsizetype)>& stepDone);

struct FolderPair {
    QString html;
    QString image;
};

// Copies the listing files, then the pictures, with the steps counted over both. False, with the
// end set to NothingToCopy, when there are no listing files (nothing is copied) or no pictures
// (the listings are copied all the same).
bool CopyListingsAndPictures(const TransferServices& services, const FolderPair& from,
                             const FolderPair& to, TransferResult& result);

// Runs the archiver on a command line of its name and its double-quoted arguments. False when it
// could not run (an argument holds a double quote) or reported a failure.
bool RunArchiver(void* window, const QString& command, const QStringList& arguments,
                 TransferResult& result);
