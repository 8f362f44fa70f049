#pragma once
// The batch export of both editors: TSaveToImageFile threads that write a range of entries of
// the open archive (g_GameImages) as numbered picture files "%.5d" + extension into a folder,
// each with its offsets in "Placements/%.5d.txt". A worker with a long range hands its rest to
// new workers when enough processors are idle. What the editors write differently (empty
// entries, the offset files, which failures end a worker, the log) is their TExportPolicy. No
// Qt here: the dialog hands each worker the function that queues its end handler to the
// window thread.
//
// Each picture file and its offset file are written to temporary names and renamed, both or
// neither, so a killed or failed export (a full disk) leaves no part of a file and no offset
// file without its picture; nothing is flushed per file: FlushExport flushes the folders once
// at the end. An entry whose stored bytes cannot be read is a failure like a file that cannot
// be written; one without a picture is the policy's empty entry.
#include "EngineError.h"
#include "GameImages.h"
#include "PictureFiles.h"
#include "PlacementFolder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// What an editor's batch export does where the editors differ. A policy given to workers
// outlives them (the editors' policies are static).
struct TExportPolicy {
    // How a DIB is written as PNG.
    TPictureWritePolicy Write{.DibPngAsRgb = false};
    // An entry without pixels (no picture, or a width or height of 0) gives an empty file
    // named with the format's extension and no offset file (true), or nothing (false).
    bool EmptyFileForEmptyEntry = false;
    // A DIB written as PNG whose file cannot be created ends the worker (true) or counts as
    // one picture not written (false).
    bool DibPngCreateFailureEnds = true;
    // The name of the offset file of the picture file PictureFile; PlacementFile is its name
    // in the export's "Placements" folder, Placements that folder as the export found it (none
    // when the caller gave only its name). Empty: PlacementFile. A policy that names its offset
    // files looks for existing ones, so its export lists the "Placements" folder once for all
    // its workers.
    std::function<std::string(const std::string& PictureFile, const std::string& PlacementFile,
                              const TPlacementFolder* Placements)>
        PlacementFile;
    // Records the English text of a worker's first error (the editor's own log); empty:
    // nothing.
    std::function<void(const std::string& Error)> LogError;
};
// Saldrevik's: an empty entry writes nothing; its log gets each worker's first error.
const TExportPolicy& SaldrevikExportPolicy();

// The number of export workers that have not ended yet, guarded by g_ThreadCountLock: it
// starts at the number of workers made, rises with every split and falls as each worker's
// end handler runs on the window thread.
extern int32_t g_nRunningThreads;
int32_t GetRunningThreadCount();
void SetRunningThreadCount(int32_t n);
void IncRunningThreadCount(int32_t n);
void DecRunningThreadCount(int32_t n);

// A range of entries, both ends included; empty when Max < Min.
struct TExportRange {
    int32_t Min = 0;
    int32_t Max = -1;
    bool operator==(const TExportRange&) const = default;
    // Number of entries (0 when empty), in 64 bits.
    int64_t Count() const { return Max < Min ? 0 : int64_t(Max) - Min + 1; }
};

// Pieces cut from From: each of the first Pieces - 1 is [s, min(s + Chunk, Stop)], the last
// [s, Stop]; s advances by Chunk + 1. A piece that starts beyond Stop is empty.
std::vector<TExportRange> CutExportRanges(int32_t From, int32_t Stop, int32_t Chunk,
                                          int32_t Pieces);
// The workers' ranges of an export of [Start, Stop] on Processors processors: one worker up
// to 100 entries, two up to 500, four up to 1000, else 2 x Processors + 1.
std::vector<TExportRange> PlanExportRanges(int32_t Start, int32_t Stop, int Processors);

// Runs a call later on the window thread; never waits.
using TQueueProc = std::function<void(std::function<void()>)>;

// One export worker: writes the entries m_nMin .. m_nMax of the open archive. It takes each
// entry's record under the archive's lock and decodes and writes it outside the lock (a WIS
// archive and Tormalune's plain Pak, which read their files, are read under the lock); no
// error leaves it. The object is owned through g_ExportThreads and freed by the dialog once
// every worker has ended (its destructor asks the thread to stop and waits for it).
class TSaveToImageFile {
public:
    // A worker that is not started yet (m_nCount 0). ASavePath ends with "/". AImageFormat is
    // the engine's picture kind; APolicy must outlive the worker. APlacements is the export's
    // "Placements" folder (ExportPlacements), shared by its workers; without it the worker
    // finds (and lists) it itself when it starts. Workers split off get the same one.
    TSaveToImageFile(std::string ASavePath, uint8_t AImageFormat, int32_t AMin, int32_t AMax,
                     const TExportPolicy& APolicy = SaldrevikExportPolicy(),
                     std::shared_ptr<const TPlacementFolder> APlacements = nullptr);
    ~TSaveToImageFile();
    TSaveToImageFile(const TSaveToImageFile&) = delete;
    TSaveToImageFile& operator=(const TSaveToImageFile&) = delete;

    // Starts the thread once; raises std::system_error when no thread can be made.
    void Start();
    // Tests: run by Start before the thread is made; it may raise as making a thread does.
    static inline std::function<void(const TSaveToImageFile&)> OnStarting;
    // Asks the worker to stop after the entry it is on.
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    // Waits until the thread has ended (nothing when it never started).
    void WaitFor();
    // The end handler: when the worker ends, a call of Handler(this) is given to Queue (which
    // runs it on the window thread). Workers split off get the same queue and handler.
    // Without a queue nothing is called.
    void SetOnTerminate(TQueueProc Queue, std::function<void(TSaveToImageFile*)> Handler);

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
    // first error. Read FirstError only after the worker has ended.
    std::atomic<int32_t> m_nFailed{0};
    // Of those: entries whose picture file was not written (the entries of a range a worker
    // could not finish included), and offset files that could not be written.
    std::atomic<int32_t> m_nFailedPictures{0};
    std::atomic<int32_t> m_nFailedPlacements{0};
    const TErrorInfo& FirstError() const { return FFirstError; }

protected:
    void Execute();

private:
    // Hands [Index, m_nMax] to Pieces new workers, Done entries handled so far.
    void Split(int32_t Index, int32_t Done, int32_t Pieces);
    // Entries whole entries not exported, with the error.
    void Fail(int32_t Entries, const TErrorInfo& Error);
    void Record(const TErrorInfo& Error);

    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    TQueueProc FQueue;
    std::function<void(TSaveToImageFile*)> FOnTerminate;
    TErrorInfo FFirstError;
    const TExportPolicy* FPolicy;
    std::shared_ptr<const TPlacementFolder> FPlacements;
};

// Entry Index of Images read as an export reads it (with Lock under the archive's lock): its
// picture (none, or one without pixels, for an entry without a picture) and offsets. False,
// with Error (PictureNotRead, its cause), when the archive cannot give the entry's stored
// picture; errors of other kinds are raised. The single exports of both editors read by it.
bool ReadExportEntry(TGameImages& Images, int32_t Index, bool Lock, int& X, int& Y,
                     std::unique_ptr<TGraphic>& Picture, TErrorInfo& Error);

// What became of one exported entry.
enum class TExportResult { Written, Empty, Failed };
struct TExportOutcome {
    TExportResult Result = TExportResult::Written;
    bool PictureFailed = false;   // the picture file (or the empty file) was not written
    bool PlacementFailed = false; // the offset file was not written
};
// Exports entry Index of Images into Folder as kind Format, its offsets into PlacementFolder
// (both ending in "/"), as Policy says; Placements, when given, is that folder as the export
// found it, for the policy's PlacementFile. With Lock the entry is taken under the archive's
// lock and decoded after it. Failed gives Error. Errors that end a worker (the picture cannot
// be read; with the policy's rule, a PNG file that cannot be created) are raised.
TExportOutcome ExportEntry(TGameImages& Images, int32_t Index, const std::string& Folder,
                           const std::string& PlacementFolder, uint8_t Format, bool Lock,
                           const TExportPolicy& Policy, TErrorInfo& Error,
                           const TPlacementFolder* Placements = nullptr);
// The same under Saldrevik's policy.
TExportResult ExportEntry(TGameImages& Images, int32_t Index, const std::string& Folder,
                          const std::string& PlacementFolder, uint8_t Format, bool Lock,
                          TErrorInfo& Error);

// ---- one export's workers, as the dialogs run them (window thread) ----

// Starts the workers of an export of [Start, Stop] into Folder as kind Format: the ranges of
// PlanExportRanges, the running count set to their number, g_ExportThreads holding them, each
// with the end handler OnEnd given to Queue, all sharing one ExportPlacements. Returns the entries
// for which no worker could be started (their workers are counted off at once, so the count tells
// only the workers that run), with Why, the first reason. Raises nothing.
int32_t StartExportWorkers(const std::string& Folder, uint8_t Format, int32_t Start, int32_t Stop,
                           const TExportPolicy& Policy, TQueueProc Queue,
                           std::function<void(TSaveToImageFile*)> OnEnd, TErrorInfo& Why);
// Entries the workers of g_ExportThreads have handled so far.
int64_t ExportedSoFar();
// The sums of an export whose workers have all ended.
struct TExportTally {
    int32_t Failed = 0, FailedPictures = 0, FailedPlacements = 0;
    // The first error of the first worker that had one (empty What when none had).
    TErrorInfo FirstError;
};
TExportTally TallyExportWorkers();
// Stops every worker, waits for them, frees them and empties g_ExportThreads.
void FreeExportWorkers();

// The "Placements" sub-folder of Folder (an existing one found ignoring case), with "/".
std::string ExportPlacementFolder(const std::string& Folder);
// The "Placements" sub-folder of an export into Folder, found once for all the export's
// workers, and listed once (at its first look-up) when Policy names its offset files.
std::shared_ptr<const TPlacementFolder> ExportPlacements(const std::string& Folder,
                                                         const TExportPolicy& Policy);
// Makes Folder's "Placements" sub-folder unless it exists (Folder itself is not made) and
// returns it as ExportPlacementFolder does.
std::string MakeExportPlacementFolder(const std::string& Folder);
// The one flush at the end of an export into Folder: the entries of Folder and of its
// "Placements" sub-folder go to the disk. False, with Error, when that failed.
bool FlushExport(const std::string& Folder, TErrorInfo& Error);
