#pragma once

#include <QWebEngineUrlRequestInterceptor>

// What a local page may load of other local files: its pictures, styles and fonts, and only
// regular files. No script reads one (XHR, fetch), and no frame, object or worker shows one. A
// local folder opens only as the pane's page (the engine's listing of it).
class RequestFilter final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};
