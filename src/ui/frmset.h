#pragma once

#include "core/clock.h"
#include "core/modinifile.h"
#include "harvest/service_check.h"
#include "platform/archiver.h"
#include "platform/message_prompter.h"
#include "ui/twips.h"

#include <QDialog>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

inline constexpr std::string_view kListingBaseMessage =
    "番組表サービスのアドレスは http:// か https:// "
    "で始まり、「/」で終わるように入力してください。";
inline constexpr std::string_view kWeatherBaseMessage =
    "天気予報サービスのアドレスは http:// か https:// "
    "で始まるホスト名(とポート)だけを入力してください。空にすると使いません。";
// What 天気 and 週天 say while no weather service is set.
inline constexpr std::string_view kNoWeatherServiceMessage =
    "天気予報サービスのアドレスが設定されていません。"
    "「設定」の「天気予報サービスのアドレス」に入力してください。";

// The settings dialog: the harvest, start-up purge and compression switches, and the listing
// service's address. Created afresh for
// every showing; it reads the settings file when built and writes it only through "終了".
// A listing address new to the settings is first asked once, off the window's thread, whether a
// listing service answers there: one that does is saved and the dialog closes; otherwise the
// answer shows in the dialog, and 終了 once more saves the address as it stands.
class frmSet final : public QDialog {
    Q_OBJECT

public:
    frmSet(const modIniFile& ini, MessagePrompter& prompter, const ArchiverAvailability& archiver,
           const Clock& clock, QWidget* parent = nullptr);
    ~frmSet() override;
    frmSet(const frmSet&) = delete;
    frmSet& operator=(const frmSet&) = delete;

    void LoadSettings();
    void SaveSettings();

    // 1 while LoadSettings runs: keeps Check6's click handling from testing for the archiver.
    std::uint8_t LoadingSettings = 0;

private:
    void BuildControls();
    // A first start (no settings file): the address and a note on it at the top.
    void PutAddressFirst();
    // Setting a value from code runs the box's click handling, as a user's click does.
    void SetCheckFromCode(QCheckBox* box, bool ticked);
    void RunClickHandling(QCheckBox* box);
    void PlaceOnScreen(int leftTwips, int topTwips);

    void Check1Click();
    void Check6Click();
    void Command1Click();
    // The address typed; an empty box stands for the default.
    QString TypedListingBase() const;
    bool NeedsServiceCheck(const QString& address) const;
    void StartServiceCheck(const QString& address);
    void ServiceAnswered(const QString& address, const ServiceCheck& check);
    void EndServiceCheck();
    void ShowAnswer(const QString& text);
    void done(int result) override;

    modIniFile m_ini;
    MessagePrompter& m_prompter;
    const ArchiverAvailability& m_archiver;
    const Clock& m_clock;
    bool m_firstStart = false;
    QString m_openedListingBase;   // the address in use when the dialog opened
    QString m_answeredListingBase; // the address whose check said no, shown in Label7
    bool m_checking = false;
    std::thread m_checkThread;
    std::shared_ptr<std::atomic<bool>> m_abandonCheck;
    QCheckBox* m_check1 = nullptr;
    QCheckBox* m_check2 = nullptr;
    QCheckBox* m_check3 = nullptr;
    QCheckBox* m_check4 = nullptr;
    QCheckBox* m_check5 = nullptr;
    QCheckBox* m_check6 = nullptr;
    QPushButton* m_command1 = nullptr;
    QLineEdit* m_text1 = nullptr; // the listing service's address
    QLineEdit* m_text5 = nullptr; // the weather service's
    QLabel* m_label7 = nullptr;   // what the listing address answered
    // The guide files written after every harvest: XMLTV, calendar, watch words' calendar.
    std::array<QLineEdit*, 3> m_guideFields{};
    TwipsPlacement m_placement;
};
