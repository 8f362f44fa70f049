#pragma once
// TfrmOutPutDlg: the batch export. It writes a range of entries of the open archive
// (g_GameImages) as numbered picture files "%.5d" + extension into a folder, each with its
// offsets in "Placements/%.5d.txt", on TSaveToImageFile worker threads that a 500 ms timer
// of the dialog watches. A worker with a long range hands its rest to new workers when
// enough processors are idle.
#include "DialogBase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class QButtonGroup;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TGameImages;

// The number of export workers that have not ended yet, guarded by g_ThreadCountLock: it
// starts at the number of workers made, rises with every split and falls as each worker's
// end handler runs on the window thread.
extern int32_t g_nRunningThreads;
int32_t GetRunningThreadCount();
void SetRunningThreadCount(int32_t n);
void IncRunningThreadCount(int32_t n);
void DecRunningThreadCount(int32_t n);
// Set once an export has started all its workers; the dialog's timer acts only while it is
// set. Window thread only.
extern bool g_boExportStarted;

// A range of entries, both ends included; empty when Max < Min.
struct TExportRange {
    int32_t Min = 0;
    int32_t Max = -1;
    bool operator==(const TExportRange&) const = default;
};

// Pieces cut from From: each of the first Pieces - 1 is [s, min(s + Chunk, Stop)], the last
// [s, Stop]; s advances by Chunk + 1. A piece that starts beyond Stop is empty.
std::vector<TExportRange> CutExportRanges(int32_t From, int32_t Stop, int32_t Chunk,
                                          int32_t Pieces);
// The workers' ranges of an export of [Start, Stop] on Processors processors: one worker up
// to 100 entries, two up to 500, four up to 1000, else 2 x Processors + 1.
std::vector<TExportRange> PlanExportRanges(int32_t Start, int32_t Stop, int Processors);

// One export worker: writes the entries m_nMin .. m_nMax of the open archive. It reads each
// picture under the archive's lock and writes its files outside it; no error leaves it.
// The object is owned through g_ExportThreads and freed by the dialog once every worker has
// ended (its destructor asks the thread to stop and waits for it).
class TSaveToImageFile {
public:
    // A worker that is not started yet (m_nCount 0). ASavePath ends with "/".
    TSaveToImageFile(std::string ASavePath, uint8_t AImageFormat, int32_t AMin, int32_t AMax);
    ~TSaveToImageFile();
    TSaveToImageFile(const TSaveToImageFile&) = delete;
    TSaveToImageFile& operator=(const TSaveToImageFile&) = delete;

    // Starts the thread once; raises std::system_error when no thread can be made.
    void Start();
    // Asks the worker to stop after the entry it is on.
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    // Waits until the thread has ended (nothing when it never started).
    void WaitFor();
    // The end handler: when the worker ends, Handler(this) is queued to Context's thread
    // (the window thread). Workers split off get the same handler.
    void SetOnTerminate(QObject* Context, std::function<void(TSaveToImageFile*)> Handler);

    // The machine's processor count, or ProcessorOverride when that is above 0 (tests).
    static int ProcessorCount();
    static inline std::atomic<int> ProcessorOverride{0};

    int32_t m_nMin, m_nMax;
    // Entries handled so far; written by the worker, read by the dialog's timer.
    std::atomic<int32_t> m_nCount{0};
    // 0 PNG, 1 BMP, 2 TGA, 3 automatic (PNG for pictures with alpha, else BMP).
    uint8_t m_ImageFormat;
    std::string m_sSavePath;
    bool m_boOK = false;
    // Entries of this worker's range that could not be written (or not read); with the
    // first error's text. Read FirstError only after the worker has ended.
    std::atomic<int32_t> m_nFailed{0};
    const std::string& FirstError() const { return FFirstError; }

protected:
    void Execute();

private:
    // Hands [Index, m_nMax] to Pieces new workers, Done entries handled so far.
    void Split(int32_t Index, int32_t Done, int32_t Pieces);
    void Fail(int32_t Entries, const std::string& Error);

    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    QObject* FContext = nullptr;
    std::function<void(TSaveToImageFile*)> FOnTerminate;
    std::string FFirstError;
};

// What became of one exported entry.
enum class TExportResult { Written, Empty, Failed };
// Exports entry Index of Images into Folder as kind Format, its offsets into PlacementFolder
// (both ending in "/"); with Lock the picture is read under the archive's lock. An empty
// entry writes nothing. Failed gives Error. Errors that end a worker (the picture cannot be read, a
// PNG file cannot be created) are raised.
TExportResult ExportEntry(TGameImages& Images, int32_t Index, const std::string& Folder,
                          const std::string& PlacementFolder, uint8_t Format, bool Lock,
                          std::string& Error);

class TfrmOutPutDlg : public TDialogBase {
    Q_OBJECT
public:
    explicit TfrmOutPutDlg(QWidget* Parent = nullptr);
    // Stops and waits for the workers of a running export.
    ~TfrmOutPutDlg() override;

    // Sets the range fields to nStart and nStop, the progress bar to 0 of 100, and shows the
    // dialog modally.
    void Open(int nStart, int nStop);
    // 高速导出: starts the export on worker threads.
    void BitBtnOK2Click();
    // Every 500 ms during an export: progress, and the end once every worker has ended.
    void Timer1Timer();
    // A worker's end handler (window thread).
    void ThreadTerminate(TSaveToImageFile* Sender);
    // The same export on the window thread (its button is never shown).
    void BitBtnOKClick();
    void BitBtnCloseClick();
    void EditFileDirButtonClick();
    // The checked picture kind (0 PNG, 1 BMP, 2 TGA, 3 自动).
    int ImageFormat() const;
    void SetImageFormat(int Index);

    QLabel* RzLabel = nullptr;
    QLineEdit* EditFileDir = nullptr;
    QToolButton* EditFileDirButton = nullptr;
    QGroupBox* GroupBox1 = nullptr; // "图片编号"
    QLabel* RzLabel1 = nullptr;
    QSpinBox* EditX = nullptr;
    QLabel* RzLabel2 = nullptr;
    QSpinBox* EditY = nullptr;
    QGroupBox* RadioGroupImageFormat = nullptr;
    QButtonGroup* RadioGroupImageFormatItems = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* BitBtnOK2 = nullptr;
    QPushButton* BitBtnClose = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QProgressBar* ProgressBar = nullptr;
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
    void SetButtonsEnabled(bool Enabled);
    // The end message: success, or how many entries failed and the first error.
    void ReportEnd(int32_t Failed, int32_t Total, const std::string& Error);
    bool CanClose() const override;
    // Stops every worker, waits for them, frees them and empties g_ExportThreads.
    void FreeWorkers();

    // Entries of the running export and those no worker could be started for.
    int32_t FTotal = 0;
    int32_t FNotStarted = 0;
};
