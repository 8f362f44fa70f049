#pragma once
// TfrmOutPutDlg: the batch export. It writes a range of entries of the open archive
// (g_GameImages) as numbered picture files "%.5d" + extension into a folder, each with its
// offsets in "Placements/%.5d.txt", on TSaveToImageFile worker threads (ExportWorker) that a
// 500 ms timer of the dialog watches, and flushes what they wrote once at the end. Its
// picture kinds: 0 PNG, 1 BMP, 2 TGA, 3 自动.
#include "ExportDlgBase.h"
#include "ExportWorker.h"
#include "WindowQueue.h"

#include <cstdint>
#include <string>

class QCloseEvent;
class QLabel;
class QPushButton;
class QTimer;

// Set once an export has started all its workers; the dialog's timer acts only while it is
// set. Window thread only.
extern bool g_boExportStarted;

class TfrmOutPutDlg : public TExportDlgBase {
    Q_OBJECT
public:
    explicit TfrmOutPutDlg(QWidget* Parent = nullptr);
    // Stops and waits for the workers of a running export.
    ~TfrmOutPutDlg() override;

    // 高速导出: starts the export on worker threads.
    void BitBtnOK2Click();
    // Every 500 ms during an export: progress, and the end once every worker has ended.
    void Timer1Timer();
    // A worker's end handler (window thread).
    void ThreadTerminate(TSaveToImageFile* Sender);
    // The same export on the window thread (its button is never shown).
    void BitBtnOKClick();

    QLabel* Label1 = nullptr;
    QPushButton* BitBtnOK2 = nullptr;
    QPushButton* BitBtnClose = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QTimer* Timer1 = nullptr;

public slots:
    // Refused while an export runs (Escape included).
    void reject() override;

protected:
    // Closing is allowed only while g_boBusy is clear and no worker runs; it stops the timer.
    void closeEvent(QCloseEvent* Event) override;

private:
    // The checks shared by both exports: the folder (with "/") and the range. False, after
    // telling the user, when there is nothing to export.
    bool PrepareExport(std::string& Folder, int& Start, int& Stop);
    // The end of an export into Folder: its one flush, then the message: success, or how
    // many entries failed and the first error.
    void FinishExport(const std::string& Folder, int32_t Failed, int32_t Total,
                      const TErrorInfo& Error);
    bool CanClose() const override;

    // Folder, entries of the running export and those no worker could be started for.
    std::string FFolder;
    int32_t FTotal = 0;
    int32_t FNotStarted = 0;
    // Why the workers of FNotStarted entries could not be started.
    TErrorInfo FNotStartedWhy;
};
