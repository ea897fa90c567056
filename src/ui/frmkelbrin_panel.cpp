#include "core/settings_table.h"
#include "core/text.h"
#include "platform/gui/html_view.h"
#include "platform/message_prompter.h"
#include "ui/address_box.h"
#include "ui/dialog_runner.h"
#include "ui/frmkelbrin.h"
#include "ui/frmkillhtmlfile.h"
#include "ui/frmselect.h"
#include "ui/frmset.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace {

// Register mode is held in Command19's caption.
const QString kNormalModeCaption = QStringLiteral("変更");
const QString kRegisterModeCaption = QStringLiteral("終了");

constexpr QChar kEnter(13);

// What the address box opens by itself: text that looks like a web address.
bool LooksLikeWebAddress(const QString& text) {
    return text.contains(QLatin1String("WWW")) || text.contains(QLatin1String("www"));
}

} // namespace

// The browsing panel, and the buttons of the dialogs and of export and import beside it.
void frmKelbrin::ConnectBrowsingPanel() {
    connect(m_command12, &QPushButton::clicked, this, [this] { Command12Click(); });
    connect(m_command18, &QPushButton::clicked, this, [this] { Command18Click(); });
    connect(findChild<QPushButton*>(QStringLiteral("Command3")), &QPushButton::clicked, this,
            [this] { Command3Click(); });
    connect(findChild<QPushButton*>(QStringLiteral("Command7")), &QPushButton::clicked, this,
            [this] { Command7Click(); });
    connect(findChild<QPushButton*>(QStringLiteral("Command8")), &QPushButton::clicked, this,
            [this] { Command8Click(); });
    for (int i = 0; i < static_cast<int>(m_command13.size()); ++i) {
        connect(m_command13[i], &QPushButton::clicked, this, [this, i] { Command13Click(i); });
        connect(m_command20[i], &QPushButton::clicked, this, [this, i] { Command20Click(i); });
    }
    connect(m_command19, &QPushButton::clicked, this, [this] { Command19Click(); });
    for (int i = 0; i < kFavouriteButtonCount; ++i) {
        connect(m_command24[i], &QPushButton::clicked, this, [this, i] { Command24Click(i); });
    }
    connect(m_text1, &QLineEdit::returnPressed, this, [this] { Text1Enter(); });
    m_text1->installEventFilter(this);
    qApp->installEventFilter(this);
    m_webBrowser1->SetLinkHandler([this](const QUrl& url) { return TakeOverResultsLink(url); });
    ConnectKeys();
}

// Each key clicks its control, so a locked control ignores its key as it ignores the mouse.
void frmKelbrin::ConnectKeys() {
    for (const WindowKeyRow& row : kWindowKeys) {
        auto* shortcut = new QShortcut(QKeySequence(row.keys), this);
        // Also while the focus is in a pane or the address box.
        shortcut->setContext(Qt::WindowShortcut);
        const WindowKey action = row.action;
        connect(shortcut, &QShortcut::activated, this, [this, action] { KeyAction(action); });
    }
}

void frmKelbrin::KeyAction(WindowKey action) {
    switch (action) {
    case WindowKey::Back:
        m_command13[0]->click();
        break;
    case WindowKey::Forward:
        m_command13[1]->click();
        break;
    case WindowKey::Refresh:
        m_command20[1]->click();
        break;
    case WindowKey::PreviousDay:
        StepDay(-1);
        break;
    case WindowKey::NextDay:
        StepDay(1);
        break;
    case WindowKey::PreviousHour:
        StepHour(-1);
        break;
    case WindowKey::NextHour:
        StepHour(1);
        break;
    case WindowKey::Find:
        m_text1->setFocus(Qt::ShortcutFocusReason);
        m_text1->selectAll();
        break;
    case WindowKey::NewHits:
        ShowNewHits();
        break;
    }
}

bool frmKelbrin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text1 && event->type() == QEvent::FocusOut) {
        // Another application or a menu taking the focus is no leaving of the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            Text1LostFocus();
        }
    } else if (event->type() == QEvent::KeyPress) {
        // Once per key, at its first delivery: a key the control leaves goes on to its parents.
        // Only pointers are compared: the receiver may be an engine object on its way out.
        QWidget* focused = QApplication::focusWidget();
        const bool first = focused != nullptr ? watched == focused : watched == this;
        // Enter in the address box is its own (Text1Enter).
        if (first && focused != m_text1 &&
            (focused == nullptr || focused == this || isAncestorOf(focused))) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            if (!text.isEmpty()) {
                FormKeyPress(text.front());
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The key goes on to the control unchanged.
void frmKelbrin::FormKeyPress(QChar key) {
    if (key == kEnter) {
        Text1LostFocus();
    }
}

void frmKelbrin::Text1LostFocus() {
    const QString text = m_text1->text();
    if (LooksLikeWebAddress(text)) {
        m_webBrowser1->Navigate(text);
    }
}

void frmKelbrin::Text1Enter() {
    const QString text = m_text1->text();
    if (IsAddress(text)) {
        m_webBrowser1->Navigate(text.trimmed());
    } else {
        AddressBoxOtherText(text);
    }
}

// Words, not an address: they are searched for in the region in view. The cursor stays in the
// box, so the words can be changed and searched again.
void frmKelbrin::AddressBoxOtherText(const QString& text) {
    if (!text.trimmed().isEmpty()) {
        Search(text, m_state.RegionNo, false);
    }
}

void frmKelbrin::Command13Click(int index) {
    // 移動 with words in the box searches for them.
    const QString typed = m_text1->text();
    if (index == 3 && !typed.trimmed().isEmpty() && !IsAddress(typed)) {
        SearchFromAddressBox();
        return;
    }
    switch (index) {
    case 0:
        m_webBrowser1->GoBack();
        break;
    case 1:
        m_webBrowser1->GoForward();
        break;
    case 2:
        m_webBrowser1->Navigate2(ListingFolderAddress());
        break;
    default:
        m_webBrowser1->Navigate2(m_text1->text());
        break;
    }
    m_webBrowser1->SetFocus();
    m_label4->setText(QString());
    m_label6->setText(QString());
    SyncAddressAndPanes();
}

void frmKelbrin::Command20Click(int index) {
    switch (index) {
    case 0: {
        // Read at each click, so an edit of the settings file counts at once.
        const QString home = ReadSettingText(m_ini, Setting::UrlHome);
        m_webBrowser1->SetHomePage(home.isEmpty() ? ListingFolderAddress() : home);
        m_webBrowser1->GoHome();
        break;
    }
    case 1:
        m_webBrowser1->Refresh2();
        break;
    default: {
        // Read at each click: 設定 may have set it since.
        const QString weather = WeatherBase(m_ini);
        if (weather.isEmpty()) {
            m_prompter.Ok(Utf8(kNoWeatherServiceMessage));
        } else if (index == 2) {
            m_webBrowser1->Navigate2(ForecastAddress(weather, m_state.RegionNo));
        } else {
            m_webBrowser1->Navigate2(WeeklyForecastAddress(weather, m_state.RegionNo));
        }
        break;
    }
    }
    m_webBrowser1->SetFocus();
    SyncAddressAndPanes();
}

// In register mode only Command19 and the favourites are usable; the address box and the lower
// pane are outside the lock, so the user can still go to the page to register.
void frmKelbrin::Command19Click() {
    if (m_command19->text() == kNormalModeCaption) {
        m_command19->setText(kRegisterModeCaption);
        DisableControls();
        m_command19->setEnabled(true);
        for (QPushButton* favourite : m_command24) {
            favourite->setEnabled(true);
        }
    } else {
        m_command19->setText(kNormalModeCaption);
        EnableControls();
    }
    m_webBrowser1->SetFocus();
    SyncAddressAndPanes();
}

// A registration changes memory only; shut-down writes the favourites to the settings file.
void frmKelbrin::Command24Click(int index) {
    if (m_command19->text() == kNormalModeCaption) {
        const QString& address = m_state.Favourites.at(index);
        if (!address.isEmpty()) {
            m_webBrowser1->Navigate2(address);
        }
    } else {
        const QString name = m_webBrowser1->LocationName();
        m_state.Favourites.at(index) = m_webBrowser1->LocationURL();
        SetFavouriteName(index, name);
        m_prompter.Ok(QStringLiteral("「") + name + QStringLiteral("」\r\nを登録しました"));
        Command19Click();
    }
    m_webBrowser1->SetFocus();
    SyncAddressAndPanes();
}

QString frmKelbrin::ListingFolderAddress() const {
    return HtmlFolder(m_context.folder) + QLatin1Char('/');
}

void frmKelbrin::Command12Click() {
    m_webBrowser1->SetFocus();
    const RegionNumber regionBefore = m_state.RegionNo;
    bool saved = false;
    {
        frmSelect dialog(m_ini, this);
        saved = m_dialogs.Run(dialog) == QDialog::Accepted;
    }
    if (saved && m_state.RegionNo == 0) {
        ViewFirstHarvestRegion();
    }
    ReturnFromDialog(regionBefore);
    SyncAddressAndPanes();
}

void frmKelbrin::Command18Click() {
    const RegionNumber regionBefore = m_state.RegionNo;
    {
        frmSet dialog(m_ini, m_prompter, m_archiver, *m_context.clock, this);
        m_dialogs.Run(dialog);
    }
    ReturnFromDialog(regionBefore);
    SyncAddressAndPanes();
}

void frmKelbrin::Command3Click() {
    const RegionNumber regionBefore = m_state.RegionNo;
    {
        frmKillHtmlFile dialog(m_context, m_prompter, this);
        m_dialogs.Run(dialog);
    }
    // The deleted listings leave the index.
    m_indexKeeper.CatchUp();
    ReturnFromDialog(regionBefore);
    SyncAddressAndPanes();
}
