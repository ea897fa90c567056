#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

// Call once in main() before the QApplication exists: web engine set-up that must come first
// (shared GL contexts; the Chromium sandbox switched off only when running as root).
void PrepareHtmlViewEnvironment();

// The embedded HTML view, one pane of the main window. Hands back only Qt Core types. Web pages
// run their scripts; local files (listings, imported files) run none and read no other file, and
// a local folder shows as the engine's own listing page. No page opens a window, downloads or is
// granted a permission.
class HtmlView final : public QWidget {
    Q_OBJECT
public:
    explicit HtmlView(QWidget* parent = nullptr);
    ~HtmlView() override;

    // An absolute local path (with an optional "#fragment") or a web address. Returns at once.
    // The local file shown, unchanged on disk since, is not loaded again: at most the view moves
    // to the anchor.
    void Navigate(const QString& address);
    void Navigate2(const QString& address);
    void GoBack();
    void GoForward();
    void GoHome();
    void Refresh2();
    void SetHomePage(const QString& address);

    // The address shown, with its fragment ("file:///…/html/10820031113.htm#L21").
    QString LocationURL() const;
    QString LocationName() const;

    void SetFocus();

    // False while a page asked for is still loading.
    bool IsIdle() const;
    // For tests and tools: wait until the current page has finished loading; false on time-out.
    bool WaitForLoad(int timeoutMs);
    // For tests and tools: the value of a script run beside the page's own (which cannot see
    // it); invalid on time-out.
    QVariant Evaluate(const QString& script, int timeoutMs = 5000);
    // For tests: the page's vertical scroll offset, asked of the page itself.
    std::optional<double> ScrollY(int timeoutMs = 5000);

Q_SIGNALS:
    void LoadFinished(bool ok);

private:
    void Finish(bool ok);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
