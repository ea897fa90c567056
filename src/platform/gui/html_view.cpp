#include "platform/gui/html_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <cstdint>
#include <memory>
#include <unistd.h>
#include <variant>

namespace {

// A render process that keeps dying is given up on rather than reloaded for ever.
constexpr int kMaxRenderReloads = 3;
constexpr qint64 kRenderReloadWindowMs = 60 * 1000;

constexpr auto kDefaultHomePage = "about:blank";

// How long a navigation waits for a move within the page asked for before it; the move takes
// milliseconds unless the page is gone.
constexpr int kPageMoveWaitMs = 1000;

// Opening the address shown once more reloads it at the old scroll offset; a listing should land
// on its hour anchor again, as it did the first time.
constexpr auto kScrollToAnchorScript =
    "(function (name) {"
    "  var target = document.getElementById(name) || document.getElementsByName(name)[0];"
    "  if (target) target.scrollIntoView();"
    "})(%1[0]);";

void AppendChromiumFlag(QByteArray& flags, const QByteArray& flag) {
    if (flags.split(' ').contains(flag)) {
        return;
    }
    if (!flags.isEmpty()) {
        flags += ' ';
    }
    flags += flag;
}

// What a local file may load of other local files: its pictures, styles and fonts. No script
// reads one (XHR, fetch), and no frame, object or worker shows one.
class LocalFileGuard final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (!info.requestUrl().isLocalFile()) {
            return;
        }
        switch (info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
        case QWebEngineUrlRequestInfo::ResourceTypeImage:
        case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
        case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
        case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
            return;
        default:
            info.block(true);
        }
    }
};

// One off-the-record profile for every view: nothing is written to the user's home. A page's
// download is refused before anything reaches the disk.
QWebEngineProfile* SharedProfile() {
    static QPointer<QWebEngineProfile> profile;
    if (profile) {
        return profile;
    }
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->setHttpAcceptLanguage(QStringLiteral("ja"));
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });

    // Local pages fetch nothing from the network. Their pictures are local files too, and the
    // engine loads none for a local page without file access: the guard narrows that access
    // to pictures, styles and fonts.
    profile->setUrlRequestInterceptor(new LocalFileGuard(profile));
    QWebEngineSettings* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);

    return profile;
}

bool IsWebUrl(const QUrl& url) {
    return url.scheme() == u"http" || url.scheme() == u"https";
}

// A listing or an imported file is outside content as much as a web page, but it would run with
// the rights of the user's files: no scripts but a web page's. A folder's listing is the engine's
// own page, built by its own script from the escaped file names.
void AllowScriptsFor(QWebEnginePage* page, const QUrl& url) {
    const bool folder = url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, IsWebUrl(url) || folder);
}

// The view's page: no new windows, and a local page cannot move the view anywhere by itself (a
// refresh timer, say); the program, the user's clicks and the history still can.
class GuardedPage final : public QWebEnginePage {
public:
    explicit GuardedPage(QObject* parent) : QWebEnginePage(SharedProfile(), parent) {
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

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (!isMainFrame) {
            return true;
        }
        const bool asked = type == NavigationTypeTyped || type == NavigationTypeBackForward ||
                           type == NavigationTypeReload || type == NavigationTypeLinkClicked;
        if (!asked && this->url().isLocalFile()) {
            return false;
        }
        AllowScriptsFor(this, url);
        return true;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

bool IsLocalPath(const QString& address) {
    return !address.startsWith(u':') && QDir::isAbsolutePath(address);
}

// "/…/html/10820031113.htm#L21" becomes a file URL with fragment "L21"; anything else is read
// as a web address the way an address bar reads it.
QUrl AddressToUrl(const QString& address) {
    if (!IsLocalPath(address)) {
        return QUrl::fromUserInput(address);
    }
    QString path = address;
    QString fragment;
    const qsizetype hash = address.lastIndexOf(u'#');
    if (hash >= 0 && address.indexOf(u'/', hash) < 0) {
        path = address.left(hash);
        fragment = address.mid(hash + 1);
    }
    QUrl url = QUrl::fromLocalFile(path);
    if (!fragment.isEmpty()) {
        url.setFragment(fragment);
    }
    return url;
}

// Chromium moves within the document, without a load, when only a new fragment is asked for.
bool IsSameDocument(const QUrl& from, const QUrl& to) {
    return to.hasFragment() && from != to &&
           from.adjusted(QUrl::RemoveFragment) == to.adjusted(QUrl::RemoveFragment);
}

// A one-element JSON array holding the text: a script literal whatever the text holds.
QString QuotedForScript(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
}

// What a local file looked like when it was asked for: a harvest that writes it anew changes it.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const QUrl& url) {
    const QFileInfo info(url.toLocalFile());
    if (!info.exists()) {
        return {};
    }
    return {true, info.size(), info.lastModified()};
}

// Where the view is with the address last asked for. The engine reports a new address, the start
// and the end of a load in an order that depends on the kind of move, so each request is
// followed from being asked to being settled.
struct Settled {};
struct Asked {
    QUrl target;
    bool reported = false;       // the engine shows the target as its address already
    bool withinDocument = false; // may end without any load: a move to an anchor
    QString anchorAfterLoad;     // scrolled to once the reload of the address shown ends
    bool byPage = false;         // a move the page makes, which nothing must overtake
};
struct Loading {
    QUrl target;
    bool reported = true;
    QString anchorAfterLoad;
};
// A reload asked for: only a load that starts from now on answers it.
struct Reloading {
    QUrl target;
    QString anchorAfterLoad;
};
using LoadState = std::variant<Settled, Asked, Loading, Reloading>;

} // namespace

void PrepareHtmlViewEnvironment() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The view's scene graph would otherwise keep compiled shaders in the user's cache folder.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    // Chromium refuses to start its sandbox as root.
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        AppendChromiumFlag(flags, QByteArrayLiteral("--disable-gpu"));
    }
    // The engine's own pages (an address that cannot be reached, say) read Japanese, whatever the
    // session's locale.
    if (!flags.contains("--lang=")) {
        AppendChromiumFlag(flags, QByteArrayLiteral("--lang=ja"));
    }
    if (!flags.isEmpty()) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

struct HtmlView::Impl {
    QWebEngineView* view = nullptr;
    QString homePage = QString::fromLatin1(kDefaultHomePage);
    LoadState load;
    // Asked for while a move within the document was under way, which would undo a navigation
    // begun beside it: opened once the move is made.
    std::optional<QString> deferred;
    std::uint64_t deferrals = 0;
    // The local document shown and its file as it was when asked for.
    QUrl stampedDocument;
    FileStamp stamp;

    int renderReloads = 0;
    QElapsedTimer renderReloadWindow;

    bool IsSettled() const { return std::holds_alternative<Settled>(load); }
    bool Idle() const { return IsSettled() && !deferred; }
    bool MoveInFlight() const {
        const auto* asked = std::get_if<Asked>(&load);
        return asked != nullptr && asked->byPage && !asked->reported;
    }

    // The address the view is on its way to, until the engine reports it.
    std::optional<QUrl> Unreported() const {
        if (deferred) {
            return AddressToUrl(*deferred);
        }
        if (const auto* asked = std::get_if<Asked>(&load); asked && !asked->reported) {
            return asked->target;
        }
        if (const auto* loading = std::get_if<Loading>(&load); loading && !loading->reported) {
            return loading->target;
        }
        return std::nullopt;
    }

    void Ask(const QUrl& url, bool withinDocument, QString anchorAfterLoad = {}) {
        deferred.reset();
        Asked asked;
        asked.target = url;
        asked.withinDocument = withinDocument;
        asked.anchorAfterLoad = std::move(anchorAfterLoad);
        load = std::move(asked);
    }

    std::optional<QString> TakeDeferred() {
        std::optional<QString> next = std::move(deferred);
        deferred.reset();
        return next;
    }

    // True when the request ends here, without a load.
    bool OnUrlChanged(const QUrl& url) {
        if (auto* asked = std::get_if<Asked>(&load); asked && !asked->reported) {
            if (url != asked->target) {
                return false;
            }
            asked->reported = true;
            if (asked->withinDocument) {
                load = Settled{};
                return true;
            }
        } else if (auto* loading = std::get_if<Loading>(&load); loading && url == loading->target) {
            loading->reported = true;
        }
        return false;
    }

    void OnLoadStarted() {
        if (const auto* asked = std::get_if<Asked>(&load)) {
            load = Loading{asked->target, asked->reported, asked->anchorAfterLoad};
        } else if (const auto* reloading = std::get_if<Reloading>(&load)) {
            load = Loading{reloading->target, true, reloading->anchorAfterLoad};
        } else if (IsSettled()) {
            // The page moved by itself (a link): nothing is waiting to be reported.
            load = Loading{};
        }
    }

    // The anchor to scroll to when the load that ended answers the request; nothing when it
    // belongs to an earlier one.
    std::optional<QString> OnLoadFinished() {
        if (IsSettled() || std::holds_alternative<Reloading>(load)) {
            return std::nullopt;
        }
        QString anchor;
        if (const auto* asked = std::get_if<Asked>(&load)) {
            // Asking again for the document that is loading may start no load of its own: the
            // load under way then answers for it too.
            if (view->url().adjusted(QUrl::RemoveFragment) !=
                asked->target.adjusted(QUrl::RemoveFragment)) {
                return std::nullopt;
            }
            anchor = asked->anchorAfterLoad;
        } else {
            anchor = std::get<Loading>(load).anchorAfterLoad;
        }
        load = Settled{};
        return anchor;
    }

    // Earlier notices may still come after this; the reload's start tells them apart.
    void Reload(const QString& anchorAfterLoad) {
        deferred.reset();
        load = Reloading{view->url(), anchorAfterLoad};
        // From the event loop, not from inside the engine's own notification.
        QTimer::singleShot(0, view, &QWebEngineView::reload);
    }

    // One step through the history; nothing when there is none that way.
    void Step(bool forward) {
        QWebEngineHistory* history = view->history();
        if (forward ? !history->canGoForward() : !history->canGoBack()) {
            return;
        }
        const QWebEngineHistoryItem item = forward ? history->forwardItem() : history->backItem();
        Ask(item.url(), true);
        history->goToItem(item);
    }

    // A move within the document shown, made by the page itself: the engine then finishes it
    // before any navigation asked for after it, which a move asked of the engine would undo.
    void MoveToAnchor(const QUrl& url) {
        Ask(url, true);
        std::get<Asked>(load).byPage = true;
        view->page()->runJavaScript(
            QStringLiteral("location.hash = %1[0];").arg(QuotedForScript(url.fragment())),
            QWebEngineScript::ApplicationWorld);
    }

    void ScrollToAnchor(const QString& name) {
        view->page()->runJavaScript(
            QString::fromLatin1(kScrollToAnchorScript).arg(QuotedForScript(name)),
            QWebEngineScript::ApplicationWorld);
    }
};

HtmlView::HtmlView(QWidget* parent) : QWidget(parent), m_impl(std::make_unique<Impl>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_impl->view = new QWebEngineView(this);
    m_impl->view->setPage(new GuardedPage(m_impl->view));
    layout->addWidget(m_impl->view);
    setFocusProxy(m_impl->view);

    QWebEnginePage* page = m_impl->view->page();
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (m_impl->OnUrlChanged(url)) {
            Finish(true);
        }
    });
    connect(page, &QWebEnginePage::loadStarted, this, [this] { m_impl->OnLoadStarted(); });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        const std::optional<QString> anchor = m_impl->OnLoadFinished();
        if (!anchor) {
            return;
        }
        if (ok && !anchor->isEmpty()) {
            m_impl->ScrollToAnchor(*anchor);
        }
        Finish(ok);
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status == QWebEnginePage::NormalTerminationStatus) {
                    return;
                }
                if (!m_impl->renderReloadWindow.isValid() ||
                    m_impl->renderReloadWindow.hasExpired(kRenderReloadWindowMs)) {
                    m_impl->renderReloadWindow.start();
                    m_impl->renderReloads = 0;
                }
                if (m_impl->renderReloads >= kMaxRenderReloads) {
                    return;
                }
                ++m_impl->renderReloads;
                // Reload from the event loop, not from inside the engine's own notification.
                QTimer::singleShot(0, m_impl->view, &QWebEngineView::reload);
            });
}

HtmlView::~HtmlView() = default;

// A request has settled: what was asked for meanwhile goes next, else waiters hear of it. The
// next one starts from the event loop: begun inside the engine's notice of the move, the engine
// drops it.
void HtmlView::Finish(bool ok) {
    if (m_impl->deferred) {
        QTimer::singleShot(0, this, [this] {
            if (const std::optional<QString> next = m_impl->TakeDeferred()) {
                Navigate(*next);
            }
        });
        return;
    }
    Q_EMIT LoadFinished(ok);
}

void HtmlView::Navigate(const QString& address) {
    if (address.isEmpty()) {
        return;
    }
    const QUrl url = AddressToUrl(address);
    if (!url.isValid()) {
        return;
    }
    const QUrl shown = m_impl->view->url();
    // A navigation begun now would be undone when the move under way is made; a move within
    // the document still loading would act on the one before it.
    if (m_impl->deferred || m_impl->MoveInFlight() ||
        (!m_impl->IsSettled() && url.isLocalFile() && IsSameDocument(shown, url))) {
        m_impl->deferred = address;
        const std::uint64_t deferral = ++m_impl->deferrals;
        QTimer::singleShot(kPageMoveWaitMs, this, [this, deferral] {
            if (deferral != m_impl->deferrals || !m_impl->deferred) {
                return;
            }
            // The move never came (a page gone); waiting any longer helps nobody.
            m_impl->load = Settled{};
            Finish(true);
        });
        return;
    }
    const QUrl document = url.adjusted(QUrl::RemoveFragment);
    const bool sameDocument = IsSameDocument(shown, url);
    const bool shownAgain = url == shown;
    const FileStamp stamp = url.isLocalFile() ? StampOf(url) : FileStamp{};
    // The local file shown, settled: at most a move to the anchor, unless the file changed.
    if (url.isLocalFile() && m_impl->IsSettled() && (sameDocument || shownAgain)) {
        const bool unchanged = m_impl->stampedDocument == document && m_impl->stamp == stamp;
        if (sameDocument && unchanged) {
            m_impl->MoveToAnchor(url);
            return;
        }
        if (sameDocument) {
            // Written anew since it was shown: loaded again where it stands, then the move.
            m_impl->stamp = stamp;
            m_impl->Reload(QString());
            m_impl->deferred = address;
            return;
        }
        if (unchanged) {
            if (url.hasFragment()) {
                m_impl->ScrollToAnchor(url.fragment());
            }
            // Unless another request has come in the meantime.
            QTimer::singleShot(0, this, [this] {
                if (m_impl->Idle()) {
                    Q_EMIT LoadFinished(true);
                }
            });
            return;
        }
    }
    m_impl->stampedDocument = url.isLocalFile() ? document : QUrl();
    m_impl->stamp = stamp;
    AllowScriptsFor(m_impl->view->page(), url);
    m_impl->view->setUrl(url);
    // After setUrl: the engine announces a new address from inside it already.
    if (sameDocument && m_impl->view->url() == url) {
        m_impl->load = Settled{};
        QTimer::singleShot(0, this, [this] {
            if (m_impl->Idle()) {
                Q_EMIT LoadFinished(true);
            }
        });
        return;
    }
    m_impl->Ask(url, sameDocument, shownAgain && url.hasFragment() ? url.fragment() : QString());
}

void HtmlView::Navigate2(const QString& address) {
    Navigate(address);
}

void HtmlView::GoBack() {
    m_impl->Step(false);
}

void HtmlView::GoForward() {
    m_impl->Step(true);
}

void HtmlView::GoHome() {
    Navigate(m_impl->homePage);
}

void HtmlView::Refresh2() {
    const QUrl shown = m_impl->view->url();
    m_impl->stamp = shown.isLocalFile() ? StampOf(shown) : FileStamp{};
    m_impl->Reload(QString());
}

void HtmlView::SetHomePage(const QString& address) {
    m_impl->homePage = address.isEmpty() ? QString::fromLatin1(kDefaultHomePage) : address;
}

QString HtmlView::LocationURL() const {
    if (const std::optional<QUrl> target = m_impl->Unreported()) {
        return target->toString();
    }
    return m_impl->view->url().toString();
}

QString HtmlView::LocationName() const {
    return m_impl->view->title();
}

void HtmlView::SetFocus() {
    m_impl->view->setFocus(Qt::OtherFocusReason);
}

bool HtmlView::IsIdle() const {
    return m_impl->Idle();
}

bool HtmlView::WaitForLoad(int timeoutMs) {
    if (m_impl->Idle()) {
        return true;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &HtmlView::LoadFinished, &loop, [this, &loop] {
        if (m_impl->Idle()) {
            loop.quit();
        }
    });
    timer.start(timeoutMs);
    loop.exec();
    return m_impl->Idle();
}

QVariant HtmlView::Evaluate(const QString& script, int timeoutMs) {
    // The page's own scripts live in another world and cannot shadow anything used here.
    auto answer = std::make_shared<std::optional<QVariant>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    m_impl->view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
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

std::optional<double> HtmlView::ScrollY(int timeoutMs) {
    const QVariant value = Evaluate(QStringLiteral("window.scrollY"), timeoutMs);
    bool ok = false;
    const double y = value.toDouble(&ok);
    return value.isValid() && ok ? std::optional<double>(y) : std::nullopt;
}
