/*
 * Exports a range of an archive's pictures to picture files on worker threads, with each picture's
 * offsets in a text file under a Placements folder. PlanExportRanges cuts a range into pieces
 * sized by entry count and processor count. A TSaveToImageFile exports its range entry by entry
 * through ExportEntry. Once it has handled more than 500 entries while the running count is low,
 * it hands the rest of its range to new workers through Split. Each worker counts its failures,
 * keeps and logs only its first error, and when done queues its terminate handler through FQueue.
 * The running count and g_ExportThreads share g_ThreadCountLock.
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

// Count of running export workers; the functions below read and change it under g_ThreadCountLock,
// the lock Split also holds for g_ExportThreads.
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

// The batch export writes a DIB as PNG through the PNG unit's bitmap writer.
const TPictureWritePolicy BatchExportPolicy{.DibPngAsRgb = false};

// Writes an encoded picture file unflushed. False, with Error, when it could not be written;
// a file that cannot be created raises when Raise is set (the rule of the PNG unit's file
// writer, which ends the worker).
bool WriteEncoded(const std::string& FileName, const std::vector<uint8_t>& Bytes, bool Raise,
                  std::optional<TErrorInfo>& Error) {
    try {
        ReplaceFileUnflushed(FileName, Bytes);
        return true;
    } catch (const EFOpenError& E) {
        // An unopenable file propagates only when Raise is set; otherwise it, like any other
        // stream error, is stored in Error and the function returns false.
        if (Raise) throw;
        Error = E.Info();
    } catch (const EStreamError& E) {
        Error = E.Info();
    }
    return false;
}

// Entry Index's picture and offsets. A record held in memory is copied under the lock and
// decoded after it, so that other workers take their records while this one inflates; an
// archive that decodes no record copies (WIS, which reads its file) is read by Get under
// the lock.
std::unique_ptr<TGraphic> ReadEntry(TGameImages& Images, int32_t Index, bool Lock, int& X, int& Y) {
    std::optional<TImageData> Copy;
    {
        // With Lock false, no lock is taken here.
        std::unique_lock<TGameImages> Guard(Images, std::defer_lock);
        if (Lock) Guard.lock();
        // With no record in memory, Get reads the entry while the lock is still held, returning
        // from inside the guarded block.
        if (const TImageData* Rec = Images.Record(Index))
            Copy = *Rec;
        else
            return Images.Get(Index, X, Y);
    }
    std::unique_ptr<TGraphic> Picture;
    // Decoding runs without the lock; if the copy cannot be decoded, Get reads the entry again
    // under the lock.
    if (Images.DecodeRecord(*Copy, Picture, X, Y)) return Picture;
    std::unique_lock<TGameImages> Guard(Images, std::defer_lock);
    if (Lock) Guard.lock();
    return Images.Get(Index, X, Y);
}

} // namespace

// Cuts From..Stop into Pieces ranges of Chunk + 1 entries each, the last taking all that remains
// up to Stop. Example: 0..999 with Chunk 250 and 4 pieces gives 0..250, 251..501, 502..752 and
// 753..999. S is kept in 64 bits so that S + Chunk cannot overflow.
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

// Picks the piece count by entry count: one piece up to 100 entries, two up to 500, four up to
// 1000, and beyond that 2 × Processors + 1. Example: 0..1999 with 4 processors gives 9 pieces with
// Chunk 222, the last being 1784..1999.
std::vector<TExportRange> PlanExportRanges(int32_t Start, int32_t Stop, int Processors) {
    const int64_t N = int64_t(Stop) - Start + 1;
    // An empty or reversed range yields no pieces; N is computed in 64 bits, so extreme bounds do
    // not overflow.
    if (N <= 0) return {};
    if (N <= 100) return {{Start, Stop}};
    if (N <= 500) return CutExportRanges(Start, Stop, int32_t(N / 2), 2);
    if (N <= 1000) return CutExportRanges(Start, Stop, int32_t(N / 4), 4);
    // A processor count below 1 is taken as 1.
    const int32_t T = 2 * std::max(Processors, 1) + 1;
    return CutExportRanges(Start, Stop, int32_t(N / T), T);
}

std::string ExportPlacementFolder(const std::string& Folder) {
    // An existing Placements folder of any letter case is reused. Folder is joined to the name
    // without a separator, and the result ends with /.
    const std::string Found = FindFolderCaseBlind(Folder + "Placements");
    return (Found.empty() ? Folder + "Placements" : Found) + "/";
}

std::string MakeExportPlacementFolder(const std::string& Folder) {
    const std::string P = ExportPlacementFolder(Folder);
    std::error_code Ec;
    // A failed creation, including one for a folder that already exists, is ignored; the path is
    // returned either way.
    std::filesystem::create_directory(P, Ec);
    return P;
}

// Flushes the export folder, then the Placements folder if one exists. Any exception becomes an
// ExportNotFlushed error with the exception as its cause, and the result is false.
bool FlushExport(const std::string& Folder, TErrorInfo& Error) {
    try {
        FlushFolder(Folder);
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

// An entry with no picture yields Empty and writes nothing. The offset file is written first, and
// its failure does not stop the picture; a picture failure then overwrites Error. Either failure
// gives Failed.
TExportResult ExportEntry(TGameImages& Images, int32_t Index, const std::string& Folder,
                          const std::string& PlacementFolder, uint8_t Format, bool Lock,
                          TErrorInfo& Error) {
    int X = 0, Y = 0;
    std::unique_ptr<TGraphic> Picture = ReadEntry(Images, Index, Lock, X, Y);
    if (!Picture) return TExportResult::Empty;

    const std::string Name = PictureNumberName(Index);
    bool Ok = true;
    if (!SavePlacement(PlacementFolder + Name + ".txt", {X, Y})) {
        Ok = false;
        Error = StepErrorInfo(
            TErrorKind::OffsetNotWritten,
            "the offset file " + PlacementFolder + Name + ".txt could not be written", Name);
        Error.Path = PlacementFolder + Name + ".txt";
    }
    std::vector<uint8_t> Bytes;
    std::string Ext;
    std::optional<TErrorInfo> E;
    bool SavedItself = false, Encoded = false;
    try {
        Encoded = EncodePictureFile(*Picture, Format, BatchExportPolicy, Bytes, Ext, SavedItself);
    } catch (const std::exception& Failure) {
        E = ErrorInfoOf(Failure);
    }
    // Only a DIB written as PNG lets an unopenable file raise, which ends the worker through
    // Execute's catch with the rest of its range reported.
    const bool DibAsPng = Format == IMAGE_PNG && dynamic_cast<const TDIB*>(Picture.get());
    // The write is skipped when encoding failed; E then holds the encoder's exception, if there
    // was one, for the message.
    const bool Written = Encoded && WriteEncoded(Folder + Name + Ext, Bytes, DibAsPng, E);
    if (!Written) {
        Ok = false;
        Error = StepErrorInfo(TErrorKind::PictureNotWritten,
                              "picture " + Name + " could not be written" +
                                  (E ? ": " + E->What : std::string()),
                              Name, E ? &*E : nullptr);
    }
    return Ok ? TExportResult::Written : TExportResult::Failed;
}

// ---- TSaveToImageFile ----

TSaveToImageFile::TSaveToImageFile(std::string ASavePath, uint8_t AImageFormat, int32_t AMin,
                                   int32_t AMax)
    : m_nMin(AMin), m_nMax(AMax), m_ImageFormat(AImageFormat), m_sSavePath(std::move(ASavePath)) {}

TSaveToImageFile::~TSaveToImageFile() {
    // Terminate comes first, so a running loop stops at its next check instead of finishing its
    // range before the join.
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
    // Start does nothing while the thread is still joinable.
    if (FThread.joinable()) return;
    FThread = std::thread([this] { Execute(); });
}

void TSaveToImageFile::WaitFor() {
    // Never joins from the worker's own thread, which could not finish waiting on itself.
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
    // A positive ProcessorOverride replaces the hardware count; hardware_concurrency may return 0,
    // so at least 1 is used.
    return std::max(1u, std::thread::hardware_concurrency());
}

void TSaveToImageFile::Fail(int32_t Entries, const TErrorInfo& Error) {
    // A count of 0 or less, as from an empty range, is ignored. Failed entries add up, and only
    // the first error is kept and written to the log.
    if (Entries <= 0) return;
    if (m_nFailed == 0) {
        FFirstError = Error;
        WriteLog("批量导出图片: " + Error.What, true);
    }
    m_nFailed += Entries;
}

void TSaveToImageFile::Split(int32_t Index, int32_t Done, int32_t Pieces) {
    // The rest from Index to m_nMax, Index included because this worker has not exported it, is
    // cut into Pieces ranges with Chunk Done / Pieces. Example: with 4 processors, Pieces is 3,
    // and after Done 501 each piece but the last gets 168 entries.
    const std::vector<TExportRange> Ranges = CutExportRanges(Index, m_nMax, Done / Pieces, Pieces);
    // The count rises before this worker ends, so it cannot reach 0 while parts of the range
    // are unassigned.
    IncRunningThreadCount(Pieces);
    for (const TExportRange& R : Ranges) {
        try {
            // Each new worker takes this worker's queue and handler and is listed in
            // g_ExportThreads under the lock before it starts.
            auto W = std::make_shared<TSaveToImageFile>(m_sSavePath, m_ImageFormat, R.Min, R.Max);
            W->SetOnTerminate(FQueue, FOnTerminate);
            {
                std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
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
    // i is declared outside the try, so the catch knows the first entry not exported.
    int32_t i = m_nMin;
    try {
        TGameImages* Images = g_GameImages.get();
        if (!Images) {
            Fail(int32_t(TExportRange{m_nMin, m_nMax}.Count()),
                 MakeErrorInfo(TErrorKind::NoArchiveOpen, "no archive is open"));
        } else if (m_nMax >= m_nMin) {
            const std::string Placements = ExportPlacementFolder(m_sSavePath);
            const int Processors = ProcessorCount();
            // Terminated is checked before each entry, so a stop takes effect between entries.
            for (; i <= m_nMax && !Terminated(); ++i) {
                const int32_t Done = i - m_nMin + 1;
                // A split needs more than 500 entries done and a running count below Processors +
                // 1. With one processor Pieces is 1, and the worker keeps its whole range.
                if (Done > SplitAfter && GetRunningThreadCount() < Processors + 1) {
                    const int32_t Pieces = Processors / 2 + 1;
                    if (Pieces > 1) {
                        Split(i, Done, Pieces);
                        i = m_nMax + 1;
                        break;
                    }
                }
                TErrorInfo Error;
                const TExportResult R =
                    ExportEntry(*Images, i, m_sSavePath, Placements, m_ImageFormat, true, Error);
                // Every 100th entry handled, this worker pauses for 1 ms.
                if (++m_nCount % 100 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Empty entries are not failures; only a Failed result counts one entry.
                if (R == TExportResult::Failed) Fail(1, Error);
            }
        }
    } catch (const std::exception& E) {
        // The rest of the range is not exported; every entry of it is reported.
        const TErrorInfo Cause = ErrorInfoOf(E);
        Fail(
            int32_t(TExportRange{i, m_nMax}.Count()),
            StepErrorInfo(TErrorKind::PictureNotExported,
                          "picture " + PictureNumberName(i) + " could not be exported: " + E.what(),
                          PictureNumberName(i), &Cause));
    } catch (...) {
        // Exceptions not derived from std::exception are reported the same way, with "unknown
        // error" as the reason.
        Fail(int32_t(TExportRange{i, m_nMax}.Count()),
             StepErrorInfo(TErrorKind::PictureNotExported,
                           "picture " + PictureNumberName(i) +
                               " could not be exported: unknown error",
                           PictureNumberName(i)));
    }
    // The handler runs through FQueue and receives this worker; nothing is queued unless both are
    // set. No exception may leave the thread function, since an escaping exception ends the
    // program through std::terminate.
    if (FQueue && FOnTerminate) {
        try {
            FQueue([Handler = FOnTerminate, this] { Handler(this); });
        } catch (...) {
            // Nothing can be done without the window thread.
        }
    }
}
