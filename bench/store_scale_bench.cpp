// How the program scales with a full store, each figure a ratio to a peer measured in the same
// run: start-up to the first listing on a full store (4,888 listing files, 3,000 pictures)
// against an almost empty one; start-up with the purge of 4,888 of 9,776 listing files against
// start-up without it; the deletion dialog's Load and "全てを削除する", and export and import in
// both modes, against `cp -a` of the same files. Each figure is the median of a few rounds.
#include "core/catalogue.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "harvest/page_editor.h"
#include "sample_service.h"
#include "store/modsfolder.h"
#include "store/store_export.h"
#include "store/store_import.h"
#include "support/window_services.h"
#include "ui/frmkelbrin.h"
#include "ui/frmkillhtmlfile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kRounds = 3;
constexpr int kPictures = 3000;
constexpr RegionNumber kTokyo = 8;

QDate Today() {
    return QDate::currentDate();
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// A listing file as the harvest writes it, from the sample service's page.
const QByteArray& ListingBytes() {
    static const QByteArray listing = [] {
        TextList list3{true, {}};
        return EditListingPage(sample::ListingPage(QStringLiteral("vhf"), QStringLiteral("tokyo"),
                                                   Today(), Today(), 7),
                               list3, nullptr);
    }();
    return listing;
}

// Every region, band and day of a harvest: 47 x 4 x 26 = 4,888 names from first on.
QStringList ListingNames(QDate first) {
    QStringList names;
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        for (BandNumber band = 0; band < kBandCount; ++band) {
            for (int day = 0; day < 26; ++day) {
                names.append(ListingFileName(band, region, first.addDays(day)));
            }
        }
    }
    return names;
}

void FillStore(const QString& program, const QStringList& listings, int pictures) {
    QDir().mkpath(HtmlFolder(program));
    QDir().mkpath(ImageFolder(program));
    for (const QString& name : listings) {
        Write(ListingPath(program, name), ListingBytes());
    }
    for (int i = 0; i < pictures; ++i) {
        const QString name = QStringLiteral("p%1.gif").arg(i, 4, 10, QLatin1Char('0'));
        Write(ImagePath(program, name), sample::PictureBytes(QStringLiteral("new.gif")));
    }
}

void SetPast(const QString& program, const char* key, int value) {
    modIniFile(program).WriteIniText(QStringLiteral("Past"), QString::fromLatin1(key),
                                     QString::number(value));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median milliseconds of the measured part; prepare runs before each round, untimed.
double Measure(const std::function<void()>& prepare, const std::function<void()>& measured) {
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        measured();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return Median(times);
}

void Report(const char* what, double ms, const char* peer, double peerMs) {
    std::printf("%-52s %9.1f ms   %-26s %9.1f ms   ratio %5.2f\n", what, ms, peer, peerMs,
                ms / peerMs);
    std::fflush(stdout);
}

void CopyA(const QStringList& sources, const QString& target) {
    QDir().mkpath(target);
    if (QProcess::execute(QStringLiteral("cp"),
                          QStringList{QStringLiteral("-a")} + sources + QStringList{target}) != 0) {
        std::fprintf(stderr, "cp -a failed\n");
        std::exit(1);
    }
}

struct OpenWindow {
    WindowServices services;
    frmKelbrin window;
    explicit OpenWindow(const QString& program)
        : window(ProgramContext{program, &services.clock}, services.Services()) {}
};

// Construction, start-up and, untilShown, the first activation until the lower pane shows the
// listing. The window stays open for what follows the first showing.
std::unique_ptr<OpenWindow> StartWindow(const QString& program, bool untilShown) {
    auto open = std::make_unique<OpenWindow>(program);
    frmKelbrin& window = open->window;
    window.Load();
    if (!untilShown) {
        return open;
    }
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    auto* lower = window.findChild<HtmlView*>(QStringLiteral("WebBrowser1"));
    for (int i = 0; i < 200 && !lower->LocationURL().contains(QStringLiteral("#L")); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    (void)lower->WaitForLoad(20000);
    return open;
}

void StartUpFigures(const QString& scratch) {
    const QString full = scratch + QStringLiteral("/full");
    const QString empty = scratch + QStringLiteral("/empty");
    FillStore(full, ListingNames(Today()), kPictures);
    FillStore(empty, {ListingFileName(0, kTokyo, Today())}, 0);
    for (const QString& program : {full, empty}) {
        SetPast(program, "place", kTokyo);
        SetPast(program, "check5", 0);
    }
    StartWindow(empty, true); // the web engine's own first start is not counted
    const double fullMs = Measure([] {}, [&full] { StartWindow(full, true); });
    const double emptyMs = Measure([] {}, [&empty] { StartWindow(empty, true); });
    Report("start-up to the first listing, full store", fullMs, "an almost empty store", emptyMs);
}

void PurgeFigures(const QString& scratch) {
    const QString program = scratch + QStringLiteral("/purge");
    const QStringList kept = ListingNames(Today());
    const QStringList old = ListingNames(Today().addDays(-40));
    FillStore(program, kept, 0);
    SetPast(program, "place", kTokyo);
    const auto plantOld = [&program, &old] {
        for (const QString& name : old) {
            Write(ListingPath(program, name), ListingBytes());
        }
    };
    std::unique_ptr<OpenWindow> open;
    // The purge goes on in slices after the first listing shows; the window stays open for it.
    const auto settle = [&open, &program, &kept] {
        QElapsedTimer timer;
        timer.start();
        while (open && timer.elapsed() < 10000 &&
               QDir(HtmlFolder(program)).entryList(QDir::Files).size() != kept.size()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        open.reset();
    };
    for (const bool untilShown : {false, true}) {
        const auto measured = [&open, &program, untilShown] {
            open = StartWindow(program, untilShown);
        };
        const auto prepare = [&settle, &plantOld] {
            settle();
            plantOld();
        };
        SetPast(program, "check5", 1);
        const double purgeMs = Measure(prepare, measured);
        settle();
        if (untilShown && QDir(HtmlFolder(program)).entryList(QDir::Files).size() != kept.size()) {
            std::fprintf(stderr, "the purge left old listings\n");
            std::exit(1);
        }
        SetPast(program, "check5", 0);
        const double plainMs = Measure(prepare, measured);
        open.reset();
        Report(untilShown ? "start-up to the first listing, purging 4,888 of 9,776"
                          : "start-up's own work (Load), purging 4,888 of 9,776",
               purgeMs, "the same without purge", plainMs);
    }
}

void DeletionFigures(const QString& scratch) {
    const QString program = scratch + QStringLiteral("/delete");
    const QString copies = scratch + QStringLiteral("/delete-copies");
    const QStringList names = ListingNames(Today());
    const auto fill = [&program, &names, &copies] {
        QDir(copies).removeRecursively();
        FillStore(program, names, 0);
    };
    const auto copy = [&program, &copies] {
        CopyA({HtmlFolder(program)},
              copies + QStringLiteral("/") + QString::number(QDateTime::currentMSecsSinceEpoch()));
    };
    FixedClock clock{QDateTime::currentDateTime()};
    ScriptedPrompter prompter;
    const ProgramContext context{program, &clock};
    const double loadMs = Measure(fill, [&context, &prompter] {
        frmKillHtmlFile dialog(context, prompter);
        dialog.Load();
    });
    const double copyMs = Measure(fill, copy);
    Report("deletion dialog Load, 4,888 listings", loadMs, "cp -a of html", copyMs);

    const double deleteMs = Measure(fill, [&context, &prompter] {
        frmKillHtmlFile dialog(context, prompter);
        dialog.Load();
        dialog.findChild<QRadioButton*>(QStringLiteral("Option1_0"))->setChecked(true);
        prompter.setNextAnswer(true);
        dialog.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    });
    if (!QDir(HtmlFolder(program)).isEmpty()) {
        std::fprintf(stderr, "全てを削除する left files\n");
        std::exit(1);
    }
    Report("deletion dialog 全てを削除する, 4,888 listings", deleteMs, "cp -a of html", copyMs);
}

void TransferFigures(const QString& scratch) {
    const QString program = scratch + QStringLiteral("/transfer");
    const QString medium = scratch + QStringLiteral("/medium");
    const QString target = scratch + QStringLiteral("/target");
    FillStore(program, ListingNames(Today()), kPictures);
    const auto copyStore = [&] {
        QDir(medium).removeRecursively();
        CopyA({HtmlFolder(program), ImageFolder(program)}, medium + QStringLiteral("/Kelbrin"));
    };
    const double copyMs = Measure([&medium] { QDir(medium).removeRecursively(); }, copyStore);

    for (const TransferMode mode : {TransferMode::Plain, TransferMode::Compressed}) {
        const char* name = mode == TransferMode::Plain ? "plain" : "compressed";
        WindowServices services;
        modSFolder picker(services.folders, services.prompter);
        const auto exportStore = [&] {
            services.folders.setNextDirectory(medium);
            QString remembered;
            ExportStore({program, picker, services.prompter, nullptr, {}, {}}, mode, remembered);
        };
        const double exportMs = Measure(
            [&medium] {
                QDir(medium).removeRecursively();
                QDir().mkpath(medium);
            },
            exportStore);
        const double importMs = Measure(
            [&] {
                QDir(target).removeRecursively();
                QDir().mkpath(HtmlFolder(target));
                QDir().mkpath(ImageFolder(target));
            },
            [&] {
                services.folders.setNextDirectory(medium + QStringLiteral("/Kelbrin"));
                QString remembered;
                ImportStore({target, picker, services.prompter, nullptr, {}, {}}, mode, remembered,
                            [] {});
            });
        if (QDir(HtmlFolder(target)).entryList(QDir::Files).size() != 4888) {
            std::fprintf(stderr, "%s import did not bring every listing back\n", name);
            std::exit(1);
        }
        Report(qPrintable(QStringLiteral("export, %1, 4,888 listings + 3,000 pictures")
                              .arg(QLatin1String(name))),
               exportMs, "cp -a of html and image", copyMs);
        Report(qPrintable(QStringLiteral("import, %1, the same").arg(QLatin1String(name))),
               importMs, "cp -a of html and image", copyMs);
    }
}

} // namespace

int main(int argc, char** argv) {
    PrepareOffscreenViews();
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return 1;
    }
    const QStringList only = app.arguments().mid(1);
    const auto wanted = [&only](const char* part) {
        return only.isEmpty() || only.contains(QString::fromLatin1(part));
    };
    if (wanted("startup")) {
        StartUpFigures(scratch.path());
    }
    if (wanted("purge")) {
        PurgeFigures(scratch.path());
    }
    if (wanted("delete")) {
        DeletionFigures(scratch.path());
    }
    if (wanted("transfer")) {
        TransferFigures(scratch.path());
    }
    return 0;
}
