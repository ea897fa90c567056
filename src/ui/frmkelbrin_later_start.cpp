#include "harvest/region_harvest.h"
#include "platform/instance_channel.h"
#include "ui/frmkelbrin.h"

#include <QApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QTimer>

// Answers, as the harvest tool reads them: "taken" (status lines, progress and the summary
// follow), "busy" (a box or dialog is open, or an export or import holds the lock), "no-region".
void frmKelbrin::AnswerLaterStart(InstanceConnection* connection, const QJsonObject& message) {
    const QString asked = message.value(QStringLiteral("ask")).toString();
    if (asked == u"raise") {
        // Many asks in a row raise the window once, not once each.
        if (m_raiseGate.Take(m_context.clock->Now())) {
            if (isMinimized()) {
                // Back in the state it had before: showNormal() would bring a maximized window
                // back at its normal size.
                setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            }
            raise();
            activateWindow();
        }
        connection->Send({{QStringLiteral("answer"), QStringLiteral("raised")}});
    } else if (asked == u"harvest") {
        TakeHarvest(connection);
    } else if (asked == u"stop") {
        // A stopped tool stops the harvest it handed over, as 中止 would; one the person started
        // here is theirs to stop.
        if (m_state.StopRequested == 0 && m_harvest.MayBeStoppedBy(connection)) {
            StopHarvest();
        }
    }
}

void frmKelbrin::TakeHarvest(InstanceConnection* connection) {
    const auto answer = [connection](const char* text) {
        connection->Send({{QStringLiteral("answer"), QLatin1String(text)}});
    };
    // What the tool needs for its progress line: the regions in order, the pages of each.
    const auto taken = [this, connection] {
        QJsonArray regions;
        for (const RegionNumber region :
             RegionHarvester::RegionsToHarvest(m_ini, m_state.RegionNo)) {
            regions.append(region);
        }
        connection->Send(
            {{QStringLiteral("answer"), QStringLiteral("taken")},
             {QStringLiteral("regions"), regions},
             {QStringLiteral("pagesPerRegion"), RegionHarvester::HarvestDays(m_ini) * kBandCount}});
    };
    // A box or dialog waits for the person; a harvest started behind it would run under it.
    if (QApplication::activeModalWidget() != nullptr || !isVisible()) {
        answer("busy");
        return;
    }
    if (m_harvest.IsRunning()) {
        // Let the running harvest finish: the tool hears the rest of it.
        m_harvest.Follow(connection);
        taken();
        return;
    }
    // Export, import and the favourites' register mode lock the harvest button too.
    if (!m_command1->isEnabled()) {
        answer("busy");
        return;
    }
    if (m_state.RegionNo == 0) {
        answer("no-region");
        return;
    }
    m_harvest.Follow(connection);
    taken();
    // From the event loop, as a click would come, not from inside the socket's notice.
    QTimer::singleShot(0, this, [this] {
        if (!m_harvest.IsRunning() && m_command1->isEnabled() && m_state.RegionNo != 0) {
            m_harvest.MarkHandedOver();
            Command1Click();
        } else if (!m_harvest.IsRunning()) {
            m_harvest.LetFollowersGo({{QStringLiteral("answer"), QStringLiteral("busy")}});
        }
    });
}
