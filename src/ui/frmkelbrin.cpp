#include "ui/frmkelbrin.h"

#include "platform/gui/html_view.h"
#include "platform/save_file_dialog.h"
#include "ui/twips.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>

namespace {

// Null when no direct child has both the name and the type T; a namesake nested deeper is not
// found.
template <typename T> T* Child(QWidget* window, const QString& name) {
    return window->findChild<T*>(name, Qt::FindDirectChildrenOnly);
}

} // namespace

frmKelbrin::frmKelbrin(const ProgramContext& context, const KelbrinServices& services,
                       QWidget* parent)
    : QWidget(parent), m_context(context), m_ini(context.folder), m_prompter(services.prompter),
      m_http(services.http), m_dialogs(services.dialogs), m_archiver(services.archiver),
      m_folders(services.folders), m_saves(services.saves),
      m_transfer(
          [this](const TransferRun::Figures& figures) {
              ShowTransferProgress(figures.done, figures.total, figures.archive);
          },
          // Gone before the closing message.
          [this] { m_label3->setVisible(false); }),
      // The purged listings leave the index.
      m_purge(context.folder, *context.clock, [this] { m_indexKeeper.CatchUp(); }),
      m_indexKeeper(context.folder, m_ini, [this] { ShowIndexNote(); }) {
    setWindowTitle(QStringLiteral("Dravolin"));
    resize(TwipsToPixelsX(kDesignClientWidth), TwipsToPixelsY(kDesignClientHeight));
    CreateControls();
    const TwipsPlace least = MinimumClientArea();
    setMinimumSize(TwipsToPixelsX(least.width), TwipsToPixelsY(least.height));
    ConnectViewer();
    ConnectBrowsingPanel();
    connect(m_command1, &QPushButton::clicked, this, [this] { Command1Click(); });
}

frmKelbrin::~frmKelbrin() = default;

void frmKelbrin::CreateControls() {
    MakeControls(KelbrinControls(), this);
    m_list2 = Child<QListWidget>(this, QStringLiteral("List2"));
    m_label1 = Child<QLabel>(this, QStringLiteral("Label1"));
    m_label2 = Child<QLabel>(this, QStringLiteral("Label2"));
    m_label3 = Child<QLabel>(this, QStringLiteral("Label3"));
    m_label4 = Child<QLabel>(this, QStringLiteral("Label4"));
    m_label5 = Child<QLabel>(this, QStringLiteral("Label5"));
    m_label6 = Child<QLabel>(this, QStringLiteral("Label6"));
    m_text1 = Child<QLineEdit>(this, QStringLiteral("Text1"));
    m_command1 = Child<QPushButton>(this, QStringLiteral("Command1"));
    m_command12 = Child<QPushButton>(this, QStringLiteral("Command12"));
    m_command14 = Child<QPushButton>(this, QStringLiteral("Command14"));
    m_command18 = Child<QPushButton>(this, QStringLiteral("Command18"));
    m_command19 = Child<QPushButton>(this, QStringLiteral("Command19"));
    for (int i = 0; i < static_cast<int>(m_command13.size()); ++i) {
        m_command13[i] = Child<QPushButton>(this, ControlName("Command13", i));
        m_command20[i] = Child<QPushButton>(this, ControlName("Command20", i));
    }
    for (int i = 0; i < kDayButtonCount; ++i) {
        m_command5[i] = Child<QPushButton>(this, ControlName("Command5", i));
    }
    for (int k = 0; k < kHourButtonCount; ++k) {
        m_command6[k] = Child<QPushButton>(this, ControlName("Command6", k));
    }
    for (int i = 0; i < kBandButtonCount; ++i) {
        m_command15[i] = Child<QPushButton>(this, ControlName("Command15", i));
        m_command15[i]->setCheckable(true);
    }
    for (int i = 0; i < kFavouriteButtonCount; ++i) {
        m_command24[i] = Child<QPushButton>(this, ControlName("Command24", i));
    }
    m_webBrowser1 = Child<HtmlView>(this, QStringLiteral("WebBrowser1"));
    m_webBrowser2 = Child<HtmlView>(this, QStringLiteral("WebBrowser2"));

    // The date and region labels sit on the window's own colour, not the parent's.
    for (QLabel* label : {m_label1, m_label2, m_label3, m_label4, m_label6}) {
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
        label->setPalette(palette);
    }
    // During a harvest the progress label lies over the upper pane.
    m_label3->raise();
    m_resizeRule.lowerPaneBottom = m_webBrowser1->geometry().bottom() + 1;
}

void frmKelbrin::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (windowState() == Qt::WindowNoState) {
        m_memory.NormalResized(size());
    }
    ApplyResizeRule();
}

void frmKelbrin::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The rule does nothing while minimized, so a restore has to run it again even if no new size
    // arrives.
    if (event->type() == QEvent::WindowStateChange) {
        ApplyResizeRule();
    }
}

void frmKelbrin::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    ApplyResizeRuleToNewFrame();
    if (isVisible() && windowState() == Qt::WindowNoState) {
        m_memory.NormalMoved(pos());
    }
}

// Only the panes, the address box and the status line follow the window; the window itself is
// not moved here, so a user's placing of it stands.
void frmKelbrin::ApplyResizeRule() {
    if (isMinimized()) {
        return;
    }
    const QSize outer = frameGeometry().size();
    m_resizeRule.outerSize = outer;
    const int width = PixelsToTwipsX(outer.width());
    const int height = PixelsToTwipsY(outer.height());
    if (width < kMinimumResizeWidth || height < kMinimumResizeHeight) {
        return;
    }
    // Never past the client area, whatever the frame takes of the outer size.
    const int paneWidth =
        std::min(TwipsToPixelsX(width - kPaneWidthMargin), this->width() - m_webBrowser1->x());
    m_resizeRule.lowerPaneBottom =
        std::min(TwipsToPixelsY(FindControlDesign("WebBrowser1")->place.top) +
                     TwipsToPixelsY(height - kLowerPaneHeightMargin),
                 this->height());
    m_webBrowser1->resize(paneWidth, m_webBrowser1->height());
    PlaceLowerPane();
    m_webBrowser2->resize(paneWidth, m_webBrowser2->height());
    const int addressWidth = TwipsToPixelsX(width - kAddressWidthMargin);
    m_text1->resize(addressWidth, m_text1->height());
    m_label5->resize(addressWidth, m_label5->height());
    m_webBrowser1->SetFocus();
}

// The rule counts the frame into the outer size. A normal window is framed by the window manager
// after it was sized, with no resize of its own: the rule is applied again once the frame is
// known, so a start looks as the first resize would make it.
void frmKelbrin::ApplyResizeRuleToNewFrame() {
    if (frameGeometry().size() != m_resizeRule.outerSize) {
        ApplyResizeRule();
    }
}

// Alone, the lower pane takes the upper pane's place too: a hidden upper pane leaves no gap.
void frmKelbrin::PlaceLowerPane() {
    const int top = m_webBrowser2->isHidden()
                        ? m_webBrowser2->y()
                        : TwipsToPixelsY(FindControlDesign("WebBrowser1")->place.top);
    m_webBrowser1->setGeometry(m_webBrowser1->x(), top, m_webBrowser1->width(),
                               std::max(0, m_resizeRule.lowerPaneBottom - top));
}

// Centres the outer size in the area left free by taskbars: 1000 x 700 in 1920 x 1040 at the
// origin gives (460, 170). Without a screen it returns (0, 0).
QPoint frmKelbrin::CentredPosition() const {
    const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (shown == nullptr) {
        return {};
    }
    const QRect available = shown->availableGeometry();
    const QSize outer = frameGeometry().size();
    return available.topLeft() + QPoint((available.width() - outer.width()) / 2,
                                        (available.height() - outer.height()) / 2);
}

void frmKelbrin::ShowInStoredState() {
    QPoint position = m_memory.StoredPosition().value_or(CentredPosition());
    // A position remembered on a screen that is gone would open the window out of reach.
    const QRect placed(position, size());
    const bool reachable =
        std::any_of(QGuiApplication::screens().cbegin(), QGuiApplication::screens().cend(),
                    [&placed](const QScreen* screen) {
                        return screen->availableGeometry().intersected(placed).width() >= 100;
                    });
    if (!reachable) {
        position = CentredPosition();
    }
    m_memory.NormalMoved(position);
    move(position);
    switch (m_memory.StoredState()) {
    case 0:
        show();
        break;
    case 1:
        showMinimized();
        break;
    default:
        showMaximized();
        break;
    }
}

// Minimized is tested first because a window minimized from the maximized state can carry both
// flags; it then counts as 1.
int frmKelbrin::WindowStateNumber() const {
    if (isMinimized()) {
        return 1;
    }
    if (isMaximized()) {
        return 2;
    }
    return 0;
}

// User input is handled too, so click handlers can run nested in here and change the window's
// state before the caller goes on.
void frmKelbrin::Yield() {
    QCoreApplication::processEvents();
}

QDate frmKelbrin::Today() const {
    return m_context.clock->Today();
}
