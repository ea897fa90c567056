#include "platform/gui/html_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>
#include <unistd.h>

namespace {

// A render process that keeps dying is given up on rather than reloaded for ever.
constexpr int kMaxRenderReloads = 3;
constexpr qint64 kRenderReloadWindowMs = 60 * 1000;

constexpr auto kDefaultHomePage = "about:blank";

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

// One off-the-record profile for every view: nothing is written to the user's home.
QWebEngineProfile* SharedProfile() {
    static QPointer<QWebEngineProfile> profile;
    if (profile) {
        return profile;
    }
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);

    QWebEngineSettings* settings = profile->settings();
    // Listing files show their pictures from the sibling folder "../image/".
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

    return profile;
}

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
    if (!flags.isEmpty()) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

struct HtmlView::Impl {
    QWebEngineView* view = nullptr;
    QString homePage = QString::fromLatin1(kDefaultHomePage);

    // The address asked for, until the page reports it: history steps show their new address
    // only later, and a failing load passes through the previous address on its way.
    QUrl pending;
    // A load began since the last request.
    bool loadStarted = false;
    bool loadDone = true;
    // The request may end without any load: a move within the document.
    bool settlesOnUrlChange = false;
    // The address last asked for, kept after the engine has taken it.
    QUrl requested;
    // The fragment to scroll to once the reload of the address shown has finished.
    QString anchorAfterLoad;

    int renderReloads = 0;
    QElapsedTimer renderReloadWindow;

    void Request(const QUrl& url, bool mayStayInDocument) {
        pending = url;
        requested = url;
        loadStarted = false;
        loadDone = false;
        settlesOnUrlChange = mayStayInDocument;
        anchorAfterLoad.clear();
    }

    void ScrollToAnchor(const QString& name) {
        const QByteArray quoted = QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact);
        view->page()->runJavaScript(
            QString::fromLatin1(kScrollToAnchorScript).arg(QString::fromUtf8(quoted)),
            QWebEngineScript::ApplicationWorld);
    }
};

HtmlView::HtmlView(QWidget* parent) : QWidget(parent), m_impl(std::make_unique<Impl>()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_impl->view = new QWebEngineView(SharedProfile(), this);
    layout->addWidget(m_impl->view);
    setFocusProxy(m_impl->view);

    QWebEnginePage* page = m_impl->view->page();
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (m_impl->pending.isEmpty() || url != m_impl->pending) {
            return;
        }
        m_impl->pending.clear();
        if (m_impl->settlesOnUrlChange && !m_impl->loadStarted && !m_impl->loadDone) {
            m_impl->loadDone = true;
            Q_EMIT LoadFinished(true);
        }
    });
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        m_impl->loadStarted = true;
        m_impl->loadDone = false;
    });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // Asking again for the document that is loading may start no load of its own: the
        // load under way then answers for it too.
        const bool forRequested = m_impl->view->url().adjusted(QUrl::RemoveFragment) ==
                                  m_impl->requested.adjusted(QUrl::RemoveFragment);
        if (!m_impl->loadStarted && !forRequested) {
            // The end of a load that an earlier request started.
            return;
        }
        m_impl->pending.clear();
        m_impl->loadStarted = false;
        m_impl->loadDone = true;
        if (ok && !m_impl->anchorAfterLoad.isEmpty()) {
            m_impl->ScrollToAnchor(m_impl->anchorAfterLoad);
        }
        m_impl->anchorAfterLoad.clear();
        Q_EMIT LoadFinished(ok);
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

void HtmlView::Navigate(const QString& address) {
    if (address.isEmpty()) {
        return;
    }
    const QUrl url = AddressToUrl(address);
    if (!url.isValid()) {
        return;
    }
    const QUrl shown = m_impl->view->url();
    const bool sameDocument = IsSameDocument(shown, url);
    m_impl->view->setUrl(url);
    // After setUrl: the engine announces a new address from inside it already.
    m_impl->Request(url, sameDocument);
    if (url == shown && url.hasFragment()) {
        m_impl->anchorAfterLoad = url.fragment();
    }
    if (sameDocument && m_impl->view->url() == url) {
        m_impl->pending.clear();
        m_impl->loadDone = true;
        QTimer::singleShot(0, this, [this] { Q_EMIT LoadFinished(true); });
    }
}

void HtmlView::Navigate2(const QString& address) {
    Navigate(address);
}

void HtmlView::GoBack() {
    QWebEngineHistory* history = m_impl->view->history();
    if (!history->canGoBack()) {
        return;
    }
    const QUrl target = history->backItem().url();
    m_impl->Request(target, true);
    m_impl->view->back();
}

void HtmlView::GoForward() {
    QWebEngineHistory* history = m_impl->view->history();
    if (!history->canGoForward()) {
        return;
    }
    const QUrl target = history->forwardItem().url();
    m_impl->Request(target, true);
    m_impl->view->forward();
}

void HtmlView::GoHome() {
    Navigate(m_impl->homePage);
}

void HtmlView::Refresh2() {
    m_impl->loadStarted = false;
    m_impl->loadDone = false;
    m_impl->settlesOnUrlChange = false;
    m_impl->anchorAfterLoad.clear();
    m_impl->view->reload();
}

void HtmlView::SetHomePage(const QString& address) {
    m_impl->homePage = address.isEmpty() ? QString::fromLatin1(kDefaultHomePage) : address;
}

QString HtmlView::LocationURL() const {
    if (!m_impl->pending.isEmpty()) {
        return m_impl->pending.toString();
    }
    return m_impl->view->url().toString();
}

QString HtmlView::LocationName() const {
    return m_impl->view->title();
}

void HtmlView::SetFocus() {
    m_impl->view->setFocus(Qt::OtherFocusReason);
}

bool HtmlView::WaitForLoad(int timeoutMs) {
    if (m_impl->loadDone) {
        return true;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &HtmlView::LoadFinished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    return m_impl->loadDone;
}

std::optional<double> HtmlView::ScrollY(int timeoutMs) {
    // The page's own scripts live in another world and cannot shadow window.scrollY here.
    auto answer = std::make_shared<std::optional<double>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    m_impl->view->page()->runJavaScript(QStringLiteral("window.scrollY"),
                                        QWebEngineScript::ApplicationWorld,
                                        [answer, waiting](const QVariant& value) {
                                            bool ok = false;
                                            const double y = value.toDouble(&ok);
                                            if (value.isValid() && ok) {
                                                *answer = y;
                                            }
                                            if (waiting) {
                                                waiting->quit();
                                            }
                                        });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!answer->has_value()) {
        loop.exec();
    }
    return *answer;
}
