#pragma once

// The headless harvest run as a program on a temporary program folder, against the sample
// service on loopback.

#include "core/clock.h"
#include "core/modinifile.h"
#include "sample_service.h"

#include <QDate>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class HarvestToolFixture : public ::testing::Test {
protected:
    // Today's listings and one day either side, to be added to.
    static sample::ServiceOptions TodaysListings() {
        sample::ServiceOptions options;
        options.today = SystemClock().Today();
        options.horizonDays = 1;
        return options;
    }

    // Starts the service and points the settings at it.
    void StartService(const sample::ServiceOptions& options) {
        ASSERT_TRUE(m_folder.isValid());
        m_service = std::make_unique<sample::ListingService>(options);
        ASSERT_TRUE(m_service->Start());
        ASSERT_EQ(modIniFile(m_folder.path())
                      .WriteIniText(QStringLiteral("Url"), QStringLiteral("listing"),
                                    m_service->BaseUrl()),
                  1);
    }

    // Starts the tool on the folder, its output and errors together.
    void StartTool(QProcess& tool, const QProcessEnvironment& environment =
                                       QProcessEnvironment::systemEnvironment()) const {
        tool.setProcessEnvironment(environment);
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(DRAVOLIN_HARVEST_TOOL),
                   {QStringLiteral("--folder"), m_folder.path()});
        ASSERT_TRUE(tool.waitForStarted(10000));
    }

    QTemporaryDir m_folder;
    std::unique_ptr<sample::ListingService> m_service;
};
