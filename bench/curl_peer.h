#pragma once

// The curl tool as the harvest's peer: the same addresses, N at a time over its own connections,
// bodies thrown away: what the network alone costs.

#include "cpu_time.h"
#include "sample_service.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

struct CurlTime {
    double wall = 0;
    double cpu = 0; // the curl process's
};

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
                             bool immediate = false) {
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
    QProcess curl;
    const double cpuBefore = ChildrenCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), arguments);
    curl.waitForFinished(1'800'000);
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, ChildrenCpuSeconds() - cpuBefore};
}
