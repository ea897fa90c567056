// Timed tool: our archiver beside jlha, lhasa and 7-Zip, in one run, pinned to the first 1, 2 and
// all of the CPUs this process may use (so that under taskset -c 10-14 it runs on 10-14). Each
// figure is the median wall time of runs that alternate with the peer's, with the CPU time (user +
// system) beside it, and a ratio to the peer's median: "a" against jlha -lh5- (time; size also
// against -lh7-), "e" against lhasa, an archive of 3,000 tiny pictures "e" and "t" against lhasa
// and 7-Zip, and the largest memory "a" takes on files of 1 MB and 64 MB against jlha's. The
// stores: the sample one (listing files from the sample service's day pages through the page
// editor, pictures and photographs) and one of 5,000 listing files, and large members (pages of 48
// and 37.7 MB, 32 MiB of random bytes). jlha is a Java program: each of its figures holds a JVM's
// start. Usage: lzh_bench [--quick] [DIR to keep the stores in]
#include "core/catalogue.h"
#include "core/posix/cores.h"
#include "cpus.h"
#include "harvest/page_editor.h"
#include "sample_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Photographs MakePictures draws and saves as JPEG, beside the few pictures it takes from the
// sample service.
constexpr int kPhotographs = 120;
constexpr int kTinyPictures = 3000;
// Bytes in each tiny picture. With 3,000 of them the contents come to only 378,000 bytes, so the
// work per member (headers, opening and creating files) weighs far more than the coding.
constexpr int kTinySize = 126;
constexpr int kLargeStoreFiles = 5000;

// Replaces whatever stood at path and gives false if it can't be opened or the write comes up
// short. It makes no folders: main creates them all before a store is filled.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Day pages of every band, region after region, until there are files listing files of at least
// bytes in all.
void MakeListings(const QString& folder, QDate today, int files, qint64 bytes) {
    // Both targets have to be met before the filling ends. With 300 files and 17,000,000 bytes it
    // goes on past file 300 while the bytes fall short; with 5,000 files and 0 bytes the count
    // alone decides. Thirty days of every region and band is the most it writes, whatever was
    // asked.
    int made = 0;
    qint64 size = 0;
    for (int day = 0; day < 30 && (made < files || size < bytes); ++day) {
        for (RegionNumber region = 1; region <= kRegionCount; ++region) {
            for (BandNumber band = 0; band < kBandCount; ++band) {
                // This leaves the band loop only. The remaining regions come to the same test at
                // their first band and stop there too, so nothing more is written, and the day
                // loop then ends on its own condition.
                if (made >= files && size >= bytes) {
                    break;
                }
                const QDate date = today.addDays(day);
                const QByteArray page =
                    sample::ListingPage(BandCodes(band), RegionCodes(region), date, today, 26);
                TextList pictures;
                const QByteArray listing = EditListingPage(page, pictures, {});
                WriteFile(folder + u'/' + ListingFileName(band, region, date), listing);
                ++made;
                size += listing.size();
            }
        }
    }
    std::printf("%s: %d listing files, %lld bytes\n", qPrintable(QDir(folder).dirName()), made,
                static_cast<long long>(size));
}

// Fills folder with the sample service's small pictures and the drawn photographs, then prints how
// many files were really written and their bytes. What can't be had or saved is left out of the
// count and doesn't stop the rest.
void MakePictures(const QString& folder) {
    int files = 0;
    qint64 bytes = 0;
    for (const char* name : {"chi.gif", "bs.gif", "hd.gif", "fm.gif", "new.gif", "re.gif", "ji.gif",
                             "st.gif", "ni.gif", "de.gif", "logo.gif"}) {
        const QByteArray picture = sample::PictureBytes(QString::fromLatin1(name));
        // An empty answer for a name means no file for it, so no member of zero bytes gets into
        // the store.
        if (!picture.isEmpty() && WriteFile(folder + u'/' + QString::fromLatin1(name), picture)) {
            ++files;
            bytes += picture.size();
        }
    }
    // A fixed seed: each run draws the same hues and noise, so stores made in different runs can
    // be compared.
    QRandomGenerator random(20261220);
    for (int i = 0; i < kPhotographs; ++i) {
        QImage image(320, 240, QImage::Format_RGB32);
        const int hue = random.bounded(360);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Noise drawn anew for each pixel gives the JPEG coder detail to keep; a smooth
                // gradient alone would shrink to very little.
                const int noise = random.bounded(40);
                // The hue starts at one value for the picture and moves by up to 39 across its
                // width, wrapping at 360: 350 at the left edge becomes 29 at the right. Saturation
                // runs from 120 to 179 down the picture. Value reaches at most 120 + 39 + 79 = 238
                // at this size, so the cap of 255 matters only for a wider image.
                image.setPixelColor(x, y,
                                    QColor::fromHsv((hue + x / 8) % 360, 120 + y / 4,
                                                    std::min(255, 120 + noise + x / 4)));
            }
        }
        // Padded to three digits, as in photo007.jpg, so that order by name is also order by
        // number.
        const QString path = folder + QStringLiteral("/photo%1.jpg").arg(i, 3, 10, QChar(u'0'));
        if (image.save(path, "JPEG", 85)) {
            ++files;
            bytes += QFileInfo(path).size();
        }
    }
    std::printf("image: %d pictures, %lld bytes\n", files, static_cast<long long>(bytes));
}

// The files bear a .gif name but hold plain random bytes, which an archiver can hardly shrink. The
// seed is fixed, so the set is the same each time.
void MakeTinyPictures(const QString& folder) {
    QRandomGenerator random(126);
    for (int i = 0; i < kTinyPictures; ++i) {
        QByteArray bytes(kTinySize, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random.bounded(256));
        }
        WriteFile(folder + QStringLiteral("/p%1.gif").arg(i, 4, 10, QChar(u'0')), bytes);
    }
    std::printf("tiny: %d pictures of %d bytes\n", kTinyPictures, kTinySize);
}

// size bytes of page over and over.
bool WriteRepeated(const QString& path, const QByteArray& page, qint64 size) {
    // The page is written whole as often as it fits and then cut to end exactly at size: a page of
    // 400 bytes and a size of 1,000 give pieces of 400, 400 and 200. The page must hold at least
    // one byte, since written moves on by the piece's length.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    for (qint64 written = 0; written < size;) {
        const qint64 n = std::min<qint64>(page.size(), size - written);
        file.write(page.constData(), n);
        written += n;
    }
    return true;
}

// Files of size bytes each, listing pages over and over: what a large member would hold.
void MakeLargeFiles(const QString& folder, int count, qint64 size) {
    // One page serves all the files, so those of one call are alike byte for byte: large0.htm,
    // large1.htm and so on. The first file that can't be opened ends the filling.
    const QByteArray page = sample::ListingPage(BandCodes(0), RegionCodes(8), QDate(2026, 12, 20),
                                                QDate(2026, 12, 20), 26);
    for (int i = 0; i < count; ++i) {
        if (!WriteRepeated(folder + QStringLiteral("/large%1.htm").arg(i), page, size)) {
            return;
        }
    }
}

// Large members as a large store has them: two long pages and packed bytes.
void MakeLargeMembers(const QString& folder) {
    const QByteArray page = sample::ListingPage(BandCodes(1), RegionCodes(13), QDate(2026, 12, 20),
                                                QDate(2026, 12, 20), 26);
    const std::pair<const char*, qint64> pages[] = {{"week.htm", 48'000'000},
                                                    {"month.htm", 37'700'000}};
    for (const auto& [name, size] : pages) {
        if (!WriteRepeated(folder + u'/' + QString::fromLatin1(name), page, size)) {
            return;
        }
    }
    // 32 << 20 is 33,554,432 bytes. Random content has no repeats worth coding, which shows how
    // the archivers deal with a member that won't shrink.
    QByteArray random(32 << 20, '\0');
    QRandomGenerator generator(32);
    // fillRange counts in 32-bit words, hence the division: 8,388,608 words cover the buffer
    // exactly because its size is a multiple of 4.
    generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    WriteFile(folder + QStringLiteral("/packed.bin"), random);
}

// What one run of a command took. The figures mean something only while ok is true; a default
// Measure stands for a failed run, so callers test ok before they divide by anything in it.
struct Measure {
    bool ok = false;
    double wall = 0;
    double cpu = 0;
    // Peak resident memory as wait4 reports it, which on Linux is in kilobytes.
    long maxRssKb = 0;
};

// Seconds on the monotonic clock, which setting the system time doesn't disturb. Only the
// difference between two calls has a meaning.
double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs command in folder pinned to cpus; its own wall time, CPU time and peak memory.
Measure Spawn(const QString& cpus, const QStringList& command, const QString& folder) {
    // taskset sets the CPU mask and then replaces itself with the command in the same process, so
    // the child waited for below is the command itself and its usage is what gets counted.
    std::vector<std::string> words{"taskset", "-c", cpus.toStdString()};
    for (const QString& word : command) {
        words.push_back(QFile::encodeName(word).toStdString());
    }
    // The pointers are taken only once words is complete: a later push_back could move the strings
    // and leave argv pointing at freed memory. words must also outlive the call to execvp.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // Encoded before the fork, so that the child has nothing left to do but make system calls.
    const std::string where = QFile::encodeName(folder).toStdString();
    // Started before the fork, so the wall time includes starting taskset and the program as well
    // as its work.
    const double start = Now();
    const pid_t child = ::fork();
    // The child leaves through _exit on each failure: a plain exit would flush its copy of the
    // parent's buffered stdout and print those lines twice. Status 126 means the folder or
    // /dev/null couldn't be opened, 127 that taskset couldn't be started; the parent treats both
    // as a failed run.
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (::chdir(where.c_str()) != 0 || null < 0) {
            ::_exit(126);
        }
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    Measure measure;
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) {
        return measure;
    }
    measure.wall = Now() - start;
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    // User and system time summed over the command's threads, so on several CPUs this can exceed
    // the wall time.
    measure.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    measure.maxRssKb = usage.ru_maxrss;
    // Death by a signal counts as a failure just as a non-zero exit status does.
    measure.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!measure.ok) {
        // The command's own output goes to /dev/null, so this line is what tells the user which
        // one failed.
        std::fprintf(stderr, "failed: %s\n", qPrintable(command.join(u' ')));
    }
    return measure;
}

// Leaves folder existing and empty; everything that was in it is deleted. The folder has to be
// there again afterwards because lhasa is run inside it and Spawn changes to it first.
void Fresh(const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

// One command of a comparison: what to do before each run, the command, where it runs.
struct Step {
    // Called before Spawn starts its clock, so clearing up isn't timed. It must hold a function
    // even when there is nothing to do, since calling an empty std::function throws.
    std::function<void()> prepare;
    QStringList command;
    // The command's working directory, against which relative names in the command are resolved.
    QString folder;
};

// Each step's median run (by wall time) of runs, the steps taking turns in every round (in an
// order turned each round), so that a change in the machine's load falls on all of them alike.
std::vector<Measure> Interleaved(int runs, const QString& cpus, const std::vector<Step>& steps) {
    // The result has one entry per step in the order of steps, whatever order they ran in, and
    // callers pick them out by index. runs must be at least 1, as the middle element is read
    // below.
    std::vector<std::vector<Measure>> measured(steps.size());
    for (int round = 0; round < runs; ++round) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            // With three steps the rounds run 0 1 2, then 1 2 0, then 2 0 1; with two steps the
            // first place simply alternates.
            const std::size_t i = (k + static_cast<std::size_t>(round)) % steps.size();
            steps[i].prepare();
            measured[i].push_back(Spawn(cpus, steps[i].command, steps[i].folder));
        }
    }
    std::vector<Measure> medians;
    for (std::vector<Measure>& all : measured) {
        // A single failed run spoils the step: its entry is a default Measure with ok false, not a
        // median of the runs that worked. The other steps keep theirs.
        if (std::any_of(all.begin(), all.end(), [](const Measure& m) { return !m.ok; })) {
            medians.push_back(Measure{});
            continue;
        }
        std::sort(all.begin(), all.end(),
                  [](const Measure& x, const Measure& y) { return x.wall < y.wall; });
        // With 3 runs this is index 1, the true middle; with an even number it is the upper of the
        // two middle ones. CPU time and memory come from that same run and are not medians of
        // their own.
        medians.push_back(all[all.size() / 2]);
    }
    return medians;
}

bool AllOk(const std::vector<Measure>& measures) {
    return std::all_of(measures.begin(), measures.end(), [](const Measure& m) { return m.ok; });
}

// The speed is the peer's time over ours, so more than 1 means ours is faster: 2 s against the
// peer's 3 s prints 1.50. The size and memory ratios printed elsewhere go the other way, ours over
// the peer's. Our CPU time is taken as at least 1 ms, so a run too short to register doesn't
// divide by zero.
void Line(const char* what, const char* ours, const Measure& us, const char* peer,
          const Measure& them) {
    std::printf("  %-22s %s %7.3f s (cpu %7.3f s)  %-6s %7.3f s (cpu %7.3f s)  "
                "speed %s/%s: %5.2f wall, %5.2f cpu\n",
                what, ours, us.wall, us.cpu, peer, them.wall, them.cpu, ours, peer,
                them.wall / us.wall, them.cpu / std::max(us.cpu, 1e-3));
}

struct Setup {
    QString tool;
    QString work;
    int runs = 3;
};

// "a" beside jlha and "e" beside lhasa on the files of source.
bool CompareStore(const Setup& setup, const QString& source, const QString& cpus) {
    // The store's folder name (html, image, listings5000, large-members) starts each name in work,
    // which keeps one store's archives apart from another's.
    const QString set = QDir(source).dirName();
    // Given to the tool without an extension; the archive is then looked for under this name with
    // .lzh added.
    const QString ours = setup.work + u'/' + set + QStringLiteral("-ours");
    const QString jlhaArchive = setup.work + u'/' + set + QStringLiteral("-jlha.lzh");
    const QString out = setup.work + u'/' + set + QStringLiteral("-out");
    const QStringList names = QDir(source).entryList(QDir::Files, QDir::Name);
    const QString jlha7Archive = setup.work + u'/' + set + QStringLiteral("-jlha7.lzh");
    // Each archive is removed before its run, so both programs write a new one every time instead
    // of meeting the last round's.
    const std::vector<Measure> packs = Interleaved(
        setup.runs, cpus,
        {{[&] { QFile::remove(ours + QStringLiteral(".lzh")); },
          {setup.tool, QStringLiteral("a"), ours, source + QStringLiteral("/*")},
          setup.work},
         {[&] { QFile::remove(jlhaArchive); },
          QStringList{QStringLiteral("jlha"), QStringLiteral("aq"), jlhaArchive} + names, source}});
    // Must follow the packing: both programs unpack the archive our last "a" run left behind, so
    // lhasa's success also shows that another program can read it. They share one output folder,
    // emptied before each run; ours is told the folder, lhasa unpacks into its working directory.
    const std::vector<Measure> unpacks = Interleaved(
        setup.runs, cpus,
        {{[&] { Fresh(out); },
          {setup.tool, QStringLiteral("e"), ours + QStringLiteral(".lzh"), out + u'/'},
          setup.work},
         {[&] { Fresh(out); },
          {QStringLiteral("lhasa"), QStringLiteral("xq"), ours + QStringLiteral(".lzh")},
          out}});
    // The -lh7- archive is wanted for its size alone, so one run without a median is enough.
    QFile::remove(jlha7Archive);
    const Measure jlha7 = Spawn(
        cpus, QStringList{QStringLiteral("jlha"), QStringLiteral("ao7q"), jlha7Archive} + names,
        source);
    // Nothing is printed for the store if any part failed; the ratios below would otherwise divide
    // by zero times or sizes.
    if (!AllOk(packs) || !AllOk(unpacks) || !jlha7.ok) {
        return false;
    }
    const Measure& pack = packs[0];
    const Measure& jlha = packs[1];
    const Measure& unpack = unpacks[0];
    const Measure& lhasa = unpacks[1];
    const qint64 oursSize = QFileInfo(ours + QStringLiteral(".lzh")).size();
    const qint64 jlhaSize = QFileInfo(jlhaArchive).size();
    const qint64 jlha7Size = QFileInfo(jlha7Archive).size();
    // Below 1 means our archive is the smaller: 900 bytes against 1,000 prints 0.9000.
    std::printf(" %s, cpus %s: size ours %lld, jlha -lh5- %lld, -lh7- %lld bytes: "
                "ours/jlha -lh5- %.4f, ours/jlha -lh7- %.4f\n",
                qPrintable(set), qPrintable(cpus), static_cast<long long>(oursSize),
                static_cast<long long>(jlhaSize), static_cast<long long>(jlha7Size),
                static_cast<double>(oursSize) / static_cast<double>(jlhaSize),
                static_cast<double>(oursSize) / static_cast<double>(jlha7Size));
    Line("a", "ours", pack, "jlha", jlha);
    Line("e", "ours", unpack, "lhasa", lhasa);
    return true;
}

// The archive of tiny pictures: "e" and "t" beside lhasa and 7-Zip.
bool CompareTiny(const Setup& setup, const QString& source, const QString& cpus) {
    const QString archive = setup.work + QStringLiteral("/tiny.lzh");
    const QString out = setup.work + QStringLiteral("/tiny-out");
    // Packed once and then shared by all the CPU sets, as packing isn't measured here. In a kept
    // DIR an archive from an earlier run is used as it stands; delete tiny.lzh to have it packed
    // anew.
    if (!QFileInfo::exists(archive) &&
        !Spawn(cpus,
               {setup.tool, QStringLiteral("a"), setup.work + QStringLiteral("/tiny"),
                source + QStringLiteral("/*")},
               setup.work)
             .ok) {
        return false;
    }
    const auto fresh = [&] { Fresh(out); };
    // Testing an archive needs no output folder, but Interleaved calls prepare regardless.
    const auto none = [] {};
    // 7-Zip wants the output folder joined to -o in one argument, and -y answers its questions so
    // that a run can't stop to wait for a reply.
    const std::vector<Measure> extracts =
        Interleaved(setup.runs, cpus,
                    {{fresh, {setup.tool, QStringLiteral("e"), archive, out + u'/'}, setup.work},
                     {fresh, {QStringLiteral("lhasa"), QStringLiteral("xq"), archive}, out},
                     {fresh,
                      {QStringLiteral("7zz"), QStringLiteral("x"), QStringLiteral("-y"),
                       QStringLiteral("-o") + out, archive},
                      setup.work}});
    const std::vector<Measure> checks =
        Interleaved(setup.runs, cpus,
                    {{none, {setup.tool, QStringLiteral("t"), archive}, setup.work},
                     {none, {QStringLiteral("lhasa"), QStringLiteral("tq"), archive}, setup.work},
                     {none, {QStringLiteral("7zz"), QStringLiteral("t"), archive}, setup.work}});
    const Measure& e = extracts[0];
    const Measure& eLhasa = extracts[1];
    const Measure& eSeven = extracts[2];
    const Measure& t = checks[0];
    const Measure& tLhasa = checks[1];
    const Measure& tSeven = checks[2];
    if (!e.ok || !eLhasa.ok || !eSeven.ok || !t.ok || !tLhasa.ok || !tSeven.ok) {
        return false;
    }
    std::printf(" tiny (%d members of %d bytes), cpus %s:\n", kTinyPictures, kTinySize,
                qPrintable(cpus));
    // The one median of ours is set against each peer in turn, so its times appear twice.
    Line("e", "ours", e, "lhasa", eLhasa);
    Line("e", "ours", e, "7z", eSeven);
    Line("t", "ours", t, "lhasa", tLhasa);
    Line("t", "ours", t, "7z", tSeven);
    return true;
}

// The largest memory "a" takes on files of one size, beside jlha's.
bool CompareMemory(const Setup& setup, const QString& folder, const QString& cpus) {
    // One run of each program, without medians: the peak memory is the figure sought and the times
    // are only printed beside it. Both calls from main use the same archive names, hence the
    // removal first.
    const QString ours = setup.work + QStringLiteral("/memory-ours");
    const QString jlhaArchive = setup.work + QStringLiteral("/memory-jlha.lzh");
    QFile::remove(ours + QStringLiteral(".lzh"));
    QFile::remove(jlhaArchive);
    const Measure us = Spawn(
        cpus, {setup.tool, QStringLiteral("a"), ours, folder + QStringLiteral("/*")}, setup.work);
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    const Measure jlha =
        Spawn(cpus, QStringList{QStringLiteral("jlha"), QStringLiteral("aq"), jlhaArchive} + names,
              folder);
    if (!us.ok || !jlha.ok) {
        return false;
    }
    std::printf("  max RSS of a on %s: ours %.1f MB, jlha %.1f MB: ours/jlha %.2f "
                "(ours %.3f s, jlha %.3f s)\n",
                qPrintable(QDir(folder).dirName()), static_cast<double>(us.maxRssKb) / 1024.0,
                static_cast<double>(jlha.maxRssKb) / 1024.0,
                static_cast<double>(us.maxRssKb) / static_cast<double>(jlha.maxRssKb), us.wall,
                jlha.wall);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // Taking the flag out wherever it stands leaves DIR, if given, as the first argument.
    const bool quick = arguments.removeAll(QStringLiteral("--quick")) > 0;
    // Checked before any store is built, so a missing program is reported at once and not after
    // minutes of filling. The search goes through PATH, as execvp's does.
    for (const char* peer : {"jlha", "lhasa", "7zz", "taskset"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(peer)).isEmpty()) {
            std::fprintf(stderr, "%s is not installed (scripts/setup installs it)\n", peer);
            return 1;
        }
    }
    // Deleted with all its contents when main returns; stores last beyond the run only if a DIR
    // was named.
    QTemporaryDir temporary;
    const QString root = arguments.isEmpty() ? temporary.path() : arguments.first();
    Setup setup;
    // Our archiver is expected in the same folder as this program.
    setup.tool = QCoreApplication::applicationDirPath() + QStringLiteral("/dravolin-lzh");
    setup.work = root + QStringLiteral("/work");
    const QString sample = root + QStringLiteral("/sample");
    const QString large = root + QStringLiteral("/listings5000");
    const QString tiny = root + QStringLiteral("/tiny");
    const QString megabyte = root + QStringLiteral("/1MB");
    const QString big = root + QStringLiteral("/64MB");
    const QString largeMembers = root + QStringLiteral("/large-members");
    const QStringList folders{sample + QStringLiteral("/html"),
                              sample + QStringLiteral("/image"),
                              large,
                              tiny,
                              megabyte,
                              big,
                              largeMembers,
                              setup.work};
    for (const QString& folder : folders) {
        QDir().mkpath(folder);
    }
    const QDate today(2026, 12, 20);
    // This one folder answers for all the stores: if it holds anything, none of them is made and
    // those in DIR are used as they are.
    if (QDir(sample + QStringLiteral("/html")).isEmpty()) {
        MakeListings(sample + QStringLiteral("/html"), today, 300, 17'000'000);
        MakePictures(sample + QStringLiteral("/image"));
        MakeTinyPictures(tiny);
        MakeLargeFiles(megabyte, 4, 1'000'000);
        MakeLargeFiles(big, 2, 64'000'000);
        MakeLargeMembers(largeMembers);
        if (!quick) {
            MakeListings(large, today, kLargeStoreFiles, 0);
        }
    }
    // The first one, two and all of the CPUs this process may run on.
    QStringList usable;
    for (const int cpu : AllowedCpus()) {
        usable.append(QString::number(cpu));
    }
    // Keeps the list from being empty, as first() below needs an element.
    if (usable.isEmpty()) {
        usable.append(QStringLiteral("0"));
    }
    // CPUs 10 to 14 give the sets "10", "10,11" and "10,11,12,13,14". With two CPUs the pair is
    // already all of them, so there are two sets, and with one CPU just one.
    QStringList cpuSets{usable.first()};
    if (usable.size() >= 2) {
        cpuSets.append(usable.mid(0, 2).join(u','));
    }
    if (usable.size() > 2) {
        cpuSets.append(usable.join(u','));
    }
    bool ok = true;
    for (const QString& cpus : cpuSets) {
        std::printf("== pinned to cpus %s\n", qPrintable(cpus));
        setup.runs = 3;
        // After the first failure ok stays false and the && skips every later comparison, the
        // memory ones included; only the headings are still printed.
        ok = ok && CompareStore(setup, sample + QStringLiteral("/html"), cpus) &&
             CompareStore(setup, sample + QStringLiteral("/image"), cpus) &&
             CompareTiny(setup, tiny, cpus) && CompareStore(setup, largeMembers, cpus);
        if (!quick) {
            ok = ok && CompareStore(setup, large, cpus);
        }
        // Into a pipe or a file stdout is buffered in blocks; flushing here shows each CPU set's
        // figures as soon as they are complete.
        std::fflush(stdout);
    }
    std::printf("== memory, all cpus\n");
    // The sets grow from one to the next, so the last is the widest.
    const QString all = cpuSets.last();
    ok = ok && CompareMemory(setup, megabyte, all) && CompareMemory(setup, big, all);
    // The exit status tells whether every command ran through, not how fast: a poor ratio still
    // gives 0.
    return ok ? 0 : 1;
}
