/*
 * Makes Qt's own texts read Japanese from three sources: the default locale, a small table built
 * in here, and Qt's catalogue files. Qt asks its translators newest first and takes the first
 * string that is not null, so a text is sought in the qtwebengine catalogue, then in qtbase, and
 * last in the table. What none of them knows stays English. The application must already exist,
 * since the table's translator becomes its child.
 */
#include "platform/gui/japanese_texts.h"

#include "platform/japanese_locale.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {

// Context and source together are the key and must match Qt's own spelling byte for byte; a row
// whose English text differs is not found, and that text stays English.
struct WebViewText {
    const char* context;
    const char* source;
    const char* japanese;
};

// Debian ships Qt's base texts in Japanese but not those of Qt WebEngine; these are the ones
// the web view's own menu and page actions show.
constexpr WebViewText kWebViewTexts[] = {
    {"RenderViewContextMenuQt", "Back", "戻る"},
    {"RenderViewContextMenuQt", "Forward", "進む"},
    {"RenderViewContextMenuQt", "Reload", "再読み込み"},
    {"RenderViewContextMenuQt", "Cut", "切り取り"},
    {"RenderViewContextMenuQt", "Copy", "コピー"},
    {"RenderViewContextMenuQt", "Paste", "貼り付け"},
    {"RenderViewContextMenuQt", "Undo", "元に戻す"},
    {"RenderViewContextMenuQt", "Redo", "やり直す"},
    {"RenderViewContextMenuQt", "Select all", "すべて選択"},
    {"RenderViewContextMenuQt", "Paste and match style", "貼り付けてスタイルを合わせる"},
    {"RenderViewContextMenuQt", "Open link in new window", "新しいウィンドウでリンクを開く"},
    {"RenderViewContextMenuQt", "Open link in new tab", "新しいタブでリンクを開く"},
    {"RenderViewContextMenuQt", "Copy link address", "リンクのアドレスをコピー"},
    {"RenderViewContextMenuQt", "Save link", "リンクを保存"},
    {"RenderViewContextMenuQt", "Copy image", "画像をコピー"},
    {"RenderViewContextMenuQt", "Copy image address", "画像のアドレスをコピー"},
    {"RenderViewContextMenuQt", "Save image", "画像を保存"},
    {"RenderViewContextMenuQt", "Copy media address", "メディアのアドレスをコピー"},
    {"RenderViewContextMenuQt", "Show controls", "コントロールを表示"},
    {"RenderViewContextMenuQt", "Loop", "ループ再生"},
    {"RenderViewContextMenuQt", "Save media", "メディアを保存"},
    {"RenderViewContextMenuQt", "Inspect", "検証"},
    {"RenderViewContextMenuQt", "Exit full screen", "全画面表示を終了"},
    {"RenderViewContextMenuQt", "Save page", "ページを保存"},
    {"RenderViewContextMenuQt", "View page source", "ページのソースを表示"},
    {"QWebEnginePage", "Stop", "中止"},
    {"QWebEnginePage", "Reload and Bypass Cache", "キャッシュを使わずに再読み込み"},
    {"QWebEnginePage", "Open link in this window", "このウィンドウでリンクを開く"},
    {"QWebEnginePage", "Open link in new background tab", "新しいタブでリンクを裏で開く"},
    {"QWebEnginePage", "Unselect", "選択を解除"},
    {"QWebEnginePage", "Close Page", "ページを閉じる"},
    {"QWebEnginePage", "Toggle Play/Pause", "再生/一時停止"},
    {"QWebEnginePage", "Toggle Mute", "ミュートの切り替え"},
    {"QWebEnginePage",
     "Are you sure you want to leave this page? Changes that you made may not be saved.",
     "このページから移動しますか？行った変更は保存されない可能性があります。"},
};

class WebViewTranslator final : public QTranslator {
public:
    explicit WebViewTranslator(QObject* parent) : QTranslator(parent) {}

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        // The same word may occur in several contexts, so both must match: "Stop" under
        // QWebEnginePage gives 中止, under another context no row.
        for (const WebViewText& text : kWebViewTexts) {
            if (qstrcmp(context, text.context) == 0 && qstrcmp(sourceText, text.source) == 0) {
                return QString::fromUtf8(text.japanese);
            }
        }
        // A null string, not an empty one, tells Qt to go on to the next translator.
        return {};
    }
    // The base class counts as empty until a catalogue file is loaded; installTranslator() would
    // then return false and send no LanguageChange event.
    bool isEmpty() const override { return false; }
};

} // namespace

void InstallJapaneseTexts() {
    // The web engine takes its page language from the default locale when it starts.
    UseJapaneseLocale();
    // installTranslator() takes no ownership; the application, as parent, deletes the translator.
    QCoreApplication::installTranslator(new WebViewTranslator(QCoreApplication::instance()));
    // Installed later, so searched first: a Qt WebEngine catalogue, where one is installed,
    // wins over the texts above.
    InstallQtJapaneseCatalogue(QStringLiteral("qtbase"));
    InstallQtJapaneseCatalogue(QStringLiteral("qtwebengine"));
}
