#include "core/text.h"
#include "harvest/export_sequence.h"
#include "harvest/harvest_summary.h"
#include "harvest/region_harvest.h"
#include "index/guide_export.h"
#include "platform/http_client.h"
#include "platform/message_prompter.h"
#include "ui/frmkelbrin.h"
#include "ui/off_thread.h"
#include "ui/status_note.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

namespace {

const QString kHarvestCaption = QStringLiteral("取込む");
const QString kStopCaption = QStringLiteral("中止");

} // namespace

// The caption says which branch runs: a click on "中止" arrives nested inside the harvest's
// yield and only asks it to stop.
void frmKelbrin::Command1Click() {
    if (m_command1->text() != kHarvestCaption) {
        StopHarvest();
        return;
    }
    // Between a stop click and the end of the page in hand the caption already reads "取込む";
    // a click then must neither start a second harvest nor undo the stop.
    if (m_harvest.IsRunning()) {
        return;
    }
    if (m_state.RegionNo == 0) {
        m_prompter.Ok(QStringLiteral("まず地域を指定してください"));
        m_list2->setFocus(Qt::OtherFocusReason); // where the region is chosen
        return;
    }
    StartHarvest();
}

void frmKelbrin::StartHarvest() {
    m_harvest.Begin(static_cast<std::uint64_t>(
        RegionHarvester::RegionsToHarvest(m_ini, m_state.RegionNo).size() *
        RegionHarvester::HarvestDays(m_ini) * kBandCount));
    m_command1->setText(kStopCaption);
    ShowStatusArea(QString());
    m_label3->setVisible(true);
    m_label3->raise();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DisableControls();
    m_command1->setEnabled(true);
    m_text1->setVisible(false);
    m_label5->setVisible(true);
    m_state.StopRequested = 0;

    HarvestEnvironment environment = MakeHarvestEnvironment(
        m_context.folder, m_ini, m_http, *m_context.clock, m_state.StopRequested, m_state.BandNo);
    // A harvest tool that handed its harvest over hears what the status line says, and the
    // same summary it would have printed itself.
    const RegionHarvester* running = nullptr;
    environment.status = [this](const QString& text) {
        ShowStatus(text);
        m_harvest.Status(text);
    };
    environment.yield = [] { QCoreApplication::processEvents(); };
    environment.progress = [this, &running](RegionNumber region, std::uint64_t visited) {
        ShowProgress(region, visited);
        m_harvest.Progress(region, running->Counts());
    };
    const http::TransferStats transfersBefore = m_http.Stats();
    QElapsedTimer elapsed;
    elapsed.start();
    // Each listing written goes into the index on a thread of its own while the harvest goes on,
    // and is in when the harvest ends; the watch words then count what this harvest wrote.
    m_indexKeeper.HarvestStarting();
    environment.listingWritten = [this](const QString& name) {
        m_harvest.Wrote(name);
        m_indexKeeper.ListingWritten(name);
    };
    // Every other control is locked, so while a transfer waits only 中止 and the close box can
    // act; a stop then gives up the probe in hand instead of waiting for it.
    m_http.SetIdleCallback([] { QCoreApplication::processEvents(); });
    RegionHarvester harvester(std::move(environment));
    running = &harvester;
    harvester.HarvestRegions(m_state.RegionNo);
    const bool indexed = m_indexKeeper.HarvestEnded();
    // The guide files the settings name follow what is stored now, written off the window's
    // thread; one not written is a write that failed.
    HarvestCounts counts = harvester.Counts();
    RunOffThread([this, &counts] {
        WriteSettingsGuides(m_context.folder, m_state.RegionNo, m_context.clock->Now(),
                            ChangedHourSequence(m_context.folder), counts.failedWrites);
    });
    http::TransferStats transfers = m_http.Stats();
    transfers.requests -= transfersBefore.requests;
    transfers.bytesReceived -= transfersBefore.bytesReceived;
    m_harvest.Finish(counts, transfers, harvester.Ending(), harvester.EndingMessage(),
                     static_cast<double>(elapsed.elapsed()) / 1000.0);
    m_http.SetIdleCallback(
        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });

    QApplication::restoreOverrideCursor();
    RefreshDayButtons(Today());
    Command14Click();
    EnableControls();
    m_label3->setVisible(false);
    m_command1->setText(kHarvestCaption);
    m_text1->setVisible(true);
    m_label5->setVisible(false);
    m_harvest.End();
    HarvestEnding();
    m_indexKeeper.CountNewHits(m_harvest.Written(), counts.listingsChanged);
    // The status line and Label3 leave with the harvest; what it did stays in the harvest
    // button's tooltip, where it covers nothing.
    m_command1->setToolTip(Utf8(FindControlDesign("Command1")->tooltip) + QLatin1Char('\n') +
                           HarvestEndNote(counts, harvester.Ending(), m_indexKeeper.NewHits()));
    // Writes that failed are no success: said as the tool's summary says them.
    QStringList closing;
    for (const QString& message :
         {harvester.EndingMessage(), FailedWritesMessage(counts.failedWrites),
          indexed || m_harvest.Written().isEmpty()
              ? QString()
              : QString::fromUtf8(IndexKeeper::kNotTakenMessage)}) {
        if (!message.isEmpty()) {
            closing.append(message);
        }
    }
    if (!closing.isEmpty() && !m_harvest.CloseAsked()) {
        m_prompter.Ok(closing.join(QStringLiteral("\n\n")));
    }
    if (m_harvest.TakeCloseAtEnd()) {
        close();
    }
}

void frmKelbrin::StopHarvest() {
    m_command1->setText(kHarvestCaption);
    m_text1->setVisible(true);
    m_label5->setVisible(false);
    m_state.StopRequested = 1;
    HarvestEnding();
}

// Both branches end here: the freshest listing of the region being viewed, band VHF, now.
void frmKelbrin::HarvestEnding() {
    m_state.BandNo = 0;
    Command15Click(0);
    Command14Click();
    SyncAddressAndPanes();
}

void frmKelbrin::ShowStatus(const QString& text) {
    // The harvest breaks its two lines with CR LF; a label breaks on LF alone.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    SetFittingText(m_label5, lines, kSystemFont);
}

void frmKelbrin::ShowProgress(RegionNumber region, std::uint64_t visited) {
    ShowStatusArea(m_harvest.ProgressText(region, visited));
}

void frmKelbrin::ShowStatusArea(const QString& text) {
    SetFittingText(m_label3, text, FindControlDesign("Label3")->fontPoints);
}
