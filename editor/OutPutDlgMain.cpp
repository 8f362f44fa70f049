/*
 * Runs the batch export dialog in two ways that end alike. The 高速导出 button (BitBtnOK2Click) checks
 * the range and folder in PrepareExport, then starts worker threads. A 500 ms timer (Timer1Timer)
 * moves the progress bar, and once the running-thread count reaches zero it tallies the workers,
 * frees them, and calls FinishExport for the single flush and the message before the dialog
 * closes. BitBtnOKClick exports the same range in a loop on the window thread. Both set the global
 * g_boBusy, which refuses a second start and refuses closing until the export is over.
 */
#include "OutPutDlgMain.h"

#include "ErrorText.h"
#include "GameImages.h"
#include "HUtil32.h"
#include "Prompts.h"
#include "VShare.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <optional>

bool g_boExportStarted = false;

// ---- TfrmOutPutDlg ----

TfrmOutPutDlg::TfrmOutPutDlg(QWidget* Parent)
    : TExportDlgBase(Parent, 262, 276,
                     {QStringLiteral("PNG"), QStringLiteral("BMP"), QStringLiteral("TGA"),
                      QStringLiteral("自动")}) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    RadioGroupImageFormat->setToolTip(
        QStringLiteral("自动模式会根据存储的文件格式导出相应的文件格式"));

    Label1 = new QLabel(QStringLiteral("大批量导出文件时，\n尽量把其他程序全部关闭\n开始导出时，\n"
                                       "不要在操作电脑，等待导出完成"),
                        this);
    Label1->setGeometry(8, 152, 246, 72);
    QFont Bold = Label1->font();
    Bold.setBold(true);
    Label1->setFont(Bold);
    Label1->setStyleSheet(QStringLiteral("color: red;"));

    BitBtnOK2 = AddButton(QStringLiteral("高速导出"), 48, 230);
    BitBtnClose = AddButton(QStringLiteral("取消"), 140, 230);
    // This button sits at the same spot as BitBtnOK2 and stays hidden, so only the threaded export
    // can be clicked; BitBtnOKClick can still be called from code.
    BitBtnOK = AddButton(QStringLiteral("导出"), 48, 230);
    BitBtnOK->hide();
    BitBtnOK2->setDefault(true); // Return confirms

    Timer1 = new QTimer(this);
    // The timer only starts when a threaded export starts and stops when that export ends, so it
    // never ticks while the dialog is idle.
    Timer1->setInterval(500);

    connect(BitBtnOK2, &QPushButton::clicked, this, [this] { BitBtnOK2Click(); });
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnClose, &QPushButton::clicked, this, [this] { BitBtnCloseClick(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TfrmOutPutDlg::~TfrmOutPutDlg() {
    // isActive is read before stop() because afterwards it is always false. Only an export that
    // was still running resets the shared count and flags, which would otherwise keep the main
    // window refusing to close.
    const bool Running = Timer1->isActive();
    Timer1->stop();
    // The workers read the open archive: they must be gone before it can be freed.
    FreeExportWorkers();
    // The flags are global: if they are left set after the dialog is gone, every later export
    // start and every close request is refused.
    if (Running) {
        SetRunningThreadCount(0);
        g_boExportStarted = false;
        g_boBusy = false;
    }
}

bool TfrmOutPutDlg::PrepareExport(std::string& Folder, int& Start, int& Stop) {
    Start = EditX->value();
    Stop = EditY->value();
    // The folder is checked first, so a bad folder is the one message shown even when the range is
    // also invalid.
    if (!TakeFolder(Folder, "/")) return false;
    const int Count = g_GameImages->ImageCount();
    // Both ends are inclusive and must lie inside the archive. For example, with 5 pictures, 0 to
    // 5 fails because Stop equals Count, and the message gives the valid range as 0 to 4. A Start
    // of -1 or a Stop below Start also fails.
    if (Stop < Start || Start < 0 || Stop >= Count) {
        ShowMessage(this,
                    ExportFailed +
                        QStringLiteral("\n图片范围 %1 到 %2 无效：资源文件中的图片为 0 到 %3。")
                            .arg(Start)
                            .arg(Stop)
                            .arg(Count - 1));
        return false;
    }
    return true;
}

void TfrmOutPutDlg::FinishExport(const std::string& Folder, int32_t Failed, int32_t Total,
                                 const TErrorInfo& Error) {
    // The pictures were written unflushed: one flush now, unless nothing could be written.
    TErrorInfo FlushError;
    // When every entry failed (Failed >= Total), nothing was written, so the flush is skipped and
    // counted as done. For example, 300 of 300 not started gives no flush and only the failure
    // text.
    const bool Flushed = Failed >= Total || FlushExport(Folder, FlushError);
    // Success needs both no failed entries and a flush that worked. Otherwise each failing part
    // appends its own logged line to the failure message.
    if (Failed <= 0 && Flushed) {
        ShowMessage(this, ExportDone);
        return;
    }
    QString Text = ExportFailed;
    if (Failed > 0) {
        WriteLog("批量导出图片: " + std::to_string(Failed) + " of " + std::to_string(Total) +
                     " pictures were not exported",
                 true);
        Text += QStringLiteral("\n%1 张图片中有 %2 张未能导出：").arg(Total).arg(Failed) +
                ErrorText(Error);
    }
    if (!Flushed) {
        WriteLog("批量导出图片: " + FlushError.What, true);
        Text += QStringLiteral("\n") + ErrorText(FlushError);
    }
    ShowMessage(this, Text);
}

void TfrmOutPutDlg::BitBtnOK2Click() {
    // Without an archive, or while another export runs, the click does nothing and shows no
    // message.
    if (!g_GameImages || g_boBusy) return;
    // Cleared so that the timer does nothing until this start has launched its workers.
    g_boExportStarted = false;
    SetButtonsEnabled(false);
    g_boBusy = true;
    // Any out-of-range choice is clamped to the four known kinds, 0 to 3.
    const uint8_t Format = uint8_t(std::clamp(ImageFormat(), 0, 3));
    std::string Folder;
    int Start = 0, Stop = 0;
    if (!PrepareExport(Folder, Start, Stop)) {
        g_boBusy = false;
        SetButtonsEnabled(true);
        return;
    }
    // The range is inclusive: Start 1 and Stop 5 give FTotal 5, which is also the progress bar's
    // maximum.
    FTotal = Stop - Start + 1;
    FNotStarted = 0;
    FNotStartedWhy = {};
    ProgressBar->setRange(0, FTotal);
    ProgressBar->setValue(0);
    try {
        // Any workers left from an earlier export are freed before the placements folder is made.
        // Both steps can throw, and a throw is caught before any worker exists.
        FreeExportWorkers();
        MakeExportPlacementFolder(Folder);
        // Kept for the timer tick, which calls FinishExport long after this function has returned.
        FFolder = Folder;
    } catch (const std::exception& E) {
        // Nothing was started: the dialog is usable again and tells why.
        WriteLog(std::string("批量导出图片: ") + E.what(), true);
        g_boBusy = false;
        SetButtonsEnabled(true);
        ShowMessage(this, ExportFailed + QStringLiteral("\n") + ErrorText(E));
        return;
    }
    // Workers that cannot be started are counted off at once: the timer's tick ends the
    // export (busy flag, buttons, message) once those that run have ended, or at once when
    // none could start.
    FNotStarted = StartExportWorkers(
        Folder, Format, Start, Stop, SaldrevikExportPolicy(), QueueTo(this),
        [this](TSaveToImageFile* Sender) { ThreadTerminate(Sender); }, FNotStartedWhy);
    if (FNotStarted > 0) WriteLog("批量导出图片: " + FNotStartedWhy.What, true);
    // The timer starts even if no worker could start. Its first tick then sees zero running and
    // ends the export with the not-started count as failures.
    Timer1->start();
    // Set last. Timer ticks and worker end handlers run only on the event loop, so they see this
    // after the function returns.
    g_boExportStarted = true;
}

void TfrmOutPutDlg::ThreadTerminate(TSaveToImageFile*) {
    // Reached on the window thread through QueueTo. Each decrement brings the timer closer to
    // seeing zero running workers and ending the export.
    DecRunningThreadCount(1);
}

void TfrmOutPutDlg::Timer1Timer() {
    // The count is read once so that the busy flag and the end decision in this tick agree.
    const int32_t Running = GetRunningThreadCount();
    if (g_boExportStarted) {
        g_boBusy = Running > 0;
        SetButtonsEnabled(!g_boBusy);
    }
    const int64_t Done = ExportedSoFar();
    // The value is clamped to the bar's maximum (FTotal), so the bar never goes past full.
    ProgressBar->setValue(int(std::min<int64_t>(Done, ProgressBar->maximum())));
    if (Running > 0 || !g_boExportStarted) return;

    Timer1->stop();
    g_boExportStarted = false;
    // Every worker has ended: the sums below are final.
    const TExportTally Tally = TallyExportWorkers();
    const int32_t Failed = FNotStarted + Tally.Failed;
    // If some workers never started, their shared reason is reported; otherwise the workers' first
    // error is.
    const TErrorInfo Error = FNotStarted > 0 ? FNotStartedWhy : Tally.FirstError;
    FreeExportWorkers();
    FinishExport(FFolder, Failed, FTotal, Error);
    close();
}

void TfrmOutPutDlg::BitBtnOKClick() {
    if (!g_GameImages || g_boBusy) return;
    SetButtonsEnabled(false);
    g_boBusy = true;
    const uint8_t Format = uint8_t(std::clamp(ImageFormat(), 0, 3));
    std::string Folder;
    int Start = 0, Stop = 0;
    if (!PrepareExport(Folder, Start, Stop)) {
        g_boBusy = false;
        SetButtonsEnabled(true);
        return;
    }
    const int32_t Total = Stop - Start + 1;
    ProgressBar->setRange(0, Total);
    ProgressBar->setValue(0);
    const std::string Placements = MakeExportPlacementFolder(Folder);
    int32_t Failed = 0;
    std::optional<TErrorInfo> FirstError;
    TGameImages& Images = *g_GameImages;
    for (int i = Start; i <= Stop; ++i) {
        // The bar moves before each entry, so after the loop it stands at Total.
        ProgressBar->setValue(ProgressBar->value() + 1);
        TErrorInfo Error;
        bool Ended = false;
        try {
            // Only a Failed result counts; an entry without a picture writes nothing and is not a
            // failure.
            if (ExportEntry(Images, i, Folder, Placements, Format, false, Error) ==
                TExportResult::Failed)
                ++Failed;
        } catch (const std::exception& E) {
            // As on a worker: the rest of the range is not exported.
            const TErrorInfo Cause = ErrorInfoOf(E);
            Error = StepErrorInfo(TErrorKind::PictureNotExported,
                                  "picture " + PictureNumberName(i) +
                                      " could not be exported: " + E.what(),
                                  PictureNumberName(i), &Cause);
            // Every remaining entry counts as failed. For example, Start 0, Stop 4 and a throw at
            // 2 add 3, giving "3 of 5".
            Failed += Stop - i + 1;
            Ended = true;
        }
        // Only the first error is kept for the message and logged, so a long run of failures adds
        // one log line.
        if (!Error.What.empty() && !FirstError) {
            FirstError = Error;
            WriteLog("批量导出图片: " + Error.What, true);
        }
        if (Ended) break;
        // Events are handled every 100 entries to keep the window repainting. A click during that
        // time is ignored because g_boBusy is set.
        if ((i - Start + 1) % 100 == 0) QCoreApplication::processEvents();
    }
    SetButtonsEnabled(true);
    g_boBusy = false;
    FinishExport(Folder, Failed, Total, FirstError.value_or(TErrorInfo{}));
    close();
}

bool TfrmOutPutDlg::CanClose() const {
    return !g_boBusy && GetRunningThreadCount() == 0;
}

void TfrmOutPutDlg::reject() {
    // Escape and the Cancel button both arrive here; while busy the dialog stays open and its
    // result is unchanged.
    if (!CanClose()) return;
    Timer1->stop();
    TDialogBase::reject();
}

void TfrmOutPutDlg::closeEvent(QCloseEvent* Event) {
    if (!CanClose()) {
        Event->ignore();
        return;
    }
    Timer1->stop();
    TDialogBase::closeEvent(Event);
}
