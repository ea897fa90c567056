#include "platform/gui/html_view.h"

#include "platform/gui/guarded_page.h"
#include "platform/gui/local_files.h"
#include "platform/gui/pane_web_view.h"
#include "platform/gui/web_profile.h"
#include "view/html_navigator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QQuickWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineScript>
#include <optional>
#include <utility>

namespace {

constexpr auto kDefaultHomePage = "about:blank";

// No name: the top of the page.
constexpr auto kScrollToAnchorScript =
    "(function (name) {"
    "  if (!name) { window.scrollTo(0, 0); return; }"
    "  var target = document.getElementById(name) || document.getElementsByName(name)[0];"
    "  if (target) target.scrollIntoView();"
    "})(%1[0]);";

bool IsLocalPath(const QString& address) {
    return !address.startsWith(u':') && QDir::isAbsolutePath(address);
}

// "/…/html/10820031113.htm#L21" becomes a file URL with fragment "L21"; anything else is read
// as a web address the way an address bar reads it.
QUrl AddressToUrl(const QString& address) {
    if (!IsLocalPath(address)) {
        // Our own scheme, as a favourite may hold it, is the local file it stands for.
        return AddressOfEngineUrl(QUrl::fromUserInput(address));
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

LocalFileStamp StampOf(const QUrl& address) {
    return address.isLocalFile() ? StampOfLocalFile(address.toLocalFile()) : LocalFileStamp{};
}

// A one-element JSON array holding the text: a script literal whatever the text holds.
QString QuotedForScript(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
}

} // namespace

void PrepareHtmlViewEnvironment() {
    PrepareWebEngine();
}

void SetHtmlViewMissingPageContext(std::function<MissingPageContext()> context) {
    SetMissingPageContext(std::move(context));
}

void SetHtmlViewStore(const QString& programFolder, std::function<bool(const QString&)> isOwnPage) {
    SetLocalStore({programFolder, std::move(isOwnPage)});
}

struct HtmlView::Impl {
    PaneWebView* view = nullptr;
    GuardedPage* page = nullptr;
    HtmlNavigator navigator;
    QString homePage = QString::fromLatin1(kDefaultHomePage);
    QElapsedTimer clock;
    QPointer<HtmlView> leader;
    // A load waiting for the leader's to settle, and the request it answers.
    std::optional<std::pair<QUrl, std::uint64_t>> held;
};

// The widget only feeds the engine's notices to the navigator and carries out its commands. What
// answers an engine notice runs from the event loop: begun inside the notice, the engine drops it.
HtmlView::HtmlView(QWidget* parent) : QWidget(parent), m_impl(std::make_unique<Impl>()) {
    m_impl->clock.start();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_impl->view = new PaneWebView(this);
    m_impl->page = new GuardedPage(SharedProfile(), m_impl->view);
    m_impl->view->setPage(m_impl->page);
    layout->addWidget(m_impl->view);
    setFocusProxy(m_impl->view);
    // The engine's own view widget comes only once its page starts, which may be after the main
    // window is on the screen. A window that gains such a widget late is made anew by Qt, and the
    // window manager takes the new one for a fresh window: a maximized first window came up
    // normal after a start-up box. A hidden widget of the same kind from the start has the window
    // made right the first time.
    (new QQuickWidget(this))->hide();

    const auto later = [this](NavigatorCommands commands) {
        if (commands.empty()) {
            return;
        }
        const std::uint64_t request = m_impl->navigator.Request();
        QTimer::singleShot(
            0, this, [this, commands = std::move(commands), request] { Carry(commands, request); });
    };
    GuardedPage* page = m_impl->page;
    connect(page, &QWebEnginePage::urlChanged, this, [this, later](const QUrl& url) {
        later(m_impl->navigator.UrlChanged(AddressOfEngineUrl(url)));
    });
    connect(page, &QWebEnginePage::loadStarted, this,
            [this, later] { later(m_impl->navigator.LoadStarted()); });
    connect(page, &QWebEnginePage::loadFinished, this,
            [this, later](bool ok) { later(m_impl->navigator.LoadFinished(ok)); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, later](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                later(m_impl->navigator.RenderProcessEnded(
                    status != QWebEnginePage::NormalTerminationStatus, m_impl->clock.elapsed()));
            });
    connect(page, &GuardedPage::AddressAsked, this, [this](const QUrl& address) {
        QTimer::singleShot(0, this, [this, address] {
            CarryNow(m_impl->navigator.Ask(address, StampOf(address)));
        });
    });
}

HtmlView::~HtmlView() = default;

// Commands of the request just asked for: taken before the request number they belong to.
void HtmlView::CarryNow(const NavigatorCommands& commands) {
    Carry(commands, m_impl->navigator.Request());
}

void HtmlView::Carry(const NavigatorCommands& commands, std::uint64_t request) {
    for (const NavigatorCommand& command : commands) {
        using Kind = NavigatorCommand::Kind;
        if (command.kind == Kind::Settled) {
            // Heard of from the event loop, as a load's end is; unless another request came.
            const bool ok = command.ok;
            QTimer::singleShot(0, this, [this, ok] {
                if (m_impl->navigator.Idle()) {
                    Q_EMIT LoadFinished(ok);
                }
            });
            continue;
        }
        if (command.kind == Kind::StartWait) {
            const std::uint64_t token = command.token;
            QTimer::singleShot(command.waitMs, this,
                               [this, token] { CarryNow(m_impl->navigator.WaitEnded(token)); });
            continue;
        }
        if (request != m_impl->navigator.Request()) {
            continue;
        }
        switch (command.kind) {
        case Kind::Load:
            Load(command.url, request);
            break;
        case Kind::Reload:
            m_impl->view->reload();
            break;
        case Kind::GoBack:
            m_impl->view->history()->back();
            break;
        case Kind::GoForward:
            m_impl->view->history()->forward();
            break;
        case Kind::MoveInPage:
            // Made by the page itself: the engine then finishes it before any navigation asked
            // for after it, which a move asked of the engine would undo.
            m_impl->page->runJavaScript(QStringLiteral("location.hash = %1[0];")
                                            .arg(QuotedForScript(command.url.fragment())),
                                        QWebEngineScript::ApplicationWorld);
            break;
        case Kind::ScrollToAnchor:
            m_impl->page->runJavaScript(
                QString::fromLatin1(kScrollToAnchorScript).arg(QuotedForScript(command.anchor)),
                QWebEngineScript::ApplicationWorld);
            break;
        case Kind::StartWait:
        case Kind::Settled:
            break;
        }
    }
}

void HtmlView::Load(const QUrl& address, std::uint64_t request) {
    m_impl->held.reset();
    if (m_impl->leader && !m_impl->leader->IsIdle()) {
        m_impl->held.emplace(address, request);
        QTimer::singleShot(kFollowWaitMs, this, [this, request] {
            if (m_impl->held && m_impl->held->second == request) {
                LoadHeld();
            }
        });
        return;
    }
    LoadNow(address);
}

void HtmlView::LoadNow(const QUrl& address) {
    const QUrl engineUrl = EngineUrlFor(address);
    m_impl->page->AllowScriptsFor(engineUrl);
    m_impl->view->setUrl(engineUrl);
}

// Unless another request came meanwhile.
void HtmlView::LoadHeld() {
    if (!m_impl->held) {
        return;
    }
    const auto [address, request] = *m_impl->held;
    m_impl->held.reset();
    if (request != m_impl->navigator.Request()) {
        return;
    }
    LoadNow(address);
}

void HtmlView::FollowLoadsOf(HtmlView* leader) {
    m_impl->leader = leader;
    connect(leader, &HtmlView::LoadFinished, this, [this] { LoadHeld(); });
}

void HtmlView::Navigate(const QString& address) {
    if (address.isEmpty()) {
        return;
    }
    const QUrl url = AddressToUrl(address);
    CarryNow(m_impl->navigator.Ask(url, StampOf(url)));
}

void HtmlView::Navigate2(const QString& address) {
    Navigate(address);
}

void HtmlView::GoBack() {
    QWebEngineHistory* history = m_impl->view->history();
    if (history->canGoBack()) {
        CarryNow(
            m_impl->navigator.AskHistory(AddressOfEngineUrl(history->backItem().url()), false));
    }
}

void HtmlView::GoForward() {
    QWebEngineHistory* history = m_impl->view->history();
    if (history->canGoForward()) {
        CarryNow(
            m_impl->navigator.AskHistory(AddressOfEngineUrl(history->forwardItem().url()), true));
    }
}

void HtmlView::GoHome() {
    Navigate(m_impl->homePage);
}

void HtmlView::Refresh2() {
    const QUrl shown = m_impl->navigator.Location();
    CarryNow(m_impl->navigator.AskReload(StampOf(shown)));
}

void HtmlView::SetHomePage(const QString& address) {
    m_impl->homePage = address.isEmpty() ? QString::fromLatin1(kDefaultHomePage) : address;
}

QString HtmlView::LocationURL() const {
    return m_impl->navigator.Location().toString();
}

QString HtmlView::LocationName() const {
    return m_impl->view->title();
}

void HtmlView::SetFocus() {
    m_impl->view->setFocus(Qt::OtherFocusReason);
}

void HtmlView::SetLinkHandler(std::function<bool(const QUrl&)> handler) {
    m_impl->page->linkHandler = std::move(handler);
}

bool HtmlView::IsIdle() const {
    return m_impl->navigator.Idle();
}
