#pragma once

// A fresh program folder, a clock that stands where the test says, scripted answers for the
// person at the screen, and the real main window over them.

#include "core/catalogue.h"
#include "core/modinifile.h"
#include "platform/gui/html_view.h"
#include "platform/http_client.h"
#include "support/fixed_archiver_availability.h"
#include "support/fixed_clock.h"
#include "support/html_view_probe.h"
#include "support/scripted_dialog_runner.h"
#include "support/scripted_folder_dialog.h"
#include "support/scripted_prompter.h"
#include "support/scripted_save_dialog.h"
#include "support/test_helpers.h"
#include "ui/frmkelbrin.h"
#include "ui/kelbrin_layout.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>

inline QDateTime At(int year, int month, int day, int hour, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        QDir(m_folder.path()).mkdir(QStringLiteral("html"));
        QDir(m_folder.path()).mkdir(QStringLiteral("image"));
    }

    QString Folder() const { return m_folder.path(); }
    QString HtmlPath(const QString& name) const {
        return Folder() + QStringLiteral("/html/") + name;
    }

    void Store(const char* section, const char* key, const QString& value) const {
        m_ini.WriteIniText(QString::fromLatin1(section), QString::fromLatin1(key), value);
    }
    void StorePast(const char* key, int value) const { Store("Past", key, QString::number(value)); }
    QString Past(const char* key) const {
        return m_ini.ReadIniText(QStringLiteral("Past"), QString::fromLatin1(key),
                                 QStringLiteral("(missing)"));
    }

    // A listing file with an anchor for every hour, each hour block taller than the pane.
    void PutListing(BandNumber band, RegionNumber region, QDate date) const {
        PutFile(ListingFileName(band, region, date));
    }
    void PutFile(const QString& name) const {
        QFile::remove(HtmlPath(name));
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(DRAVOLIN_FIXTURES "/ui/listing_day.htm"), HtmlPath(name)));
    }

    // Builds the window and runs its start-up; does not show it.
    frmKelbrin& Open() {
        m_window = std::make_unique<frmKelbrin>(
            ProgramContext{Folder(), &m_clock},
            KelbrinServices{m_prompter, m_http, m_dialogs, m_archiver, m_folders, m_saves});
        m_window->Load();
        return *m_window;
    }
    // Shows it in the normal state at its design size and lets the first activation run.
    frmKelbrin& OpenAndShow() {
        Open();
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        QCoreApplication::processEvents();
        return *m_window;
    }
    // Shows it and waits for what follows the first listing: the start-up purge.
    frmKelbrin& OpenAndSettle() {
        OpenAndShow();
        WaitForStartUpPurge();
        return *m_window;
    }
    // The purge, when it is on, deletes every listing dated before yesterday once the first
    // listing shows. Waits until the folder holds none, or, where they stay (the purge is off,
    // or cannot delete them), a while after the lower pane has settled: long enough for a purge
    // to have taken them.
    void WaitForStartUpPurge() {
        EXPECT_TRUE(WaitForLoad(LowerPane(), 20000));
        (void)QTest::qWaitFor([this] { return PurgeableListings().isEmpty(); }, 1000);
    }
    QStringList PurgeableListings() const {
        QStringList old;
        const QDate yesterday = m_clock.Today().addDays(-1);
        for (const QString& name :
             QDir(Folder() + QStringLiteral("/html")).entryList(QDir::Files)) {
            const std::optional<QDate> date = ListingFileDate(name);
            if (date && *date < yesterday) {
                old.append(name);
            }
        }
        return old;
    }
    frmKelbrin& Window() { return *m_window; }

    template <typename T = QWidget> T* Control(const QString& name) {
        auto* control = m_window->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name.toStdString();
        return control;
    }
    template <typename T = QWidget> T* Control(const char* name) {
        return Control<T>(QString::fromLatin1(name));
    }
    // Names of the lock's controls that are enabled now.
    std::set<QString> EnabledLockControls() {
        std::set<QString> enabled;
        for (const QString& name : LockedControlNames()) {
            if (Control(name)->isEnabled()) {
                enabled.insert(name);
            }
        }
        return enabled;
    }
    QPushButton* Button(const char* base, int index) {
        return Control<QPushButton>(ControlName(base, index));
    }
    QPushButton* Button(const char* name) { return Control<QPushButton>(name); }
    QString LabelText(const char* name) { return Control<QLabel>(name)->text(); }
    QString AddressBox() { return Control<QLineEdit>("Text1")->text(); }
    HtmlView* LowerPane() { return Control<HtmlView>("WebBrowser1"); }
    HtmlView* UpperPane() { return Control<HtmlView>("WebBrowser2"); }

    // Lets both panes finish loading, then syncs again so the address box shows the address
    // the lower pane settled on.
    void SettlePanes() {
        EXPECT_TRUE(WaitForLoad(LowerPane(), 20000));
        EXPECT_TRUE(WaitForLoad(UpperPane(), 20000));
        m_window->SyncAddressAndPanes();
    }

    // The listing address the lower pane should show: the file in html/ with "#L" + hour.
    QString ListingAddressEnd(const QString& fileName, int hour) const {
        return QStringLiteral("/html/") + fileName + QStringLiteral("#L") + QString::number(hour);
    }

    QTemporaryDir m_folder;
    modIniFile m_ini{m_folder.path()};
    FixedClock m_clock{At(2003, 11, 13, 10)};
    ScriptedPrompter m_prompter;
    ScriptedDialogRunner m_dialogs;
    FixedArchiverAvailability m_archiver;
    ScriptedFolderDialog m_folders;
    ScriptedSaveDialog m_saves;
    http::CurlClient m_http;
    std::unique_ptr<frmKelbrin> m_window;
};
