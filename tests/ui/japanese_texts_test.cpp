// Qt's own texts, as a Japanese user meets them in the window, whatever locale the tests run in.
#include "platform/gui/message_boxes.h"
#include "ui/window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

namespace {

constexpr RegionNumber kTokyo = 8;

// The texts of a menu's entries, each without its shortcut.
QStringList EntryTexts(const QMenu& menu) {
    // An entry's text may carry its shortcut after a tab, so "コピー(&C)\tCtrl+C" gives "コピー(&C)";
    // text with no tab is kept whole. Mnemonics stay in, and so do disabled entries.
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator()) {
            texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
        }
    }
    return texts;
}

// Filled in while the box is open. A button the box doesn't have leaves its text empty.
struct BoxSeen {
    QString yes;
    QString no;
    QString ok;
    QString title;
    QString defaultButton;
};

// Once the real message box is up, notes its buttons' texts and presses the given one.
void AnswerNextBox(const std::shared_ptr<BoxSeen>& seen, QMessageBox::StandardButton press) {
    // Call this before the code that opens the box: that call blocks in the box's own event loop,
    // where this timer still fires. The lambda holds its own share of the results.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No box yet: the timer keeps repeating, so the next look comes 10 ms later.
        if (box == nullptr) {
            return;
        }
        for (const auto& [button, text] :
             {std::pair{QMessageBox::Yes, &BoxSeen::yes}, std::pair{QMessageBox::No, &BoxSeen::no},
              std::pair{QMessageBox::Ok, &BoxSeen::ok}}) {
            if (QAbstractButton* shown = box->button(button)) {
                (*seen).*text = shown->text();
            }
        }
        seen->title = box->windowTitle();
        if (box->defaultButton() != nullptr) {
            seen->defaultButton = box->defaultButton()->text();
        }
        // The press ends the box, so all texts are read before it. The box must have the button
        // given here. The timer is deleted later because its own timeout is still being handled.
        box->button(press)->click();
        timer->deleteLater();
    });
    timer->start(10);
}

TEST(JapaneseTexts, ConfirmationAndNoticeButtons) {
    QtMessagePrompter prompter;
    auto confirmation = std::make_shared<BoxSeen>();
    AnswerNextBox(confirmation, QMessageBox::No);
    EXPECT_FALSE(prompter.YesNo(QStringLiteral("削除しますか")));
    EXPECT_EQ(confirmation->yes, QStringLiteral("はい(&Y)"));
    EXPECT_EQ(confirmation->no, QStringLiteral("いいえ(&N)"));
    // A question comes before what cannot be undone: Enter answers No.
    EXPECT_EQ(confirmation->defaultButton, QStringLiteral("いいえ(&N)"));
    EXPECT_EQ(confirmation->title, QStringLiteral("Dravolin"));

    auto notice = std::make_shared<BoxSeen>();
    AnswerNextBox(notice, QMessageBox::Ok);
    prompter.Ok(QStringLiteral("終了しました"));
    EXPECT_EQ(notice->ok, QStringLiteral("OK"));
    EXPECT_EQ(notice->title, QStringLiteral("Dravolin"));
}

class JapaneseWindowTexts : public WindowFixture {
protected:
    // The settings are stored first, so that they are in place when the window opens.
    frmKelbrin& OpenAtTokyo() {
        StorePast("place", kTokyo);
        StorePast("windowstate", 0);
        return OpenAndShow();
    }
    QWebEngineView* LowerView() { return LowerPane()->findChild<QWebEngineView*>(); }
};

TEST_F(JapaneseWindowTexts, AddressBoxAndWebViewMenus) {
    PutListing(0, kTokyo, QDate(2003, 11, 13));
    OpenAtTokyo();
    SettlePanes();

    // Qt hands this menu over to the caller, hence the owning pointer.
    const std::unique_ptr<QMenu> addressMenu(
        Control<QLineEdit>("Text1")->createStandardContextMenu());
    ASSERT_NE(addressMenu, nullptr);
    EXPECT_EQ(EntryTexts(*addressMenu),
              (QStringList{QStringLiteral("元に戻す(&U)"), QStringLiteral("やり直す(&R)"),
                           QStringLiteral("切り取り(&T)"), QStringLiteral("コピー(&C)"),
                           QStringLiteral("貼り付け(&P)"), QStringLiteral("削除"),
                           QStringLiteral("すべてを選択")}));

    // A right click on the listing, as the person gives it.
    QWebEngineView* view = LowerView();
    ASSERT_NE(view, nullptr);
    // The web view draws its page in a child widget, its focus proxy; a click sent to the view
    // itself would not reach the page.
    QWidget* surface = view->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(40, 40));
    QMenu* menu = nullptr;
    // The menu comes up some time after the click, once the engine has looked at what lies under
    // the pointer, so the test polls for a visible one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&menu] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* shown = qobject_cast<QMenu*>(widget); shown && shown->isVisible()) {
                    menu = shown;
                    return true;
                }
            }
            return false;
        },
        20000));
    const QStringList entries = EntryTexts(*menu);
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first(), QStringLiteral("戻る"));
    // One Latin letter is enough to fail, so this catches an untranslated caption and also a
    // mnemonic such as "(&B)".
    for (const QString& entry : entries) {
        EXPECT_FALSE(entry.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
            << entry.toStdString();
    }
    menu->close();
    EXPECT_EQ(view->page()->action(QWebEnginePage::Reload)->text(), QStringLiteral("再読み込み"));
}

TEST_F(JapaneseWindowTexts, TheEnginesPageForAnUnreachableAddress) {
    OpenAtTokyo();
    SettlePanes();
    // A loopback port that was free a moment ago: the connection is refused.
    QTcpServer probe;
    // With no port given, the system picks a free one.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    LowerPane()->Navigate(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    // This waits for the pane to settle, which a refused connection does too.
    EXPECT_TRUE(WaitForLoad(LowerPane(), 20000));

    // The page text arrives by callback, so a turn may still see an earlier answer or none.
    // Sharing the string keeps it valid for a callback that comes after the wait has ended.
    auto text = std::make_shared<QString>();
    ASSERT_TRUE(QTest::qWaitFor(
        [this, text] {
            LowerView()->page()->toPlainText([text](const QString& plain) { *text = plain; });
            // The error code is the same in every language, so it shows that the error page is up
            // before its Japanese heading is checked.
            return text->contains(QStringLiteral("ERR_CONNECTION_REFUSED"));
        },
        20000));
    EXPECT_TRUE(text->startsWith(QStringLiteral("このサイトにアクセスできません")))
        << text->toStdString();
}

} // namespace
