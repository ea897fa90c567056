// Timed tool: our archiver beside jlha and lhasa on one store, in one run. The listing files are
// the sample service's day pages through the page editor, the pictures those pages use plus
// generated photographs. Prints sizes, seconds and the ratios against the peers.
#include "core/catalogue.h"
#include "harvest/page_editor.h"
#include "sample_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

constexpr int kRuns = 3;
constexpr int kMinimumFiles = 300;
constexpr qint64 kMinimumBytes = 17'000'000;
constexpr int kPhotographs = 120;

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Day pages of every band, region after region, until the store is as large as a real one.
void MakeListings(const QString& folder, QDate today) {
    int files = 0;
    qint64 bytes = 0;
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        for (int day = 0; day < 8; ++day) {
            for (BandNumber band = 0; band < kBandCount; ++band) {
                const QDate date = today.addDays(day);
                const QByteArray page =
                    sample::ListingPage(BandCodes(band), RegionCodes(region), date, today, 26);
                TextList pictures;
                const QByteArray listing = EditListingPage(page, pictures, {});
                WriteFile(folder + u'/' + ListingFileName(band, region, date), listing);
                ++files;
                bytes += listing.size();
            }
        }
        if (files >= kMinimumFiles && bytes >= kMinimumBytes) {
            break;
        }
    }
    std::printf("listing files: %d, %lld bytes\n", files, static_cast<long long>(bytes));
}

void MakePictures(const QString& folder) {
    int files = 0;
    qint64 bytes = 0;
    for (const char* name : {"chi.gif", "bs.gif", "hd.gif", "fm.gif", "new.gif", "re.gif", "ji.gif",
                             "st.gif", "ni.gif", "de.gif", "logo.gif"}) {
        const QByteArray picture = sample::PictureBytes(QString::fromLatin1(name));
        if (!picture.isEmpty() && WriteFile(folder + u'/' + QString::fromLatin1(name), picture)) {
            ++files;
            bytes += picture.size();
        }
    }
    QRandomGenerator random(20261220);
    for (int i = 0; i < kPhotographs; ++i) {
        QImage image(320, 240, QImage::Format_RGB32);
        const int hue = random.bounded(360);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int noise = random.bounded(40);
                image.setPixelColor(x, y,
                                    QColor::fromHsv((hue + x / 8) % 360, 120 + y / 4,
                                                    std::min(255, 120 + noise + x / 4)));
            }
        }
        const QString path = folder + QStringLiteral("/photo%1.jpg").arg(i, 3, 10, QChar(u'0'));
        if (image.save(path, "JPEG", 85)) {
            ++files;
            bytes += QFileInfo(path).size();
        }
    }
    std::printf("pictures: %d, %lld bytes\n", files, static_cast<long long>(bytes));
}

bool Run(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(600'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAll().constData());
        return false;
    }
    return true;
}

// Best of a few runs; prepare runs untimed before each.
template <typename Prepare>
double Time(const Prepare& prepare, const QString& program, const QStringList& arguments,
            const QString& folder) {
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        if (!Run(program, arguments, folder)) {
            return -1;
        }
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

void Fresh(const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

bool Compare(const QString& store, const QString& work, const QString& set, const QString& tool) {
    const QString source = store + u'/' + set;
    const QString ours = work + u'/' + set + QStringLiteral("-ours");
    const QString jlhaArchive = work + u'/' + set + QStringLiteral("-jlha.lzh");
    const QString oursOut = work + u'/' + set + QStringLiteral("-ours-out");
    const QString lhasaOut = work + u'/' + set + QStringLiteral("-lhasa-out");
    const QStringList names = QDir(source).entryList(QDir::Files, QDir::Name);

    const double oursPack = Time([&] { QFile::remove(ours + QStringLiteral(".lzh")); }, tool,
                                 {QStringLiteral("a"), ours, source + QStringLiteral("/*")}, work);
    const double jlhaPack = Time([&] { QFile::remove(jlhaArchive); }, QStringLiteral("jlha"),
                                 QStringList{QStringLiteral("aq"), jlhaArchive} + names, source);
    const double oursUnpack =
        Time([&] { Fresh(oursOut); }, tool,
             {QStringLiteral("e"), ours + QStringLiteral(".lzh"), oursOut + u'/'}, work);
    const double lhasaUnpack =
        Time([&] { Fresh(lhasaOut); }, QStringLiteral("lhasa"),
             {QStringLiteral("xq"), ours + QStringLiteral(".lzh")}, lhasaOut);
    if (oursPack < 0 || jlhaPack < 0 || oursUnpack < 0 || lhasaUnpack < 0) {
        return false;
    }
    const qint64 oursSize = QFileInfo(ours + QStringLiteral(".lzh")).size();
    const qint64 jlhaSize = QFileInfo(jlhaArchive).size();
    std::printf("%s: ours %lld bytes, jlha -lh5- %lld bytes: size ratio ours/jlha %.4f\n",
                qPrintable(set), static_cast<long long>(oursSize), static_cast<long long>(jlhaSize),
                static_cast<double>(oursSize) / static_cast<double>(jlhaSize));
    std::printf("%s: a  ours %.3f s, jlha %.3f s: throughput ratio ours/jlha %.2f\n",
                qPrintable(set), oursPack, jlhaPack, jlhaPack / oursPack);
    std::printf("%s: e  ours %.3f s, lhasa %.3f s: throughput ratio ours/lhasa %.2f\n",
                qPrintable(set), oursUnpack, lhasaUnpack, lhasaUnpack / oursUnpack);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/dravolin-lzh");
    for (const char* peer : {"jlha", "lhasa"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(peer)).isEmpty()) {
            std::fprintf(stderr, "%s is not installed (scripts/setup installs it)\n", peer);
            return 1;
        }
    }
    QTemporaryDir temporary;
    const QString store = temporary.path() + QStringLiteral("/store");
    const QString work = temporary.path() + QStringLiteral("/work");
    QDir().mkpath(store + QStringLiteral("/html"));
    QDir().mkpath(store + QStringLiteral("/image"));
    QDir().mkpath(work);
    MakeListings(store + QStringLiteral("/html"), QDate(2026, 12, 20));
    MakePictures(store + QStringLiteral("/image"));
    std::printf("best of %d runs each, %u cores\n", kRuns, std::thread::hardware_concurrency());
    const bool ok = Compare(store, work, QStringLiteral("html"), tool) &&
                    Compare(store, work, QStringLiteral("image"), tool);
    if (argc > 1) {
        // Keeps the store for a look: lzh_bench DIR
        QDir().mkpath(QString::fromLocal8Bit(argv[1]));
        Run(QStringLiteral("cp"), {QStringLiteral("-r"), store, QString::fromLocal8Bit(argv[1])},
            work);
    }
    return ok ? 0 : 1;
}
