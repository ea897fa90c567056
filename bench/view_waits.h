#pragma once

// For the viewer's benchmarks: waiting on the window's views and on a bare one alike, and the
// store's listing as the harvest writes it from the sample service's page.

#include "cpu_time.h"
#include "harvest/page_editor.h"
#include "sample_service.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <functional>
#include <map>
#include <optional>
#include <vector>

inline constexpr int kViewWaitMs = 60000;

// Looked at after every batch of events: QTest::qWaitFor goes on handling events for as long as
// the engine keeps posting them, which is seconds after a page has come.
inline bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake; // so the deadline is seen with no event coming
    wake.start(1000);
    while (!done()) {
        if (timer.elapsed() > kViewWaitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Asked of the page by the same script in either view, so both pay the same for the answer.
inline std::optional<double> PageScrollY(QWebEnginePage* page) {
    std::optional<double> answer;
    bool answered = false;
    page->runJavaScript(QStringLiteral("window.scrollY"), QWebEngineScript::ApplicationWorld,
                        [&](const QVariant& value) {
                            answered = true;
                            bool ok = false;
                            const double y = value.toDouble(&ok);
                            if (ok) {
                                answer = y;
                            }
                        });
    WaitFor([&] { return answered; });
    return answer;
}

struct HourClickTimes {
    std::vector<double> wallMs;
    double cpuMs = 0; // the whole process tree's, over the clicks alone
};

// Clicks that alternate between 21:00 and 09:00, each timed until the page stands where that hour
// first put it; move(hour) asks the view for the hour.
inline HourClickTimes AlternatingHourClicks(QWebEnginePage* page,
                                            const std::function<void(int)>& move, int clicks) {
    std::map<int, double> offsets;
    for (const int hour : {21, 9}) {
        move(hour);
        WaitFor([page] { return PageScrollY(page).value_or(0) > 0; });
        offsets[hour] = PageScrollY(page).value_or(-1);
    }
    HourClickTimes times;
    const double cpuBefore = ProcessTreeCpuSeconds() * 1e3;
    for (int i = 0; i < clicks; ++i) {
        const int hour = i % 2 == 0 ? 21 : 9;
        QElapsedTimer timer;
        timer.start();
        move(hour);
        WaitFor([&] { return PageScrollY(page) == offsets[hour]; });
        times.wallMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    times.cpuMs = ProcessTreeCpuSeconds() * 1e3 - cpuBefore;
    return times;
}

// A VHF listing of Tokyo as the harvest writes it, and the pictures it shows put into image/.
inline QByteArray SampleListing(QDate date, QDate today, const QString& programFolder) {
    TextList list3{true, {}};
    const QByteArray listing = EditListingPage(
        sample::ListingPage(QStringLiteral("vhf"), QStringLiteral("tokyo"), date, today, 7), list3,
        nullptr);
    for (const QString& address : list3.items) {
        const QString name = address.section(u'/', -1);
        QFile picture(programFolder + QStringLiteral("/image/") + name);
        picture.open(QIODevice::WriteOnly);
        picture.write(sample::PictureBytes(name));
    }
    return listing;
}
