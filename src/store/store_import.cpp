/*
 * Reads a chosen folder back into the program's html and image folders, by copying plain files or
 * by extracting two archives. What the folder holds settles the form, and the mode passed in only
 * breaks a tie. Control runs from the picker through the name check and the form check to the work
 * itself, which RunTransferWork may run on another thread. The work functions therefore show
 * nothing and report through one TransferResult, and the messages and the refresh of the display
 * come after they have returned.
 */
#include "store/store_import.h"

#include "core/program_context.h"
#include "platform/folder_dialog.h"
#include "platform/message_prompter.h"
#include "store/modsfolder.h"

#include <QFileInfo>

namespace {

QString ImportPrompt(TransferMode mode) {
    return QStringLiteral("コピー元の「Kelbrin」フォルダを指定して下さい。\r\n") + ModeLine(mode);
}

QString FormLine(TransferMode form) {
    return form == TransferMode::Plain
               ? QStringLiteral("(フォルダ html と image から)")
               : QStringLiteral("(圧縮ファイル html.lzh と image.lzh から)");
}

// Pictures may be missing: the listings are read all the same.
bool HoldsPlain(const QString& kelbrin) {
    return QFileInfo(JoinPath(kelbrin, QStringLiteral("html"))).isDir();
}

// ImportCompressed extracts both archives, so one alone does not count as a form. If there is no
// html subfolder either, the import ends in NothingToReadMessage.
bool HoldsArchives(const QString& kelbrin) {
    return QFileInfo(JoinPath(kelbrin, QStringLiteral("html.lzh"))).isFile() &&
           QFileInfo(JoinPath(kelbrin, QStringLiteral("image.lzh"))).isFile();
}

void ImportPlain(const TransferServices& services, const QString& chosen, TransferResult& result) {
    const QString fromHtml = JoinPath(chosen, QStringLiteral("html"));
    const QString fromImage = JoinPath(chosen, QStringLiteral("image"));
    const FolderPair to{HtmlFolder(services.programFolder), ImageFolder(services.programFolder)};
    // On false the end is already set to NothingToCopy and has to stay so. True only says that
    // both folders were gone through, so the failures decide between Done and Failed.
    if (CopyListingsAndPictures(services, {fromHtml, fromImage}, to, result)) {
        result.end = result.failures.Any() ? TransferEnd::Failed : TransferEnd::Done;
    }
}

void ImportCompressed(const TransferServices& services, const QString& chosen,
                      TransferResult& result) {
    // The trailing separator says "into this folder".
    const bool html = RunArchiver(services, QStringLiteral("e"),
                                  {JoinPath(chosen, QStringLiteral("html.lzh")),
                                   HtmlFolder(services.programFolder) + QLatin1Char('/')},
                                  QStringLiteral("html.lzh"), result);
    // Runs even when html.lzh failed, so one bad archive does not keep the other from arriving,
    // and both failures are counted.
    const bool image = RunArchiver(services, QStringLiteral("e"),
                                   {JoinPath(chosen, QStringLiteral("image.lzh")),
                                    ImageFolder(services.programFolder) + QLatin1Char('/')},
                                   QStringLiteral("image.lzh"), result);
    result.end = html && image && !result.failures.Any() ? TransferEnd::Done : TransferEnd::Failed;
}

// Called only after KelbrinForm found no form. Finding one archive here therefore proves that the
// other is the missing one.
QString NothingToReadMessage(const QString& chosen) {
    // Half a compressed export: name the archive that is missing.
    if (QFileInfo(JoinPath(chosen, QStringLiteral("html.lzh"))).isFile()) {
        return QStringLiteral("image.lzhファイルがありません");
    }
    if (QFileInfo(JoinPath(chosen, QStringLiteral("image.lzh"))).isFile()) {
        return QStringLiteral("html.lzhファイルがありません");
    }
    return QStringLiteral("「") + chosen +
           QStringLiteral("」\r\nには、フォルダ html も、圧縮ファイル html.lzh と image.lzh も"
                          "ありません");
}

} // namespace

// A half pair of archives counts as none: a folder with the subfolder html and only html.lzh gives
// Plain, even when Compressed is preferred.
std::optional<TransferMode> KelbrinForm(const QString& kelbrin, TransferMode preferred) {
    const bool plain = HoldsPlain(kelbrin);
    const bool archives = HoldsArchives(kelbrin);
    if (plain && archives) {
        return preferred;
    }
    if (plain) {
        return TransferMode::Plain;
    }
    if (archives) {
        return TransferMode::Compressed;
    }
    return std::nullopt;
}

TransferResult ImportStore(const TransferServices& services, TransferMode mode,
                           QString& rememberedFolder, const std::function<void()>& showImported) {
    TransferResult result;
    const QString chosen = services.picker.BrowseForFolder(
        ImportPrompt(mode), nullptr, QString(), kBrowseFileSystemFoldersOnly, rememberedFolder);
    // An empty path means no folder was chosen. The result still holds its initial end, Cancelled.
    if (chosen.isEmpty()) {
        return result;
    }
    // Case matters, and the name may stand anywhere in the path: "/media/Kelbrin/old" passes,
    // "/media/kelbrin" does not.
    if (!chosen.contains(QStringLiteral("Kelbrin"))) {
        services.prompter.Ok(QStringLiteral("フォルダ名が違います"));
        result.end = TransferEnd::WrongFolderName;
        return result;
    }
    // A plain import takes the folder once its name passes; a compressed one once it holds a form.
    if (mode == TransferMode::Plain) {
        rememberedFolder = chosen;
    }
    const std::optional<TransferMode> form = KelbrinForm(chosen, mode);
    if (!form) {
        services.prompter.Ok(NothingToReadMessage(chosen));
        result.end = TransferEnd::NothingToRead;
        return result;
    }
    rememberedFolder = chosen;
    result.form = *form;
    // The lambda refers to locals of this function, so runWork must not return before the work has
    // ended. The code below also reads the result straight away.
    RunTransferWork(services, [&] {
        if (*form == TransferMode::Plain) {
            ImportPlain(services, chosen, result);
        } else {
            ImportCompressed(services, chosen, result);
        }
    });
    // Listings can fail to copy while there are no pictures at all, which leaves NothingToCopy
    // with failures noted. Turning that into Failed makes sure the user is told.
    if (result.end == TransferEnd::NothingToCopy && result.failures.Any()) {
        result.end = TransferEnd::Failed;
    }
    // With no failure and either listings or pictures lacking, the import ends without refresh or
    // message, and the caller learns of it from the end alone.
    if (result.end == TransferEnd::NothingToCopy) {
        return result;
    }
    // The imported days show before the message does, whatever arrived.
    if (showImported) {
        showImported();
    }
    if (result.end == TransferEnd::Done) {
        services.prompter.Ok(QStringLiteral("「") + chosen +
                             QStringLiteral("」\r\nから読み込みました\r\n") + FormLine(*form));
    } else {
        // The count line follows the form that was read, not the mode: archives read in plain mode
        // report failed extractions.
        services.prompter.Ok(QStringLiteral("「") + chosen +
                             QStringLiteral("」\r\nからの読み込みに失敗しました。\r\n") +
                             FormLine(*form) + QStringLiteral("\r\n") +
                             FailureLines(result.failures, *form == TransferMode::Plain
                                                               ? CopyFailedLine()
                                                               : ExtractFailedLine()));
    }
    return result;
}
