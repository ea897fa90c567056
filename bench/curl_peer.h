#pragma once

// The curl tool as the harvest's peer: the same addresses, N at a time over its own connections,
// bodies thrown away: what the network alone costs. Both run as fresh processes, timed alike.

#include "core/catalogue.h"
#include "core/modinifile.h"
#include "core/program_context.h"
#include "core/settings_table.h"
#include "cpu_time.h"
#include "cpus.h"
#include "sample_service.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct CurlTime {
    double wall = 0;
    double cpu = 0; // the whole process's
    int exitCode = -1;
};

inline QString CpuList(const std::vector<int>& cpus) {
    QStringList parts;
    for (const int cpu : cpus) {
        parts.append(QString::number(cpu));
    }
    return parts.join(u',');
}

// One run of a program as a fresh process on the given CPUs (any, when none are given), its
// output thrown away: wall time from its start to its end, and CPU time from wait4, which holds
// all of the process's threads and the children it waited for.
inline CurlTime RunPinned(const QString& program, const QStringList& arguments,
                          const std::vector<int>& cpus = {}) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        return {};
    }
    std::vector<QByteArray> words{QFile::encodeName(path)};
    for (const QString& argument : arguments) {
        words.push_back(QFile::encodeName(argument));
    }
    std::vector<char*> argv;
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const cpu_set_t set = CpuSet(cpus);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (!cpus.empty()) {
            sched_setaffinity(0, sizeof set, &set);
        }
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    CurlTime time;
    if (child < 0) {
        return time;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        return time;
    }
    time.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    time.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    time.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return time;
}

// What a harvest asked the service for, in the order it asked: the peer's list.
inline QList<QByteArray> LoggedAddresses(const sample::ListingService& service,
                                         const std::vector<sample::LoggedRequest>& requests) {
    QList<QByteArray> addresses;
    for (const sample::LoggedRequest& request : requests) {
        addresses.append(
            (service.BaseUrl().chopped(1) + QString::fromStdString(request.path)).toUtf8());
    }
    return addresses;
}

// `immediate` opens the connections at once instead of reusing the first.
inline CurlTime CurlParallel(const QList<QByteArray>& addresses, int parallel,
                             bool immediate = false, const std::vector<int>& cpus = {}) {
    QTemporaryDir scratch;
    const QString config = scratch.filePath(QStringLiteral("curl-urls.txt"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        for (const QByteArray& address : addresses) {
            file.write("url = \"" + address + "\"\noutput = \"/dev/null\"\n");
        }
    }
    QStringList arguments{QStringLiteral("--silent"), QStringLiteral("--compressed"),
                          QStringLiteral("--parallel")};
    if (immediate) {
        arguments << QStringLiteral("--parallel-immediate");
    }
    arguments << QStringLiteral("--parallel-max") << QString::number(parallel)
              << QStringLiteral("--config") << config;
    return RunPinned(QStringLiteral("curl"), arguments, cpus);
}

// A program folder for a first harvest of every region with the given connections, the rest as
// the program sets it.
inline void PrepareAllRegions(const QString& folder, const QString& listingBase, int connections) {
    QDir().mkpath(HtmlFolder(folder));
    QDir().mkpath(ImageFolder(folder));
    const modIniFile ini(folder);
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"), listingBase);
    ini.WriteIniText(QStringLiteral("Url"), QStringLiteral("connections"),
                     QString::number(connections));
    ini.WriteIniText(QStringLiteral("Past"), QStringLiteral("place"), QStringLiteral("1"));
    for (RegionNumber region = 1; region <= kRegionCount; ++region) {
        WriteRegionChosen(ini, region, true);
    }
}
