#include "store/store_import.h"

#include "core/modsearchfile.h"
#include "core/program_context.h"
#include "platform/folder_dialog.h"
#include "platform/message_prompter.h"
#include "store/modsfolder.h"

namespace {

QString ImportPrompt(TransferMode mode) {
    return QStringLiteral("コピー元の「Kelbrin」フォルダを指定して下さい。\r\n") + ModeLine(mode);
}

QString ReadFromMessage(const QString& chosen) {
    return QStringLiteral("「") + chosen + QStringLiteral("」\r\nから読み込みました");
}

TransferResult ImportPlain(const TransferServices& services, const QString& chosen,
                           const std::function<void()>& showImported) {
    TransferResult result;
    const QString fromHtml = JoinPath(chosen, QStringLiteral("html"));
    const QString fromImage = JoinPath(chosen, QStringLiteral("image"));
    const FolderPair to{HtmlFolder(services.programFolder), ImageFolder(services.programFolder)};
    if (!CopyListingsAndPictures(services, {fromHtml, fromImage}, to, result)) {
        return result;
    }
    if (showImported) {
        showImported();
    }
    services.prompter.Ok(ReadFromMessage(chosen));
    result.end = TransferEnd::Done;
    return result;
}

TransferResult ImportCompressed(const TransferServices& services, const QString& chosen,
                                QString& rememberedFolder) {
    TransferResult result;
    const QString htmlArchive = JoinPath(chosen, QStringLiteral("html.lzh"));
    const QString imageArchive = JoinPath(chosen, QStringLiteral("image.lzh"));
    if (FileExists(htmlArchive) == 0) {
        services.prompter.Ok(QStringLiteral("html.lzhファイルがありません"));
        result.end = TransferEnd::MissingArchive;
        return result;
    }
    if (FileExists(imageArchive) == 0) {
        services.prompter.Ok(QStringLiteral("image.lzhファイルがありません"));
        result.end = TransferEnd::MissingArchive;
        return result;
    }
    rememberedFolder = chosen;
    const auto progress = [&services](qsizetype done) {
        if (services.progress) {
            services.progress(done, 2);
        }
    };
    progress(0);
    // The trailing separator says "into this folder".
    const bool html =
        RunArchiver(services.window, QStringLiteral("e"),
                    {htmlArchive, HtmlFolder(services.programFolder) + QLatin1Char('/')}, result);
    progress(1);
    const bool image =
        RunArchiver(services.window, QStringLiteral("e"),
                    {imageArchive, ImageFolder(services.programFolder) + QLatin1Char('/')}, result);
    progress(2);
    if (html && image) {
        services.prompter.Ok(ReadFromMessage(chosen));
        result.end = TransferEnd::Done;
    } else {
        services.prompter.Ok(QStringLiteral("読込みに失敗しました。\r\n"
                                            "Kelbrinフォルダの中に\r\n"
                                            "html.lzhとimage.lzhがあるか確認してください"));
        result.end = TransferEnd::Failed;
    }
    return result;
}

} // namespace

TransferResult ImportStore(const TransferServices& services, TransferMode mode,
                           QString& rememberedFolder, const std::function<void()>& showImported) {
    const QString chosen = services.picker.BrowseForFolder(
        ImportPrompt(mode), nullptr, QString(), kBrowseFileSystemFoldersOnly, rememberedFolder);
    if (chosen.isEmpty()) {
        return {};
    }
    if (!chosen.contains(QStringLiteral("Kelbrin"))) {
        services.prompter.Ok(QStringLiteral("フォルダ名が違います"));
        TransferResult refused;
        refused.end = TransferEnd::WrongFolderName;
        return refused;
    }
    if (mode == TransferMode::Plain) {
        rememberedFolder = chosen;
        return ImportPlain(services, chosen, showImported);
    }
    return ImportCompressed(services, chosen, rememberedFolder);
}
