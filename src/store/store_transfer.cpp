/*
 * Does the work beneath an export or import: copies the files of folders, runs the archiver and
 * builds the lines that report how it went. Failures are collected in the TransferResult the
 * caller passes in, and FailureLines later turns them into text. Copying goes on past a failed
 * file, and the closing message is left to the caller, because the work may run on another thread
 * than the window's. Progress is reported only where the services supply a callback.
 */
#include "store/store_transfer.h"

#include "core/atomic_file.h"
#include "core/modinifile.h"
#include "core/plain_files.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "core/system_error.h"
#include "platform/archiver.h"
#include "store/file_copy.h"

#include <array>
#include <cerrno>

namespace {

constexpr std::size_t kArchiverOutputSize = 1024;

} // namespace

TransferMode ReadTransferMode(const modIniFile& ini) {
    return ReadSwitch(ini, Setting::CompressTransfers) ? TransferMode::Compressed
                                                       : TransferMode::Plain;
}

QString ModeLine(TransferMode mode) {
    return mode == TransferMode::Plain ? QStringLiteral("(オプション=圧縮なし)")
                                       : QStringLiteral("(オプション=圧縮あり)");
}

QString FailureLines(const FailureRecord& failures, const QString& countLine) {
    // The count is put in before the path and the reason are appended, so a "%1" inside a file
    // name stays as it is.
    return countLine.arg(failures.count) + QStringLiteral("\r\n最初のもの: ") + failures.firstPath +
           QStringLiteral("\r\n理由: ") + failures.firstReason;
}

QString CopyFailedLine() {
    return QStringLiteral("%1 個のファイルを書き込めませんでした。");
}

QString PackFailedLine() {
    return QStringLiteral("%1 個の圧縮ファイルを作れませんでした。");
}

QString ExtractFailedLine() {
    return QStringLiteral("%1 個の圧縮ファイルを展開できませんでした。");
}

// Callers read the result as soon as this returns, so both branches have to finish the work first.
void RunTransferWork(const TransferServices& services, const std::function<void()>& work) {
    if (services.runWork) {
        services.runWork(work);
    } else {
        work();
    }
}

void CopyFolderFiles(const QString& from, const QStringList& names, const QString& to,
                     TransferResult& result, const std::function<void(qsizetype)>& stepDone) {
    // Counts names, not successes: a skipped or failed file also moves it on, so the progress
    // still reaches its total.
    qsizetype done = 0;
    for (const QString& name : names) {
        if (IsPlainFileName(name)) {
            QString reason;
            const QString target = JoinPath(to, name);
            if (CopyFileIntoPlace(JoinPath(from, name), target, kLargestTransferredFile, &reason)) {
                ++result.filesCopied;
            } else {
                result.failures.Note(target, reason);
            }
        }
        if (stepDone) {
            stepDone(++done);
        }
    }
    // One flush for the whole folder: a medium may be pulled out as soon as the message shows.
    if (result.filesCopied != 0 && !SyncFileSystemOf(to)) {
        // errno is read before another call can change it. The failure is noted against the
        // folder, since the flush does not tell which file was hit.
        result.failures.Note(to, SystemErrorText(errno));
    }
}

bool CopyListingsAndPictures(const TransferServices& services, const FolderPair& from,
                             const FolderPair& to, TransferResult& result) {
    const QStringList listings = PlainFilesIn(from.html);
    // Checked before anything is copied, so a source without listings leaves the target untouched.
    if (listings.isEmpty()) {
        result.end = TransferEnd::NothingToCopy;
        return false;
    }
    const QStringList pictures = PlainFilesIn(from.image);
    const qsizetype total = listings.size() + pictures.size();
    const auto progress = [&services, total](qsizetype done) {
        if (services.progress) {
            services.progress(done, total, QString());
        }
    };
    progress(0);
    CopyFolderFiles(from.html, listings, to.html, result, progress);
    if (pictures.isEmpty()) {
        result.end = TransferEnd::NothingToCopy;
        return false;
    }
    // The pictures count on from the listings: with 3 listings and 5 pictures, the first picture
    // reports step 4 of 8.
    const qsizetype listingCount = listings.size();
    CopyFolderFiles(from.image, pictures, to.image, result,
                    [&progress, listingCount](qsizetype done) { progress(listingCount + done); });
    return true;
}

bool RunArchiver(const TransferServices& services, const QString& command,
                 const QStringList& arguments, const QString& archiveName, TransferResult& result) {
    // The command "e" with two arguments becomes e "from/html.lzh" "to/html/". The quotes keep a
    // path with spaces in one piece.
    QString line = command;
    for (const QString& argument : arguments) {
        // The archiver's arguments are quoted and cannot hold a quote themselves.
        if (argument.contains(u'"')) {
            // The archiver is not started in this case, and the offending argument itself is noted
            // as the failed item.
            result.failures.Note(argument, QStringLiteral("引数に \" を含められません"));
            return false;
        }
        line += QStringLiteral(" \"") + argument + u'"';
    }
    // Kept in a variable of its own so that the bytes behind constData() live until the archiver
    // returns.
    const QByteArray commandLine = line.toUtf8();
    std::array<char, kArchiverOutputSize> output{};
    const auto memberDone = [&services, &archiveName](std::size_t done, std::size_t total) {
        if (services.progress) {
            services.progress(static_cast<qsizetype>(done), static_cast<qsizetype>(total),
                              archiveName);
        }
    };
    const int status =
        Unlha(services.window, commandLine.constData(), output.data(), output.size(), memberDone);
    if (status == 0) {
        return true;
    }
    // A report may fill the buffer to its last byte. The forced terminator stops fromUtf8 after
    // 1023 bytes at the latest.
    output.back() = '\0';
    // The first argument stands for the failed item, so callers put the archive's path first. With
    // an empty list, value(0) gives an empty string instead of failing.
    result.failures.Note(arguments.value(0), QString::fromUtf8(output.data()));
    return false;
}
