// The HTML view's context menu over a real offscreen web engine.
#include "ui/html_view_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QWebEngineView>

namespace {

// The context menu on the screen, if any.
QMenu* ShownMenu() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<QMenu*>(window); found && found->isVisible()) {
            return found;
        }
    }
    return nullptr;
}

// The pane's menu over a linked picture offers what works there (copying) and nothing that would
// do nothing in a pane: saving, the page source, a new window or tab, the inspector.
TEST_F(HtmlViewTest, MenuOffersOnlyWhatWorks) {
    WriteOther(QStringLiteral("html/10820031116.htm"),
               "<TITLE>menu</TITLE><BODY style='margin:0'><A HREF='10820031113.htm'><IMG "
               "SRC='../image/ch.png' WIDTH='300' HEIGHT='200'></A></BODY>");
    m_view->Navigate(Path(QStringLiteral("html/10820031116.htm")));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Evaluate(m_view, QStringLiteral("document.images[0].complete")).toBool(); },
        kLoadTimeoutMs));
    QWidget* surface = m_view->findChild<QWebEngineView*>()->focusProxy();
    ASSERT_NE(surface, nullptr);
    QMenu* menu = nullptr;
    const auto shownMenu = [&menu] { return (menu = ShownMenu()) != nullptr; };
    QTest::mousePress(surface, Qt::RightButton, {}, QPoint(60, 60));
    QTest::mouseRelease(surface, Qt::RightButton, {}, QPoint(60, 60));
    ASSERT_TRUE(QTest::qWaitFor(shownMenu, kLoadTimeoutMs));
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    menu->close();
    EXPECT_TRUE(texts.contains(QStringLiteral("リンクのアドレスをコピー")))
        << texts.join(u',').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("画像をコピー"))) << texts.join(u',').toStdString();
    for (const char* nothing :
         {"ページを保存", "ページのソースを表示", "新しいウィンドウでリンクを開く",
          "新しいタブでリンクを開く", "リンクを保存", "画像を保存", "検証"}) {
        EXPECT_FALSE(texts.contains(QString::fromUtf8(nothing)))
            << nothing << " in " << texts.join(u',').toStdString();
    }
}

// リンクのアドレスをコピー copies an address that opens outside the pane: a stored listing's at
// the listing service (its hour kept), the service's own paths there too, any other local file as
// its file address, never the engine's own scheme.
TEST_F(HtmlViewTest, CopyingALinkCopiesTheAddressThatOpensElsewhere) {
    const QString base = QStringLiteral("http://listing.invalid/");
    SetHtmlViewMissingPageContext([&] {
        return MissingPageContext{m_folder.path(), base, QDate(2003, 11, 13)};
    });
    struct Row {
        const char* href;
        QString copied;
    };
    const Row rows[] = {
        {"10820031114.htm#L5", base + QStringLiteral("vhf/tokyo/20031114#L5")},
        {"42520031115.htm", base + QStringLiteral("radio/osaka/20031115")},
        {"../ntv/detail/vhf/tokyo/2100-1.html",
         base + QStringLiteral("ntv/detail/vhf/tokyo/2100-1.html")},
        {"../notes.txt", QUrl::fromLocalFile(Path(QStringLiteral("notes.txt"))).toString()},
        {"http://elsewhere.invalid/a?b=1", QStringLiteral("http://elsewhere.invalid/a?b=1")},
    };
    QByteArray page = "<TITLE>links</TITLE><BODY style='margin:0'>";
    for (const Row& row : rows) {
        page += QByteArray("<A HREF='") + row.href + "' style='display:block;height:40px'>link</A>";
    }
    WriteOther(QStringLiteral("html/10820031116.htm"), page + "</BODY>");
    m_view->Navigate(Path(QStringLiteral("html/10820031116.htm")));
    ASSERT_TRUE(WaitForLoad(m_view, kLoadTimeoutMs));
    QWidget* surface = m_view->findChild<QWebEngineView*>()->focusProxy();
    ASSERT_NE(surface, nullptr);
    int y = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.href);
        QGuiApplication::clipboard()->clear();
        QMenu* menu = nullptr;
        const auto shownMenu = [&menu] { return (menu = ShownMenu()) != nullptr; };
        QTest::mousePress(surface, Qt::RightButton, {}, QPoint(10, y));
        QTest::mouseRelease(surface, Qt::RightButton, {}, QPoint(10, y));
        y += 40;
        ASSERT_TRUE(QTest::qWaitFor(shownMenu, kLoadTimeoutMs));
        QAction* copy = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("リンクのアドレスをコピー")) {
                copy = action;
            }
        }
        ASSERT_NE(copy, nullptr);
        copy->trigger();
        menu->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QGuiApplication::clipboard()->text().isEmpty(); },
                                    kLoadTimeoutMs));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), row.copied);
    }
    SetHtmlViewMissingPageContext({});
}

} // namespace
