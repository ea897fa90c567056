#include "platform/gui/guarded_page.h"

#include "platform/gui/local_files.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

namespace {

bool IsWebUrl(const QUrl& url) {
    return url.scheme() == u"http" || url.scheme() == u"https";
}

} // namespace

GuardedPage::GuardedPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
}

// A listing or an imported file is outside content as much as a web page, but it would run with
// the rights of the user's files: no scripts but a web page's. A folder's listing is the engine's
// own page, built by its own script from the escaped file names.
void GuardedPage::AllowScriptsFor(const QUrl& engineUrl) {
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled,
                             IsWebUrl(engineUrl) || engineUrl.isLocalFile());
}

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (!isMainFrame) {
        return true;
    }
    if (type == NavigationTypeLinkClicked && linkHandler && linkHandler(AddressOfEngineUrl(url))) {
        return false;
    }
    const bool asked = type == NavigationTypeTyped || type == NavigationTypeBackForward ||
                       type == NavigationTypeReload || type == NavigationTypeLinkClicked;
    const QUrl shown = this->url();
    if (!asked && (shown.isLocalFile() || IsLocalFilesUrl(shown))) {
        return false;
    }
    // Only a folder is given to the engine as a file: a file goes through the pane's own way.
    // The engine does not take a local page of ours to the web either (a programme's page at
    // the service, offered on the page of a missing one): the pane opens it as it is asked to.
    const bool fromOurs = IsLocalFilesUrl(shown) && IsWebUrl(url);
    if ((url.isLocalFile() && EngineUrlFor(url) != url) || fromOurs) {
        if (asked) {
            Q_EMIT AddressAsked(url);
        }
        return false;
    }
    AllowScriptsFor(url);
    return true;
}
