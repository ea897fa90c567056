#include "ui/frmset.h"

#include "core/catalogue.h"
#include "core/settings_table.h"
#include "core/text.h"
#include "ui/form_table.h"
#include "ui/twips.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <array>
#include <limits>

namespace {

// Wider than first drawn, so that Check5 shows its whole caption in the Gothic substitute.
constexpr int kClientWidthTwips = 4200;
// Taller than first drawn: the listing and weather services' addresses, the guide files and what
// the listing address answered sit below the switches.
constexpr int kClientHeightTwips = 5940;
// The region whose page the check asks for while none is in view.
constexpr RegionNumber kCheckedRegionWithoutPlace = 8;

// On a first start the address comes first, with a note on what it is under it: the rows above
// its design place move down by the block it makes at the top, those below it by what that block
// adds to the address's own rows.
constexpr int kAddressTopTwips = 1860;    // Label1's design top
constexpr int kAddressBottomTwips = 2460; // Text1's design bottom
constexpr int kNoteTopTwips = 780;
constexpr int kNoteHeightTwips = 765; // three lines of the system font
constexpr int kAddressFirstShiftTwips = kNoteTopTwips + kNoteHeightTwips + 90 - 120;
constexpr int kBelowAddressShiftTwips =
    kAddressFirstShiftTwips - (kAddressBottomTwips - kAddressTopTwips);
// Broken by hand: a label shows its lines as given, each measured whole.
constexpr std::string_view kFirstRunNote = "番組表を取り込むサービスのアドレスです。\n"
                                           "見本のサービスで試すときは、このままで、\n"
                                           "dravolin-sample-service を起動します。";

using enum ControlKind;

// Check2 and Check4 lie below the client area and stay hidden: they only carry their stored
// values from the file back to the file.
// clang-format off
constexpr FormRow kSetRows[] = {
    {"Check1",   CheckBox, {120, 120, 3135, 255},  "一昨日(おととい)以前は取込まない"},
    {"Check2",   CheckBox, {120, 2280, 3255, 255}, "デスクシップにショートカットを作成する", "", kSystemFont, TextAlign::Left, kHidden},
    {"Check3",   CheckBox, {120, 960, 2295, 255},  "既存データは取込まない"},
    {"Check4",   CheckBox, {120, 2640, 1815, 255}, "PC起動時に取込む", "", kSystemFont, TextAlign::Left, kHidden},
    {"Check5",   CheckBox, {360, 480, 3495, 255},  "起動時に一昨日(おととい)以前を削除する", "", kSystemFont, TextAlign::Left, kDisabled},
    {"Check6",   CheckBox, {120, 1440, 2415, 255}, "読み書きデータを圧縮する"},
    {"Command1", Button,   {2880, 1320, 975, 375}, "終了", "設定を保存して閉じます (Enter)"},
    {"Label1",   Label,    {120, 1860, 3960, 255}, "番組表サービスのアドレス"},
    {"Text1",    TextBox,  {120, 2130, 3960, 330}, "", "http: か https: で始まり「/」で終わるアドレス"},
    {"Label6",   Label,    {120, 2550, 3960, 255}, "天気予報サービスのアドレス"},
    {"Text5",    TextBox,  {120, 2820, 3960, 330}, "", "天気と週天が開くサービス。http: か https: とホスト名だけ。空なら使いません"},
    {"Label2",   Label,    {120, 3240, 3960, 255}, "取込み後に書き出す XMLTV の番組表"},
    {"Text2",    TextBox,  {120, 3510, 3960, 330}, "", "メディアセンターが読むファイル。空なら書き出しません"},
    {"Label3",   Label,    {120, 3930, 3960, 255}, "取込み後に書き出すカレンダー(iCalendar)"},
    {"Text3",    TextBox,  {120, 4200, 3960, 330}, "", "カレンダーが読むファイル。空なら書き出しません"},
    {"Label4",   Label,    {120, 4620, 3960, 255}, "見張る語の番組のカレンダー(通知つき)"},
    {"Text4",    TextBox,  {120, 4890, 3960, 330}, "", "見張る語に当たる番組だけのファイル。空なら書き出しません"},
    {"Label5",   Label,    {120, kNoteTopTwips, 3960, kNoteHeightTwips}, "", "", kSystemFont, TextAlign::Left, kHidden},
    {"Label7",   Label,    {120, 5310, 3960, 510}, ""},
};

// The guide files' fields, by their settings.
constexpr std::array<std::pair<const char*, Setting>, 3> kGuideFields = {{
    {"Text2", Setting::ExportXmltv},
    {"Text3", Setting::ExportIcs},
    {"Text4", Setting::ExportWatchIcs},
}};
// clang-format on

constexpr std::array<Setting, 6> kCheckSettings = {
    Setting::SkipOlderDays, Setting::DesktopShortcut, Setting::SkipStoredListings,
    Setting::HarvestAtBoot, Setting::PurgeAtStartUp,  Setting::CompressTransfers,
};

bool FitsIn16Bits(std::int32_t value) {
    return value >= std::numeric_limits<std::int16_t>::min() &&
           value <= std::numeric_limits<std::int16_t>::max();
}

void WidenToCaption(QCheckBox* box) {
    // The design widths were made for a narrower system font; a caption that would be cut
    // takes the room up to the dialog's right edge instead.
    QRect fitted = box->geometry();
    const int room = TwipsToPixelsX(kClientWidthTwips) - fitted.left() - TwipsToPixelsX(60);
    fitted.setWidth(std::max(fitted.width(), std::min(box->sizeHint().width(), room)));
    box->setGeometry(fitted);
}

} // namespace

frmSet::frmSet(const modIniFile& ini, MessagePrompter& prompter,
               const ArchiverAvailability& archiver, const Clock& clock, QWidget* parent)
    : QDialog(parent), m_ini(ini), m_prompter(prompter), m_archiver(archiver), m_clock(clock) {
    setWindowTitle(QStringLiteral("設定"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    m_firstStart = m_ini.FileState() == IniFileState::Missing;
    setFixedSize(TwipsToPixelsX(kClientWidthTwips),
                 TwipsToPixelsY(kClientHeightTwips + (m_firstStart ? kBelowAddressShiftTwips : 0)));
    BuildControls();
    if (m_firstStart) {
        PutAddressFirst();
    }
    LoadSettings();
    m_openedListingBase = m_text1->text();
}

frmSet::~frmSet() {
    EndServiceCheck();
}

void frmSet::PutAddressFirst() {
    for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString name = control->objectName();
        if (name == u"Label1" || name == u"Text1" || name == u"Label5") {
            continue;
        }
        const int designTop = PixelsToTwipsY(control->y());
        const int shift =
            designTop < kAddressTopTwips ? kAddressFirstShiftTwips : kBelowAddressShiftTwips;
        control->move(control->x(), control->y() + TwipsToPixelsY(shift));
    }
    auto* label1 = findChild<QLabel*>(QStringLiteral("Label1"));
    label1->move(label1->x(), TwipsToPixelsY(120));
    m_text1->move(m_text1->x(), TwipsToPixelsY(390));
    auto* note = findChild<QLabel*>(QStringLiteral("Label5"));
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setText(QString::fromUtf8(kFirstRunNote.data(), kFirstRunNote.size()));
    note->setVisible(true);
    // The address is what the first start asks for: typing starts there.
    setTabOrder(m_text1, m_check1);
    m_text1->setFocus(Qt::OtherFocusReason);
}

void frmSet::BuildControls() {
    MakeControls(ExpandForm(kSetRows), this);
    m_check1 = findChild<QCheckBox*>(QStringLiteral("Check1"));
    m_check2 = findChild<QCheckBox*>(QStringLiteral("Check2"));
    m_check3 = findChild<QCheckBox*>(QStringLiteral("Check3"));
    m_check4 = findChild<QCheckBox*>(QStringLiteral("Check4"));
    m_check5 = findChild<QCheckBox*>(QStringLiteral("Check5"));
    m_check6 = findChild<QCheckBox*>(QStringLiteral("Check6"));
    m_command1 = findChild<QPushButton*>(QStringLiteral("Command1"));
    m_text1 = findChild<QLineEdit*>(QStringLiteral("Text1"));
    findChild<QLabel*>(QStringLiteral("Label1"))->setBuddy(m_text1);
    m_text5 = findChild<QLineEdit*>(QStringLiteral("Text5"));
    findChild<QLabel*>(QStringLiteral("Label6"))->setBuddy(m_text5);
    m_label7 = findChild<QLabel*>(QStringLiteral("Label7"));
    m_label7->setTextFormat(Qt::PlainText);
    m_label7->setWordWrap(true);
    m_label7->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (std::size_t i = 0; i < kGuideFields.size(); ++i) {
        m_guideFields[i] = findChild<QLineEdit*>(QString::fromLatin1(kGuideFields[i].first));
        findChild<QLabel*>(QStringLiteral("Label") + QString::number(i + 2))
            ->setBuddy(m_guideFields[i]);
    }
    for (QCheckBox* box : {m_check1, m_check2, m_check3, m_check4, m_check5, m_check6}) {
        WidenToCaption(box);
    }

    connect(m_check1, &QCheckBox::clicked, this, [this] { Check1Click(); });
    connect(m_check6, &QCheckBox::clicked, this, [this] { Check6Click(); });
    // Enter anywhere in the dialog is 終了.
    m_command1->setDefault(true);
    connect(m_command1, &QPushButton::clicked, this, [this] { Command1Click(); });
}

void frmSet::SetCheckFromCode(QCheckBox* box, bool ticked) {
    if (box->isChecked() == ticked) {
        return; // an unchanged value raises no click
    }
    box->setChecked(ticked);
    RunClickHandling(box);
}

void frmSet::RunClickHandling(QCheckBox* box) {
    if (box == m_check1) {
        Check1Click();
    } else if (box == m_check6) {
        Check6Click();
    }
}

void frmSet::LoadSettings() {
    LoadingSettings = 1;

    // Never saved, the place is the defaults': 4000, 2200 twips from the screen's top left.
    std::int32_t top = ReadSettingInt(m_ini, Setting::SetTop);
    if (!FitsIn16Bits(top)) {
        // never written by the dialog; the default is the only sane place
        top = SettingDefaultNumber(Setting::SetTop);
    }
    PlaceOnScreen(ReadSettingInt(m_ini, Setting::SetLeft), top);

    const std::array<QCheckBox*, 6> boxes = {m_check1, m_check2, m_check3,
                                             m_check4, m_check5, m_check6};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SetCheckFromCode(boxes[i], ReadSwitch(m_ini, kCheckSettings[i]));
    }
    // The address the harvest will use: a stored one it would not take shows as the default.
    m_text1->setText(ListingBase(m_ini));
    m_text1->setCursorPosition(0);
    m_text5->setText(WeatherBase(m_ini));
    m_text5->setCursorPosition(0);
    for (std::size_t i = 0; i < kGuideFields.size(); ++i) {
        m_guideFields[i]->setText(ReadSettingText(m_ini, kGuideFields[i].second));
        m_guideFields[i]->setCursorPosition(0);
    }

    LoadingSettings = 0;
}

void frmSet::PlaceOnScreen(int leftTwips, int topTwips) {
    m_placement = TwipsPlacement::From(QPoint(leftTwips, topTwips));
    QRect place(m_placement.pixels, size());
    const auto screens = QGuiApplication::screens();
    const bool reachable = std::any_of(screens.begin(), screens.end(), [&](const QScreen* s) {
        return s->availableGeometry().intersects(place);
    });
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!reachable && primary != nullptr) {
        // A position from a monitor that is gone: bring the dialog back where it can be reached.
        const QRect area = primary->availableGeometry();
        place.moveLeft(std::clamp(place.left(), area.left(),
                                  std::max(area.left(), area.right() - place.width() + 1)));
        place.moveTop(std::clamp(place.top(), area.top(),
                                 std::max(area.top(), area.bottom() - place.height() + 1)));
        // Brought back, it has moved: its new place is what gets stored.
        m_placement = {QPoint(PixelsToTwipsX(place.left()), PixelsToTwipsY(place.top())),
                       place.topLeft()};
    }
    move(place.topLeft());
}

void frmSet::SaveSettings() {
    const QPoint at = m_placement.TwipsAt(pos());
    WriteSetting(m_ini, Setting::SetLeft, at.x());
    WriteSetting(m_ini, Setting::SetTop, at.y());
    const std::array<const QCheckBox*, 6> boxes = {m_check1, m_check2, m_check3,
                                                   m_check4, m_check5, m_check6};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        WriteSetting(m_ini, kCheckSettings[i], boxes[i]->isChecked() ? 1 : 0);
    }
    // Written only when changed, so that a file without the key keeps following the default.
    const QString address = TypedListingBase();
    if (address != ListingBase(m_ini)) {
        WriteSetting(m_ini, Setting::UrlListing, address);
    }
    const QString weather = TypedWeatherBase(m_text5->text());
    if (weather != ReadSettingText(m_ini, Setting::UrlWeather)) {
        WriteSetting(m_ini, Setting::UrlWeather, weather);
    }
    for (std::size_t i = 0; i < kGuideFields.size(); ++i) {
        const QString file = m_guideFields[i]->text().trimmed();
        if (file != ReadSettingText(m_ini, kGuideFields[i].second)) {
            WriteSetting(m_ini, kGuideFields[i].second, file);
        }
    }
}

QString frmSet::TypedListingBase() const {
    const QString typed = m_text1->text().trimmed();
    return typed.isEmpty() ? SettingDefault(Setting::UrlListing) : typed;
}

void frmSet::Check1Click() {
    if (m_check1->isChecked()) {
        m_check5->setEnabled(true);
    } else {
        m_check5->setEnabled(false);
        m_check5->setChecked(false);
    }
}

void frmSet::Check6Click() {
    if (LoadingSettings == 1) {
        return;
    }
    if (!m_archiver.ArchiverAvailable()) {
        m_prompter.Ok(QStringLiteral("UNLHA32.DLLをインストールしてください。"));
        m_check6->setChecked(false); // from here, not a click: the test does not run again
    }
}

void frmSet::Command1Click() {
    const QString address = TypedListingBase();
    if (!IsValidListingBase(address)) {
        m_prompter.Ok(QString::fromUtf8(kListingBaseMessage));
        m_text1->setFocus(Qt::OtherFocusReason);
        m_text1->selectAll();
        return; // nothing is written and the dialog stays
    }
    const QString weather = TypedWeatherBase(m_text5->text());
    if (!weather.isEmpty() && !IsValidWeatherBase(weather)) {
        m_prompter.Ok(QString::fromUtf8(kWeatherBaseMessage));
        m_text5->setFocus(Qt::OtherFocusReason);
        m_text5->selectAll();
        return;
    }
    if (NeedsServiceCheck(address)) {
        StartServiceCheck(address);
        return; // saved once the answer says so
    }
    SaveSettings();
    accept();
}

// An address the settings already used was asked before; one whose answer the person has seen
// is theirs to keep.
bool frmSet::NeedsServiceCheck(const QString& address) const {
    return address != m_answeredListingBase && (m_firstStart || address != m_openedListingBase);
}

void frmSet::StartServiceCheck(const QString& address) {
    EndServiceCheck();
    m_command1->setEnabled(false);
    m_label7->setText(QStringLiteral("番組表サービスに問い合わせています…"));
    const RegionNumber place = PlaceFromStored(ReadSettingInt(m_ini, Setting::Place));
    const RegionNumber region = place != 0 ? place : kCheckedRegionWithoutPlace;
    const QDate today = m_clock.Today();
    auto abandon = std::make_shared<std::atomic<bool>>(false);
    m_abandonCheck = abandon;
    m_checking = true;
    m_checkThread = std::thread([this, address, region, today, abandon] {
        http::CurlClient client;
        const ServiceCheck check = CheckListingService(client, address, region, today,
                                                       [abandon] { return abandon->load(); });
        if (abandon->load()) {
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, address, check] { ServiceAnswered(address, check); },
            Qt::QueuedConnection);
    });
}

void frmSet::ServiceAnswered(const QString& address, const ServiceCheck& check) {
    if (!m_checking) {
        return; // the dialog was left meanwhile
    }
    EndServiceCheck();
    m_command1->setEnabled(true);
    QString text = ServiceCheckText(check);
    if (check.verdict == ServiceVerdict::Listing) {
        m_label7->setText(text);
        SaveSettings();
        accept();
        return;
    }
    if (check.verdict == ServiceVerdict::NoAnswer && address == Utf8(kDefaultListingBase)) {
        text += QStringLiteral("見本のサービスは dravolin-sample-service で起動します。");
    }
    ShowAnswer(text + QStringLiteral("このままでよければ、もう一度「終了」を押します。"));
    m_answeredListingBase = address;
    m_text1->setFocus(Qt::OtherFocusReason);
    m_text1->selectAll();
}

// The answer whole: Label7 holds two lines, and the dialog grows down to hold any more.
void frmSet::ShowAnswer(const QString& text) {
    m_label7->setText(text);
    const int needed = m_label7->heightForWidth(m_label7->width());
    if (needed > m_label7->height()) {
        m_label7->resize(m_label7->width(), needed);
        setFixedHeight(m_label7->geometry().bottom() + 1 + TwipsToPixelsY(120));
    }
}

// The check's thread is given up and joined; an answer still on its way is dropped with it.
void frmSet::EndServiceCheck() {
    m_checking = false;
    if (m_abandonCheck) {
        m_abandonCheck->store(true);
    }
    if (m_checkThread.joinable()) {
        m_checkThread.join();
    }
    m_abandonCheck.reset();
}

void frmSet::done(int result) {
    EndServiceCheck();
    m_command1->setEnabled(true);
    QDialog::done(result);
}
