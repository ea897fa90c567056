/*
 * Runs the sample listing server from the command line until a signal ends it. main answers help
 * and version requests first, then has ParseArguments fill the service's options or name what it
 * refused. The stop signals are blocked before the service starts; main then sleeps in sigwait
 * while the service's threads answer requests. The exit code is 0 after a stop, 1 when the port
 * cannot be opened and 2 for a bad command line.
 */
#include "core/posix/terminal_charset.h"
#include "core/version_text.h"
#include "sample_service.h"

#include <QString>
#include <QStringList>
#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <optional>
#include <pthread.h>
#include <utility>

namespace {

constexpr int kDefaultPort = 8470;

// The count in the type must follow the rows: one row too many does not compile, one too few
// leaves an entry without a name. PrintUsage repeats the names by hand.
constexpr std::array<std::pair<const char*, sample::Fault>, 15> kFaultNames = {{
    {"none", sample::Fault::None},
    {"cut", sample::Fault::CutBody},
    {"500", sample::Fault::Status500},
    {"stall", sample::Fault::Stall},
    {"endless", sample::Fault::EndlessBody},
    {"redirect", sample::Fault::RedirectToNonWeb},
    {"trickle", sample::Fault::Trickle},
    {"silent", sample::Fault::Silent},
    {"206", sample::Fault::Partial206},
    {"204", sample::Fault::NoContent204},
    {"shared-name", sample::Fault::SharedPictureName},
    {"non-ascii", sample::Fault::NonAsciiPictures},
    {"empty", sample::Fault::EmptyBody},
    {"redesign", sample::Fault::Redesigned},
    {"maintenance", sample::Fault::Maintenance},
}};

// Goes to standard output when asked for, and to standard error after a refused command line.
void PrintUsage(std::FILE* stream) {
    std::fputs("usage: listing-service [--port N] [--horizon DAYS] [--latency MS]\n"
               "                       [--fault none|cut|500|stall|endless|redirect|trickle|\n"
               "                                silent|206|204|shared-name|non-ascii|empty|\n"
               "                                redesign|maintenance]\n"
               "                       [--fault-pictures] [--picture-fault NAME]\n"
               "                       [--today YYYY-MM-DD] [--vocabulary sample|realistic]\n"
               "                       [--retry-after SECONDS] [--flaky PERCENT] [--log]\n"
               "       listing-service --help | --version\n"
               "--picture-fault gives pictures alone a fault (cut, empty, ...).\n"
               "--retry-after: the first request and one in every 100 get 429 and that wait.\n"
               "--flaky: that share of addresses fails its first request (cut short, 500, 502,\n"
               "         504); the second is answered.\n"
               "--log: each request's start (ms), client port and path on standard output.\n"
               "--vocabulary realistic: thousands of titles and names, a few words in most\n"
               "         hours and most in very few, as real listings; sample (the default):\n"
               "         a few dozen words.\n"
               "Serves sample listing and weather pages on 127.0.0.1 until SIGINT or SIGTERM.\n",
               stream);
}

// The options that take a value.
const QStringList kValued = {
    QStringLiteral("--port"),          QStringLiteral("--horizon"),    QStringLiteral("--latency"),
    QStringLiteral("--retry-after"),   QStringLiteral("--flaky"),      QStringLiteral("--fault"),
    QStringLiteral("--picture-fault"), QStringLiteral("--vocabulary"), QStringLiteral("--today")};

// Both bounds are allowed values. Empty text, trailing letters and numbers too large for an int
// give nothing, which stays distinct from a valid 0.
std::optional<int> Number(const QString& text, int lowest, int highest) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= lowest && value <= highest ? std::optional<int>(value) : std::nullopt;
}

// Names must match exactly, upper and lower case included.
std::optional<sample::Fault> FaultNamed(const QString& name) {
    for (const auto& [text, fault] : kFaultNames) {
        if (name == QLatin1StringView(text)) {
            return fault;
        }
    }
    return std::nullopt;
}

// Nothing when the command line is wrong, and then why, the argument named as typed.
std::optional<sample::ServiceOptions> ParseArguments(const QStringList& arguments,
                                                     QString& refused) {
    sample::ServiceOptions options;
    options.port = kDefaultPort;
    // Starts at 1 because the first argument is the program's name. An option given twice keeps
    // its last value.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (option == u"--fault-pictures") {
            options.faultPictures = true;
            continue;
        }
        if (option == u"--log") {
            options.printLog = true;
            continue;
        }
        // Tested before a value is looked for, so an unknown option at the end is called unknown
        // and not blamed for a missing value.
        if (!kValued.contains(option)) {
            refused = QStringLiteral("unknown option: ") + option;
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            refused = QStringLiteral("no value after ") + option;
            return std::nullopt;
        }
        // Steps over the value, whatever it looks like: in "--port --log", "--log" is the value
        // and is refused as a bad one.
        const QString& value = arguments[++i];
        std::optional<int> number;
        // number is assigned just where the option's name matches. A value out of range leaves it
        // empty and falls through the other branches: "--port 70000" ends as "bad value for
        // --port: 70000".
        if (option == u"--port" && (number = Number(value, 0, 65535))) {
            options.port = *number;
        } else if (option == u"--horizon" && (number = Number(value, 0, 3650))) {
            options.horizonDays = *number;
        } else if (option == u"--latency" && (number = Number(value, 0, 600'000))) {
            options.latencyMs = *number;
        } else if (option == u"--retry-after" && (number = Number(value, 1, 86'400))) {
            options.retryAfterSeconds = *number;
        } else if (option == u"--flaky" && (number = Number(value, 0, 100))) {
            options.flakyPercent = *number;
        } else if (const auto fault = FaultNamed(value); option == u"--fault" && fault) {
            // The name was looked up once in the condition above; fault stays in scope for the
            // --picture-fault branch as well.
            options.fault = *fault;
        } else if (option == u"--picture-fault" && fault) {
            options.pictureFault = *fault;
        } else if (option == u"--vocabulary" && (value == u"sample" || value == u"realistic")) {
            options.vocabulary =
                value == u"sample" ? sample::Vocabulary::Sample : sample::Vocabulary::Realistic;
        } else if (option == u"--today" && QDate::fromString(value, Qt::ISODate).isValid()) {
            options.today = QDate::fromString(value, Qt::ISODate);
        } else {
            refused = QStringLiteral("bad value for ") + option + QStringLiteral(": ") + value;
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, ""); // the terminal's charset for the version's Japanese lines
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    // Looks through the whole list before any parsing, so a help request wins wherever it stands,
    // even beside a wrong option.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        PrintUsage(stdout);
        return 0;
    }
    if (arguments.contains(QStringLiteral("--version")) ||
        arguments.contains(QStringLiteral("-V"))) {
        std::fputs(posix::ToTerminalCharset(VersionText("dravolin-sample-service")).c_str(),
                   stdout);
        return 0;
    }
    QString refused;
    const std::optional<sample::ServiceOptions> options = ParseArguments(arguments, refused);
    if (!options) {
        std::fprintf(stderr, "dravolin-sample-service: %s\n", refused.toLocal8Bit().constData());
        PrintUsage(stderr);
        return 2;
    }

    // Blocked before the server threads exist, so they inherit the mask and only sigwait sees
    // the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Without the block, either signal would end the process by its default action and Stop would
    // not run.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sample::ListingService service(*options);
    if (!service.Start()) {
        std::fprintf(stderr, "listing-service: cannot listen on 127.0.0.1:%d\n", options->port);
        return 1;
    }
    // Takes the address from the running service, not from the options.
    std::printf("listening on %s\n", qPrintable(service.BaseUrl()));
    // Standard output is buffered in full when it goes to a pipe; without the flush, a script
    // waiting for this line would not see it while main sleeps.
    std::fflush(stdout);

    int received = 0;
    // Either signal leads to the same stop, so the number received is not looked at.
    sigwait(&stopSignals, &received);
    service.Stop();
    return 0;
}
