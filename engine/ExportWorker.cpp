/*
 * Exports archive entries to picture files, each with an offset text file, on worker threads.
 * StartExportWorkers plans ranges, creates TSaveToImageFile workers that share one placements
 * folder, lists them in g_ExportThreads and sets the running count. Each worker's Execute exports
 * entry by entry through ExportEntry. Once it has done more than SplitAfter entries while few
 * threads run, it hands the rest to new workers. TallyExportWorkers stops and joins the workers
 * and sums their failure counts and first error. FreeExportWorkers drains the list again and
 * again, because splits can add workers. g_ThreadCountLock guards both the count and the list.
 */
#include "ExportWorker.h"

#include "DIB.h"
#include "FileFind.h"
#include "GameImages.h"
#include "HUtil32.h"
#include "ImageLoad.h"
#include "PictureFiles.h"
#include "SafeSave.h"
#include "VShare.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

// Read and changed only through the helpers below, under g_ThreadCountLock; the lock is recursive,
// so a thread that already holds it may call them.
int32_t g_nRunningThreads = 0;

int32_t GetRunningThreadCount() {
    std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
    return g_nRunningThreads;
}
void SetRunningThreadCount(int32_t n) {
    std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
    g_nRunningThreads = n;
}
void IncRunningThreadCount(int32_t n) {
    std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
    g_nRunningThreads += n;
}
void DecRunningThreadCount(int32_t n) {
    std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
    g_nRunningThreads -= n;
}

namespace {

// A worker splits its rest once it has handled more than this many entries.
constexpr int32_t SplitAfter = 500;

// Writes an empty picture file unflushed. False, with Error, when it could not be written.
bool WriteEmpty(const std::string& FileName, std::optional<TErrorInfo>& Error) {
    try {
        // Only EStreamError is caught here; other exceptions reach the caller.
        ReplaceFileUnflushed(FileName, {});
        return true;
    } catch (const EStreamError& E) {
        Error = E.Info();
    }
    return false;
}

// Picture Name could not be written, for the reason E when it is known.
TErrorInfo PictureNotWrittenInfo(const std::string& Name, const std::optional<TErrorInfo>& E) {
    return StepErrorInfo(TErrorKind::PictureNotWritten,
                         "picture " + Name + " could not be written" +
                             (E ? ": " + E->What : std::string()),
                         Name, E ? &*E : nullptr);
}

// Entry Index's picture and offsets into Picture, X and Y; false, with Why, when its stored
// bytes cannot be read (TryGet). A record held in memory is copied under the lock and decoded
// after it, so that other workers take their records while this one inflates; an archive
// that decodes no record copies (WIS and Tormalune's plain Pak, which read their files) is
// read under the lock, as is a record whose copy cannot be decoded and one that the end of
// the file or of its index cut off (TryGet tells it).
bool ReadEntry(TGameImages& Images, int32_t Index, bool Lock, int& X, int& Y,
               std::unique_ptr<TGraphic>& Picture, TErrorInfo& Why) {
    std::optional<TImageData> Copy;
    {
        // The lock is taken only when Lock is set; the guard releases it at the closing brace.
        std::unique_lock<TGameImages> Guard(Images, std::defer_lock);
        if (Lock) Guard.lock();
        const TImageData* Rec = Images.Record(Index);
        // These records go through TryGet while the lock is still held.
        if (!Rec || Rec->boCutShort || Rec->boIndexCut)
            return Images.TryGet(Index, X, Y, Picture, Why);
        Copy = *Rec;
    }
    // Decoding runs without the lock. If it fails, TryGet reads the entry again, locked.
    if (Images.DecodeRecord(*Copy, Picture, X, Y)) return true;
    std::unique_lock<TGameImages> Guard(Images, std::defer_lock);
    if (Lock) Guard.lock();
    return Images.TryGet(Index, X, Y, Picture, Why);
}

} // namespace

bool ReadExportEntry(TGameImages& Images, int32_t Index, bool Lock, int& X, int& Y,
                     std::unique_ptr<TGraphic>& Picture, TErrorInfo& Error) {
    TErrorInfo Why;
    if (ReadEntry(Images, Index, Lock, X, Y, Picture, Why)) return true;
    const std::string Name = PictureNumberName(Index);
    Error = StepErrorInfo(TErrorKind::PictureNotRead,
                          "picture " + Name + " could not be read: " + Why.What, Name, &Why);
    return false;
}

// Each piece but the last spans Chunk + 1 entries, and the last runs to Stop. Example: From 0,
// Stop 999, Chunk 250 and 4 pieces give 0-250, 251-501, 502-752 and 753-999. S is 64-bit so the
// running start cannot overflow.
std::vector<TExportRange> CutExportRanges(int32_t From, int32_t Stop, int32_t Chunk,
                                          int32_t Pieces) {
    std::vector<TExportRange> Out;
    int64_t S = From;
    for (int32_t k = 0; k < Pieces; ++k) {
        const int64_t Max = k == Pieces - 1 ? Stop : std::min<int64_t>(S + Chunk, Stop);
        // A piece beyond the end is empty; its bounds stay within 32 bits.
        if (S > Stop)
            Out.push_back({int32_t(std::min<int64_t>(S, INT_MAX)), Stop});
        else
            Out.push_back({int32_t(S), int32_t(Max)});
        S += int64_t(Chunk) + 1;
    }
    return Out;
}

// Example: 300 entries give a chunk of 150 and two pieces, Start to Start + 150 and the rest. 2000
// entries on 4 processors give 9 pieces with a chunk of 222.
std::vector<TExportRange> PlanExportRanges(int32_t Start, int32_t Stop, int Processors) {
    const int64_t N = int64_t(Stop) - Start + 1;
    if (N <= 0) return {};
    if (N <= 100) return {{Start, Stop}};
    if (N <= 500) return CutExportRanges(Start, Stop, int32_t(N / 2), 2);
    if (N <= 1000) return CutExportRanges(Start, Stop, int32_t(N / 4), 4);
    const int32_t T = 2 * std::max(Processors, 1) + 1;
    return CutExportRanges(Start, Stop, int32_t(N / T), T);
}

std::string ExportPlacementFolder(const std::string& Folder) {
    return TPlacementFolder(Folder, TPlacementFolder::TLookUp::OneByOne).Path();
}

std::shared_ptr<const TPlacementFolder> ExportPlacements(const std::string& Folder,
                                                         const TExportPolicy& Policy) {
    return std::make_shared<const TPlacementFolder>(
        Folder, Policy.PlacementFile ? TPlacementFolder::TLookUp::Listed
                                     : TPlacementFolder::TLookUp::OneByOne);
}

std::string MakeExportPlacementFolder(const std::string& Folder) {
    const std::string P = ExportPlacementFolder(Folder);
    std::error_code Ec;
    // Failure is ignored through Ec, e.g. when the folder already exists.
    std::filesystem::create_directory(P, Ec);
    return P;
}

bool FlushExport(const std::string& Folder, TErrorInfo& Error) {
    try {
        FlushFolder(Folder);
        // The Placements folder is found without regard to case and flushed only if it exists.
        const std::string Placements = FindFolderCaseBlind(Folder + "Placements");
        if (!Placements.empty()) FlushFolder(Placements);
        return true;
    } catch (const std::exception& E) {
        const TErrorInfo Cause = ErrorInfoOf(E);
        Error = StepErrorInfo(TErrorKind::ExportNotFlushed,
                              std::string("the exported files could not be flushed to the disk: ") +
                                  E.what(),
                              "", &Cause);
        return false;
    }
}

const TExportPolicy& SaldrevikExportPolicy() {
    // Built once; errors from this policy go to WriteLog.
    static const TExportPolicy Policy = [] {
        TExportPolicy P;
        P.LogError = [](const std::string& Error) { WriteLog("批量导出图片: " + Error, true); };
        return P;
    }();
    return Policy;
}

TExportOutcome ExportEntry(TGameImages& Images, int32_t Index, const std::string& Folder,
                           const std::string& PlacementFolder, uint8_t Format, bool Lock,
                           const TExportPolicy& Policy, TErrorInfo& Error,
                           const TPlacementFolder* Placements) {
    TExportOutcome Out;
    int X = 0, Y = 0;
    const std::string Name = PictureNumberName(Index);
    std::unique_ptr<TGraphic> Picture;
    if (!ReadExportEntry(Images, Index, Lock, X, Y, Picture, Error)) {
        // Stored bytes that cannot be read are no empty entry: nothing is written for them.
        Out = {TExportResult::Failed, true, false};
        return Out;
    }
    // An entry without pixels (a WIS picture of width or height 0) is as empty as one without
    // a picture: it is no picture that failed to save.
    const bool HasPixels = Picture && Picture->Width() > 0 && Picture->Height() > 0;
    if (!HasPixels) {
        Out.Result = TExportResult::Empty;
        // Without EmptyFileForEmptyEntry an empty entry writes nothing and counts as Empty.
        if (!Policy.EmptyFileForEmptyEntry) return Out;
        std::optional<TErrorInfo> E;
        if (!WriteEmpty(Folder + Name + PictureFileExtension(Format), E)) {
            Out = {TExportResult::Failed, true, false};
            Error = PictureNotWrittenInfo(Name, E);
        }
        return Out;
    }

    std::vector<uint8_t> Bytes;
    std::string Ext;
    std::optional<TErrorInfo> E;
    bool SavedItself = false, Encoded = false;
    try {
        // Encoding may throw; the exception is kept in E for the error text.
        Encoded = EncodePictureFile(*Picture, Format, Policy.Write, Bytes, Ext, SavedItself);
    } catch (const std::exception& Failure) {
        E = ErrorInfoOf(Failure);
    }
    // The picture and its offset file are written both or neither.
    if (!Encoded) {
        Out = {TExportResult::Failed, true, true};
        Error = PictureNotWrittenInfo(Name, E);
        return Out;
    }
    const std::string PictureFile = Folder + Name + Ext;
    const std::string InPlacements = PlacementFolder + Name + ".txt";
    // The policy's PlacementFile may choose another offset-file path, given the picture's path,
    // the default path and the folder.
    const std::string PlacementFile =
        Policy.PlacementFile ? Policy.PlacementFile(PictureFile, InPlacements, Placements)
                             : InPlacements;
    const std::string Text = PlacementText({X, Y});
    const std::vector<uint8_t> TextBytes(Text.begin(), Text.end());
    // A TDIB saved as PNG whose picture file cannot be written, under this policy flag, rethrows
    // below. That ends the worker's remaining range in Execute's handler instead of failing one
    // entry.
    const bool DibAsPng = Policy.DibPngCreateFailureEnds && Format == IMAGE_PNG &&
                          dynamic_cast<const TDIB*>(Picture.get());
    std::string Failed; // the file that could not be written
    try {
        // Both files are replaced in one call; on success the outcome keeps its defaults.
        ReplaceFilesUnflushed({{PictureFile, &Bytes}, {PlacementFile, &TextBytes}});
        return Out;
    } catch (const ETempFileError& Failure) {
        if (DibAsPng && Failure.Target() == PictureFile) throw;
        E = Failure.Info();
        Failed = Failure.Target();
    } catch (const EStreamError& Failure) {
        E = Failure.Info();
        Failed = E->Path;
    }
    Out = {TExportResult::Failed, true, true};
    // The file that failed decides the error kind: the offset file gives OffsetNotWritten, and
    // anything else is the picture.
    if (Failed == PlacementFile) {
        Error = StepErrorInfo(
            TErrorKind::OffsetNotWritten,
            "the offset file " + PlacementFile + " could not be written: " + E->What, Name, &*E);
        Error.Path = PlacementFile;
    } else {
        Error = PictureNotWrittenInfo(Name, E);
    }
    return Out;
}

TExportResult ExportEntry(TGameImages& Images, int32_t Index, const std::string& Folder,
                          const std::string& PlacementFolder, uint8_t Format, bool Lock,
                          TErrorInfo& Error) {
    // Runs with SaldrevikExportPolicy and returns only the result.
    return ExportEntry(Images, Index, Folder, PlacementFolder, Format, Lock,
                       SaldrevikExportPolicy(), Error)
        .Result;
}

// ---- TSaveToImageFile ----

TSaveToImageFile::TSaveToImageFile(std::string ASavePath, uint8_t AImageFormat, int32_t AMin,
                                   int32_t AMax, const TExportPolicy& APolicy,
                                   std::shared_ptr<const TPlacementFolder> APlacements)
    : m_nMin(AMin), m_nMax(AMax), m_ImageFormat(AImageFormat), m_sSavePath(std::move(ASavePath)),
      FPolicy(&APolicy), FPlacements(std::move(APlacements)) {}

TSaveToImageFile::~TSaveToImageFile() {
    // Terminate comes before the join, so a running loop ends at its next Terminated() check.
    Terminate();
    if (!FThread.joinable()) return;
    // The last owner may be the worker itself only if it outlived the dialog; never wait on
    // oneself.
    if (FThread.get_id() == std::this_thread::get_id())
        FThread.detach();
    else
        FThread.join();
}

void TSaveToImageFile::Start() {
    // A second Start while the thread is joinable does nothing.
    if (FThread.joinable()) return;
    if (OnStarting) OnStarting(*this);
    // The thread uses this, so the destructor must join or detach it.
    FThread = std::thread([this] { Execute(); });
}

void TSaveToImageFile::WaitFor() {
    // Never joins from the worker's own thread.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TSaveToImageFile::SetOnTerminate(TQueueProc Queue,
                                      std::function<void(TSaveToImageFile*)> Handler) {
    FQueue = std::move(Queue);
    FOnTerminate = std::move(Handler);
}

int TSaveToImageFile::ProcessorCount() {
    const int Override = ProcessorOverride;
    if (Override > 0) return Override;
    // hardware_concurrency may return 0, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

void TSaveToImageFile::Record(const TErrorInfo& Error) {
    // Only the first error is kept and logged. Callers call Record before raising m_nFailed, which
    // is why Fail and Execute order it that way.
    if (m_nFailed != 0) return;
    FFirstError = Error;
    if (FPolicy->LogError) FPolicy->LogError(Error.What);
}

void TSaveToImageFile::Fail(int32_t Entries, const TErrorInfo& Error) {
    if (Entries <= 0) return;
    Record(Error);
    m_nFailed += Entries;
    m_nFailedPictures += Entries;
}

void TSaveToImageFile::Split(int32_t Index, int32_t Done, int32_t Pieces) {
    // Index is the first entry not yet handled. Example: Done 501 and 3 pieces give a chunk of
    // 167, so pieces of 168 entries, the last running to m_nMax.
    const std::vector<TExportRange> Ranges = CutExportRanges(Index, m_nMax, Done / Pieces, Pieces);
    // The count rises before this worker ends, so it cannot reach 0 while parts of the range
    // are unassigned.
    IncRunningThreadCount(Pieces);
    for (const TExportRange& R : Ranges) {
        try {
            auto W = std::make_shared<TSaveToImageFile>(m_sSavePath, m_ImageFormat, R.Min, R.Max,
                                                        *FPolicy, FPlacements);
            W->SetOnTerminate(FQueue, FOnTerminate);
            {
                std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
                // Listed before Start, so tallying and freeing find the new worker.
                g_ExportThreads.push_back(W);
            }
            W->Start();
        } catch (const std::exception& E) {
            // No worker runs this piece: its entries are reported, and the count falls.
            DecRunningThreadCount(1);
            const TErrorInfo Cause = ErrorInfoOf(E);
            Fail(int32_t(R.Count()),
                 StepErrorInfo(TErrorKind::WorkerNotStarted,
                               std::string("no export worker could be started: ") + E.what(), "",
                               &Cause));
        }
    }
}

void TSaveToImageFile::Execute() {
    int32_t i = m_nMin;
    try {
        TGameImages* Images = g_GameImages.get();
        if (!Images) {
            // With no archive the whole range counts as failed.
            Fail(int32_t(TExportRange{m_nMin, m_nMax}.Count()),
                 MakeErrorInfo(TErrorKind::NoArchiveOpen, "no archive is open"));
        } else if (m_nMax >= m_nMin) {
            // One folder for the whole export; a worker made without it finds it itself.
            if (!FPlacements) FPlacements = ExportPlacements(m_sSavePath, *FPolicy);
            const std::string& Placements = FPlacements->Path();
            const int Processors = ProcessorCount();
            for (; i <= m_nMax && !Terminated(); ++i) {
                const int32_t Done = i - m_nMin + 1;
                // Splits only past SplitAfter entries, and only while fewer than Processors + 1
                // threads run.
                if (Done > SplitAfter && GetRunningThreadCount() < Processors + 1) {
                    // One processor gives Pieces 1, so the worker goes on alone.
                    const int32_t Pieces = Processors / 2 + 1;
                    if (Pieces > 1) {
                        Split(i, Done, Pieces);
                        // The rest now belongs to the new workers, and this worker's loop ends.
                        i = m_nMax + 1;
                        break;
                    }
                }
                TErrorInfo Error;
                const TExportOutcome R =
                    ExportEntry(*Images, i, m_sSavePath, Placements, m_ImageFormat, true, *FPolicy,
                                Error, FPlacements.get());
                // m_nCount is read by ExportedSoFar while the worker runs; a 1 ms pause every 100
                // entries.
                if (++m_nCount % 100 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (R.Result == TExportResult::Failed) {
                    Record(Error);
                    ++m_nFailed;
                    m_nFailedPictures += R.PictureFailed;
                    m_nFailedPlacements += R.PlacementFailed;
                }
            }
        }
    } catch (const std::exception& E) {
        // The rest of the range is not exported; every entry of it is reported.
        const TErrorInfo Cause = ErrorInfoOf(E);
        // i is the entry in progress when the exception came, so it and all later entries are
        // counted.
        Fail(
            int32_t(TExportRange{i, m_nMax}.Count()),
            StepErrorInfo(TErrorKind::PictureNotExported,
                          "picture " + PictureNumberName(i) + " could not be exported: " + E.what(),
                          PictureNumberName(i), &Cause));
    } catch (...) {
        Fail(int32_t(TExportRange{i, m_nMax}.Count()),
             StepErrorInfo(TErrorKind::PictureNotExported,
                           "picture " + PictureNumberName(i) +
                               " could not be exported: unknown error",
                           PictureNumberName(i)));
    }
    if (FQueue && FOnTerminate) {
        try {
            // The handler runs on whatever thread FQueue hands it to, with a copy of the handler
            // and this worker's pointer.
            FQueue([Handler = FOnTerminate, this] { Handler(this); });
        } catch (...) {
            // Nothing can be done without the window thread.
        }
    }
}

// ---- one export's workers ----

int32_t StartExportWorkers(const std::string& Folder, uint8_t Format, int32_t Start, int32_t Stop,
                           const TExportPolicy& Policy, TQueueProc Queue,
                           std::function<void(TSaveToImageFile*)> OnEnd, TErrorInfo& Why) {
    const auto NotStartedInfo = [](const std::exception& E) {
        const TErrorInfo Cause = ErrorInfoOf(E);
        return StepErrorInfo(TErrorKind::WorkerNotStarted,
                             std::string("no export worker could be started: ") + E.what(), "",
                             &Cause);
    };
    std::vector<std::shared_ptr<TSaveToImageFile>> Made;
    try {
        const std::vector<TExportRange> Ranges =
            PlanExportRanges(Start, Stop, TSaveToImageFile::ProcessorCount());
        // One placements folder shared by every worker; none when there is nothing to export.
        const auto Placements = Ranges.empty() ? nullptr : ExportPlacements(Folder, Policy);
        for (const TExportRange& R : Ranges) {
            auto W = std::make_shared<TSaveToImageFile>(Folder, Format, R.Min, R.Max, Policy,
                                                        Placements);
            W->SetOnTerminate(Queue, OnEnd);
            Made.push_back(W);
        }
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        // Replaces any earlier export's list.
        g_ExportThreads = Made;
    } catch (const std::exception& E) {
        // No worker could be made (memory refused): none runs, and the whole range is told.
        Why = NotStartedInfo(E);
        SetRunningThreadCount(0);
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        g_ExportThreads.clear();
        return int32_t(TExportRange{Start, Stop}.Count());
    }
    // Set to the number made before any starts; each failed start lowers it by one.
    SetRunningThreadCount(int32_t(Made.size()));
    int32_t NotStarted = 0;
    for (const auto& W : Made) {
        try {
            W->Start();
        } catch (const std::exception& E) {
            DecRunningThreadCount(1);
            // The entries of a worker that did not start count as not started; Why keeps the first
            // cause.
            NotStarted += int32_t(TExportRange{W->m_nMin, W->m_nMax}.Count());
            if (Why.What.empty()) Why = NotStartedInfo(E);
        }
    }
    // Entries left without a worker; 0 when all started.
    return NotStarted;
}

int64_t ExportedSoFar() {
    int64_t Done = 0;
    std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
    // m_nCount of every listed worker, read under the lock.
    for (const auto& W : g_ExportThreads)
        Done += W->m_nCount;
    return Done;
}

TExportTally TallyExportWorkers() {
    std::vector<std::shared_ptr<TSaveToImageFile>> Workers;
    {
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        // Copied so that the waits below run without the lock, which a splitting worker needs to
        // list its new workers.
        Workers = g_ExportThreads;
    }
    TExportTally T;
    for (const auto& W : Workers) {
        W->Terminate();
        W->WaitFor();
        T.Failed += W->m_nFailed;
        T.FailedPictures += W->m_nFailedPictures;
        T.FailedPlacements += W->m_nFailedPlacements;
        if (T.FirstError.What.empty() && W->m_nFailed > 0) T.FirstError = W->FirstError();
    }
    return T;
}

void FreeExportWorkers() {
    std::vector<std::shared_ptr<TSaveToImageFile>> Workers;
    {
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        Workers.swap(g_ExportThreads);
    }
    // All are told to stop first, then waited on.
    for (const auto& W : Workers)
        W->Terminate();
    // Workers split off while the first ones were stopped join the list meanwhile.
    while (!Workers.empty()) {
        for (const auto& W : Workers)
            W->WaitFor();
        Workers.clear();
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        Workers.swap(g_ExportThreads);
    }
}
