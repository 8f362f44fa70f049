/*
 * Runs the batch export dialog's click path. The OK click checks the range and folder, then Export
 * disables the buttons, starts the export workers on the open archive and runs a local event loop.
 * The last worker's end handler quits that loop through the shared FWait. Meanwhile a timer copies
 * the exported count into the progress bar. After the wait, Export tallies the failures, adds the
 * workers that never started, flushes the folder when any picture could have been written, and
 * shows either success or the first error with its counts.
 */
#include "OutPutDlg.h"

#include "ErrorText.h"
#include "GameImages.h"
#include "Prompts.h"
#include "TormExport.h"
#include "TormPictures.h"
#include "TormaluneState.h"
#include "VShare.h"
#include "WindowQueue.h"

#include <QEventLoop>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>

TfrmOutPutDlg::TfrmOutPutDlg(QWidget* Parent)
    : TExportDlgBase(Parent, 266, 223,
                     {QStringLiteral("BMP"), QStringLiteral("PNG"), QStringLiteral("TGA")}) {
    BitBtnOK = AddButton(QStringLiteral("确定"), 48, 164);
    BitBtnClose = AddButton(QStringLiteral("取消"), 140, 164);
    BitBtnOK->setDefault(true); // Return confirms

    FProgressTimer = new QTimer(this);
    FProgressTimer->setInterval(100);
    connect(FProgressTimer, &QTimer::timeout, this, [this] {
        // The count is capped at the bar's maximum while still 64-bit, so the narrowing cast to
        // int cannot overflow.
        ProgressBar->setValue(int(std::min<int64_t>(ExportedSoFar(), ProgressBar->maximum())));
    });

    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
}

TfrmOutPutDlg::~TfrmOutPutDlg() {
    // The workers read the open archive: they must be gone before it can be freed.
    if (FWait) {
        // Zeroing the running count and quitting the wait lets Export's exec return; Export then
        // sees the dialog gone and touches nothing of it.
        FreeExportWorkers();
        SetRunningThreadCount(0);
        FWait->quit();
    }
}

void TfrmOutPutDlg::BitBtnOKClick() {
    if (!g_GameImages || g_boBusy) return;
    // A negative kind becomes 0 (BMP) and anything above 2 becomes 2 (TGA).
    const int Format = std::clamp(ImageFormat(), 0, 2);
    const int Start = EditX->value(), Stop = EditY->value();
    // With 8 entries, 0..7 is accepted, while 0..8, -1..2 and 3..2 return here without a message.
    if (Stop < Start || Start < 0 || Stop >= g_GameImages->ImageCount()) return;
    std::string Folder;
    if (!TakeFolder(Folder, "/\\")) return;
    Export(Folder, Start, Stop, Format);
}

void TfrmOutPutDlg::Export(const std::string& Folder, int Start, int Stop, int Format) {
    const int32_t Total = Stop - Start + 1;
    TExportTally Tally;
    {
        // The guard covers only the export itself; the outcome is shown after its scope ends.
        TBusyGuard Busy;
        SetButtonsEnabled(false);
        ProgressBar->setRange(0, Total);
        ProgressBar->setValue(0);
        try {
            FreeExportWorkers();
        } catch (const std::exception& E) {
            // Nothing was started: the dialog is usable again and tells why.
            g_ExceptionLog.Add(std::string("批量导出图片: ") + E.what());
            SetButtonsEnabled(true);
            ShowMessage(this, ExportFailed + QStringLiteral("\n") + ErrorText(E));
            return;
        }
        QEventLoop Wait;
        // FWait is set before any worker starts, so that an end handler can always find the wait
        // to quit.
        FWait = &Wait;
        // Workers that cannot be started are counted off at once, and told below.
        TErrorInfo NotStartedWhy;
        const int32_t NotStarted = StartExportWorkers(
            Folder, torm::EngineKind(uint8_t(Format)), Start, Stop, TormaluneExportPolicy(),
            QueueTo(this), [this](TSaveToImageFile* W) { ThreadTerminate(W); }, NotStartedWhy);
        // The window stays responsive while the workers write; the last end handler ends the
        // wait.
        FProgressTimer->start();
        const QPointer<TfrmOutPutDlg> Self(this);
        // When no worker started, nothing would ever quit the loop, so the wait is skipped.
        if (GetRunningThreadCount() > 0) Wait.exec();
        // Destroyed meanwhile: its destructor has stopped the workers.
        if (!Self) return;
        FProgressTimer->stop();
        FWait = nullptr;
        Tally = TallyExportWorkers();
        ProgressBar->setValue(int(std::min<int64_t>(ExportedSoFar(), Total)));
        FreeExportWorkers();
        // Workers that never started count as failed pictures too: if all 8 entries of 0..7 fail
        // to start, 8 of 8 are reported.
        if (NotStarted > 0) {
            Tally.Failed += NotStarted;
            Tally.FailedPictures += NotStarted;
            if (Tally.FirstError.What.empty()) Tally.FirstError = NotStartedWhy;
        }
        // The flush is skipped when every picture failed, for example 3 failures out of a total of
        // 3.
        if (Tally.FailedPictures < Total) {
            TErrorInfo FlushError;
            if (!FlushExport(Folder, FlushError) && Tally.FirstError.What.empty())
                Tally.FirstError = FlushError;
        }
        SetButtonsEnabled(true);
    }
    // The first failure: its English text for the log, its sentence for the user.
    const TErrorInfo& FirstError = Tally.FirstError;
    const int32_t FailedPictures = Tally.FailedPictures, FailedPlacements = Tally.FailedPlacements;
    if (FirstError.What.empty()) {
        ShowMessage(this, ExportDone);
        return;
    }
    g_ExceptionLog.Add("批量导出图片: " + FirstError.What);
    ShowMessage(this, ExportFailed +
                          QStringLiteral("\n%1 张图片中有 %2 张图片和 %3 个坐标文件未能写入：")
                              .arg(Total)
                              .arg(FailedPictures)
                              .arg(FailedPlacements) +
                          ErrorText(FirstError));
}

void TfrmOutPutDlg::ThreadTerminate(TSaveToImageFile*) {
    DecRunningThreadCount(1);
    // The count may already be zero or below, and FWait may be null once the wait has ended, so
    // both are checked.
    if (GetRunningThreadCount() <= 0 && FWait) FWait->quit();
}

bool TfrmOutPutDlg::CanClose() const {
    return !g_boBusy;
}
