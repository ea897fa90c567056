#pragma once

#include <QWebEngineUrlRequestInterceptor>

// What a local page may load of other local files: pictures of the store's image folder and
// nothing else (no stylesheet, font, frame, object, worker, script or page of the handler). A
// folder of the store opens only as the pane's page (the engine's listing of it); no other local
// folder or file reaches the engine.
class RequestFilter final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};
