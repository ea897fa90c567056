#pragma once

// For the window tests and benchmarks: what a test asks of a pane beyond what the program does,
// through the engine's own view inside it (a script beside the page's own, which cannot see it).

#include "platform/gui/html_view.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>
#include <optional>

// Waits until the pane has settled on the page last asked for; false on time-out.
inline bool WaitForLoad(HtmlView* view, int timeoutMs) {
    if (view->IsIdle()) {
        return true;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(view, &HtmlView::LoadFinished, &loop, [view, &loop] {
        if (view->IsIdle()) {
            loop.quit();
        }
    });
    timer.start(timeoutMs);
    loop.exec();
    return view->IsIdle();
}

// The value of a script run beside the page's own; invalid on time-out.
inline QVariant Evaluate(HtmlView* view, const QString& script, int timeoutMs = 5000) {
    auto* engineView = view->findChild<QWebEngineView*>();
    if (engineView == nullptr) {
        return {};
    }
    auto answer = std::make_shared<std::optional<QVariant>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    engineView->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                      [answer, waiting](const QVariant& value) {
                                          *answer = value;
                                          if (waiting) {
                                              waiting->quit();
                                          }
                                      });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!answer->has_value()) {
        loop.exec();
    }
    return answer->value_or(QVariant());
}

// The page's vertical scroll offset, asked of the page itself.
inline std::optional<double> ScrollY(HtmlView* view, int timeoutMs = 5000) {
    const QVariant value = Evaluate(view, QStringLiteral("window.scrollY"), timeoutMs);
    bool ok = false;
    const double y = value.toDouble(&ok);
    return value.isValid() && ok ? std::optional<double>(y) : std::nullopt;
}
