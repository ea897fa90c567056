#include "store/store_export.h"

#include "core/program_context.h"
#include "platform/folder_dialog.h"
#include "platform/message_prompter.h"
#include "store/modsfolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kKelbrin = QStringLiteral("Kelbrin");

QString ExportPrompt(TransferMode mode) {
    const QString first =
        mode == TransferMode::Plain
            ? QStringLiteral("コピー先のフォルダ(Kelbrinフォルダ、上位フォルダのどちらでも可)"
                             "を指定して下さい。")
            : QStringLiteral("圧縮ファイル(Kelbrin.lzh)を保存するフォルダを指定して下さい");
    return first + QStringLiteral("\r\n") + ModeLine(mode);
}

// A missing folder is made; one that cannot be is noted, and the steps that need it fail in turn.
void MakeFolder(const QString& path, TransferResult& result) {
    if (QFileInfo(path).isDir()) {
        return;
    }
    if (!QDir().mkdir(path)) {
        result.failures.Note(path, QStringLiteral("フォルダを作れません"));
    }
}

TransferResult ExportPlain(const TransferServices& services, const QString& kelbrin,
                           TransferResult result) {
    const QString toHtml = JoinPath(kelbrin, QStringLiteral("html"));
    const QString toImage = JoinPath(kelbrin, QStringLiteral("image"));
    MakeFolder(toHtml, result);
    MakeFolder(toImage, result);

    const QString html = HtmlFolder(services.programFolder);
    const QString image = ImageFolder(services.programFolder);
    if (!CopyListingsAndPictures(services, {html, image}, {toHtml, toImage}, result)) {
        return result;
    }
    result.end = TransferEnd::Done;
    return result;
}

TransferResult ExportCompressed(const TransferServices& services, const QString& kelbrin,
                                TransferResult result) {
    const auto progress = [&services](qsizetype done) {
        if (services.progress) {
            services.progress(done, 2);
        }
    };
    progress(0);
    const bool html =
        RunArchiver(services.window, QStringLiteral("a"),
                    {JoinPath(kelbrin, QStringLiteral("html")),
                     JoinPath(HtmlFolder(services.programFolder), QStringLiteral("*"))},
                    result);
    progress(1);
    const bool image =
        RunArchiver(services.window, QStringLiteral("a"),
                    {JoinPath(kelbrin, QStringLiteral("image")),
                     JoinPath(ImageFolder(services.programFolder), QStringLiteral("*"))},
                    result);
    progress(2);
    result.end = html && image ? TransferEnd::Done : TransferEnd::Failed;
    return result;
}

} // namespace

QString ExportBaseFolder(const QString& chosen) {
    QString base = chosen;
    if (base.endsWith(kKelbrin)) {
        base.chop(kKelbrin.size());
    }
    return base;
}

QString KelbrinFolder(const QString& base) {
    return JoinPath(base, kKelbrin);
}

TransferResult ExportStore(const TransferServices& services, TransferMode mode,
                           QString& rememberedFolder) {
    TransferResult result;
    const QString chosen = services.picker.BrowseForFolder(
        ExportPrompt(mode), nullptr, QString(), kBrowseFileSystemFoldersOnly, rememberedFolder);
    if (chosen.isEmpty()) {
        return result;
    }
    // The Kelbrin folder itself or the folder above it: either way the base is the folder above.
    const QString base = ExportBaseFolder(chosen);
    rememberedFolder = base;
    const QString kelbrin = KelbrinFolder(base);
    MakeFolder(kelbrin, result);

    result = mode == TransferMode::Plain ? ExportPlain(services, kelbrin, std::move(result))
                                         : ExportCompressed(services, kelbrin, std::move(result));
    if (result.end == TransferEnd::Done) {
        services.prompter.Ok(QStringLiteral("「") + base +
                             QStringLiteral("」\r\nに書き出しました"));
    } else if (result.end == TransferEnd::Failed) {
        services.prompter.Ok(QStringLiteral("書き込みに失敗しました。"));
    }
    return result;
}
