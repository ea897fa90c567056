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

// The switch "check6", read afresh for every export and import: on (exactly 1) compressed, else
// plain, as 設定 shows it. An import reads the form the chosen folder holds; the switch only
// decides between two forms that are both there.
TransferMode ReadTransferMode(const modIniFile& ini);

// No file larger than one archive member may hold is taken by either form: a medium's 2 GB file
// never lands in the store, and both forms carry the same files.
inline constexpr qint64 kLargestTransferredFile = qint64{64} << 20;

struct TransferServices {
    QString programFolder;
    modSFolder& picker;
    MessagePrompter& prompter;
    void* window = nullptr; // handed to the archiver
    // Steps done of the steps in all: files copied of the files in both folders, or members of the
    // archive named by what (empty for copies), before the first and after each. Called from the
    // thread the work runs on.
    std::function<void(qsizetype done, qsizetype total, const QString& what)> progress;
    // Runs the copying and archiving (no dialog, no message) and returns when it is done: the
    // window runs it off its own thread. Empty: it runs in place.
    std::function<void(const std::function<void()>& work)> runWork;
};

enum class TransferEnd {
    Cancelled,       // no folder chosen
    WrongFolderName, // import: the path lacks "Kelbrin"
    NothingToRead,   // import: neither html/ and image/ nor html.lzh and image.lzh are there
    NothingToCopy,   // plain: no listing files, or no pictures
    Done,            // every file arrived and the closing message was shown
    Failed,          // some file did not arrive; the message said how many and why
};

struct TransferResult {
    TransferEnd end = TransferEnd::Cancelled;
    TransferMode form = TransferMode::Plain; // what was written or read
    std::uint64_t filesCopied = 0;
    FailureRecord failures; // folders, files and archiver runs; the reason in Japanese
};

// Ends in the prompts: which mode the folder is chosen for.
QString ModeLine(TransferMode mode);

// The lines a failure message ends in: how many did not arrive (countLine holds %1 for the
// count), the first, and why.
QString FailureLines(const FailureRecord& failures, const QString& countLine);
// The count lines of each way a transfer fails.
QString CopyFailedLine();    // a plain export or import
QString PackFailedLine();    // a compressed export
QString ExtractFailedLine(); // a compressed import

// Copies the named files of one folder into another under the same names, each into place
// through a temporary file and with its modification time. Names that are no plain file names
// are passed over, as the lister does; a failed copy is counted and passed over. stepDone gets
// the count of names done.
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

// Runs the archiver on a command line of its name and its double-quoted arguments, telling the
// services' progress of each member under the archive's name. False when it could not run (an
// argument holds a double quote) or reported a failure, whose report is noted.
bool RunArchiver(const TransferServices& services, const QString& command,
                 const QStringList& arguments, const QString& archiveName, TransferResult& result);

// The work of a transfer, where the services say it runs.
void RunTransferWork(const TransferServices& services, const std::function<void()>& work);
