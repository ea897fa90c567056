/*
 * Takes one export from the folder picker to its closing message. ExportStore asks for a folder,
 * turns the answer into a base folder, remembers that, and hands the writing to RunTransferWork,
 * where either ExportPlain or ExportCompressed fills the shared TransferResult. The steps note
 * their failures there and mostly carry on, so the end state is settled from both what ran and
 * what was noted. Messages are shown only before and after the work, never inside it, because the
 * work may run off the window's thread.
 */
#include "store/store_export.h"

#include "core/atomic_file.h"
#include "core/program_context.h"
#include "platform/folder_dialog.h"
#include "platform/message_prompter.h"
#include "store/listing_files.h"
#include "store/modsfolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

// Both the name looked for in a chosen path and the name of the folder made; ExportBaseFolder also
// cuts paths by its length.
const QString kKelbrin = QStringLiteral("Kelbrin");

QString ExportPrompt(TransferMode mode) {
    // Only the plain prompt says that the Kelbrin folder or the one above it will do, but
    // ExportBaseFolder accepts both in either mode.
    const QString first =
        mode == TransferMode::Plain
            ? QStringLiteral("コピー先のフォルダ(Kelbrinフォルダ、上位フォルダのどちらでも可)"
                             "を指定して下さい。")
            : QStringLiteral("圧縮ファイル(Kelbrin.lzh)を保存するフォルダを指定して下さい");
    return first + QStringLiteral("\r\n") + ModeLine(mode);
}

// A missing folder is made; one that cannot be is noted, and the steps that need it fail in turn.
bool MakeFolder(const QString& path, TransferResult& result) {
    // Any outcome but Failed counts as success, so a folder that is already there passes.
    return MakeMissingFolder(path, result.failures) != FolderMade::Failed;
}

// What a killed export left on the medium: ours, and older than any export still writing.
void RemoveOwnTemporaries(const QString& kelbrin) {
    // One time for the three folders, so that the age of each leftover is judged against the same
    // moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString& folder : {kelbrin, JoinPath(kelbrin, QStringLiteral("html")),
                                  JoinPath(kelbrin, QStringLiteral("image"))}) {
        RemoveStaleTemporaries(folder, now);
    }
}

// The results of the two MakeFolder calls are not looked at: a failure is already in
// result.failures, which is enough to rule out Done below. When CopyListingsAndPictures returns
// false it has set the end itself, so it is left alone here.
void ExportPlain(const TransferServices& services, const QString& kelbrin, TransferResult& result) {
    const QString toHtml = JoinPath(kelbrin, QStringLiteral("html"));
    const QString toImage = JoinPath(kelbrin, QStringLiteral("image"));
    MakeFolder(toHtml, result);
    MakeFolder(toImage, result);
    const QString html = HtmlFolder(services.programFolder);
    const QString image = ImageFolder(services.programFolder);
    if (CopyListingsAndPictures(services, {html, image}, {toHtml, toImage}, result)) {
        result.end = result.failures.Any() ? TransferEnd::Failed : TransferEnd::Done;
    }
}

void ExportCompressed(const TransferServices& services, const QString& kelbrin,
                      TransferResult& result) {
    // Both archives are attempted even if the first fails, since each call stands in its own
    // statement; joined in one && expression, a failed html would skip image and its failure would
    // go unreported. The last arguments, such as html.lzh, are only the names that progress is
    // told under.
    const bool html =
        RunArchiver(services, QStringLiteral("a"),
                    {JoinPath(kelbrin, QStringLiteral("html")),
                     JoinPath(HtmlFolder(services.programFolder), QStringLiteral("*"))},
                    QStringLiteral("html.lzh"), result);
    const bool image =
        RunArchiver(services, QStringLiteral("a"),
                    {JoinPath(kelbrin, QStringLiteral("image")),
                     JoinPath(ImageFolder(services.programFolder), QStringLiteral("*"))},
                    QStringLiteral("image.lzh"), result);
    result.end = html && image && !result.failures.Any() ? TransferEnd::Done : TransferEnd::Failed;
}

} // namespace

QString ExportBaseFolder(const QString& chosen) {
    // Cleaning comes first because QFileInfo gives an empty file name for a path ending in a
    // separator. "/media/usb/Kelbrin/" becomes "/media/usb/Kelbrin", loses its last 7 characters
    // to give "/media/usb/", and ends as "/media/usb". The whole last part is compared, so
    // "/media/OldKelbrin" is returned unchanged.
    QString folder = QDir::cleanPath(chosen);
    if (QFileInfo(folder).fileName() != kKelbrin) {
        return folder;
    }
    // cleanPath keeps the separator of the root alone.
    return QDir::cleanPath(folder.chopped(kKelbrin.size()));
}

QString KelbrinFolder(const QString& base) {
    return JoinPath(base, kKelbrin);
}

TransferResult ExportStore(const TransferServices& services, TransferMode mode,
                           QString& rememberedFolder) {
    TransferResult result;
    result.form = mode;
    const QString chosen = services.picker.BrowseForFolder(
        ExportPrompt(mode), nullptr, QString(), kBrowseFileSystemFoldersOnly, rememberedFolder);
    // A cancel, or a picker error already shown, leaves the end at its default Cancelled and the
    // remembered folder untouched.
    if (chosen.isEmpty()) {
        return result;
    }
    // The Kelbrin folder itself or the folder above it: either way the base is the folder above.
    const QString base = ExportBaseFolder(chosen);
    // Set before anything is written, so the choice is remembered even when the export then fails.
    rememberedFolder = base;
    const QString kelbrin = KelbrinFolder(base);

    // The lambda captures by reference, and result is read right after the call: this relies on
    // RunTransferWork returning only once the work is done.
    RunTransferWork(services, [&] {
        // Without the Kelbrin folder nothing can be written: one failure, not one per file.
        if (!MakeFolder(kelbrin, result)) {
            result.end = TransferEnd::Failed;
            return;
        }
        // Runs before the new export creates any temporaries of its own, and in both modes,
        // whichever form left the old ones.
        RemoveOwnTemporaries(kelbrin);
        if (mode == TransferMode::Plain) {
            ExportPlain(services, kelbrin, result);
        } else {
            ExportCompressed(services, kelbrin, result);
        }
    });
    // Without pictures nothing is said, unless some file did not arrive.
    if (result.end == TransferEnd::NothingToCopy && result.failures.Any()) {
        // For example, the listings were there but one could not be copied, and there were no
        // pictures: the end arrives as NothingToCopy, and the noted failure turns it into Failed
        // so that the user hears of it.
        result.end = TransferEnd::Failed;
    }
    if (result.end == TransferEnd::Done) {
        services.prompter.Ok(QStringLiteral("「") + kelbrin +
                             QStringLiteral("」\r\nに書き出しました"));
    } else if (result.end == TransferEnd::Failed) {
        // Only Done and Failed speak; Cancelled and NothingToCopy return without a message.
        services.prompter.Ok(QStringLiteral("「") + kelbrin +
                             QStringLiteral("」\r\nへの書き出しに失敗しました。\r\n") +
                             FailureLines(result.failures, mode == TransferMode::Plain
                                                               ? CopyFailedLine()
                                                               : PackFailedLine()));
    }
    return result;
}
