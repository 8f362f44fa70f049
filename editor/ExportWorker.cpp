#include "ExportWorker.h"

#include "Bitmap.h"
#include "DIB.h"
#include "FileFind.h"
#include "GameImages.h"
#include "ImageLoad.h"
#include "PNG.h"
#include "PngImage.h"
#include "SafeSave.h"
#include "TGA.h"
#include "VShare.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>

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

// The PNG's colours as a bitmap; with an alpha channel 32 bits whose fourth bytes are alpha.
TBitmap PngToBitmap(const TPngImage& Png) {
    TBitmap B;
    B.Assign(Png);
    if (Png.HasAlpha()) {
        B.SetPixelFormat(pf32bit);
        for (int y = 0; y < Png.Height(); ++y) {
            const uint8_t* A = Png.AlphaScanline(y);
            uint8_t* Row = B.ScanLine(y);
            for (int x = 0; x < Png.Width(); ++x)
                Row[4 * x + 3] = A[x];
        }
    }
    return B;
}

// Runs a picture's own writer; its error is caught and turned into Error.
template <class F> bool SaveItself(F&& Write, std::string& Error) {
    try {
        Write();
        return true;
    } catch (const std::exception& E) {
        Error = E.what();
    } catch (...) {
        Error = "unknown error";
    }
    return false;
}

// Writes an encoded picture file as the picture writers of SaveImageFile do, but unflushed:
// False when it could not be written; a file that cannot be created raises when Raise is set
// (the PNG writer's rule), else gives False too (the TGA writer's).
bool WriteEncoded(const std::string& FileName, const std::vector<uint8_t>& Bytes, bool Raise) {
    try {
        ReplaceFileUnflushed(FileName, Bytes);
        return true;
    } catch (const EFOpenError&) {
        if (Raise) throw;
    } catch (const EStreamError&) {
    }
    return false;
}

// Holds an archive's lock for its lifetime, when asked to.
class TArchiveLock {
public:
    TArchiveLock(TGameImages& Images, bool Take) : FImages(Take ? &Images : nullptr) {
        if (FImages) FImages->Lock();
    }
    ~TArchiveLock() {
        if (FImages) FImages->UnLock();
    }
    TArchiveLock(const TArchiveLock&) = delete;
    TArchiveLock& operator=(const TArchiveLock&) = delete;

private:
    TGameImages* FImages;
};

// Entry Index's picture and offsets. A record held in memory is copied under the lock and
// decoded after it, so that other workers take their records while this one inflates; an
// archive that decodes no record copies (WIS, which reads its file) is read by Get under
// the lock.
std::unique_ptr<TGraphic> ReadEntry(TGameImages& Images, int32_t Index, bool Lock, int& X, int& Y) {
    std::optional<TImageData> Copy;
    {
        TArchiveLock Guard(Images, Lock);
        if (const TImageData* Rec = Images.Record(Index))
            Copy = *Rec;
        else
            return Images.Get(Index, X, Y);
    }
    std::unique_ptr<TGraphic> Picture;
    if (Images.DecodeRecord(*Copy, Picture, X, Y)) return Picture;
    TArchiveLock Guard(Images, Lock);
    return Images.Get(Index, X, Y);
}

} // namespace

std::string PictureNumberName(int32_t Index) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%.5d", Index);
    return Text;
}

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
    const std::string Found = FindFolderCaseBlind(Folder + "Placements");
    return (Found.empty() ? Folder + "Placements" : Found) + "/";
}

std::string MakeExportPlacementFolder(const std::string& Folder) {
    const std::string P = ExportPlacementFolder(Folder);
    std::error_code Ec;
    std::filesystem::create_directory(P, Ec);
    return P;
}

bool FlushExport(const std::string& Folder, std::string& Error) {
    try {
        FlushFolder(Folder);
        const std::string Placements = FindFolderCaseBlind(Folder + "Placements");
        if (!Placements.empty()) FlushFolder(Placements);
        return true;
    } catch (const std::exception& E) {
        Error = std::string("the exported files could not be flushed to the disk: ") + E.what();
        return false;
    }
}

TExportResult ExportEntry(TGameImages& Images, int32_t Index, const std::string& Folder,
                          const std::string& PlacementFolder, uint8_t Format, bool Lock,
                          std::string& Error) {
    int X = 0, Y = 0;
    std::unique_ptr<TGraphic> Picture = ReadEntry(Images, Index, Lock, X, Y);
    if (!Picture) return TExportResult::Empty;

    const std::string Name = PictureNumberName(Index);
    bool Ok = true;
    if (!SavePlacement(PlacementFolder + Name + ".txt", {X, Y})) {
        Ok = false;
        Error = "the offset file " + PlacementFolder + Name + ".txt could not be written";
    }
    const auto* Png = dynamic_cast<const TPngImage*>(Picture.get());
    const auto* Dib = dynamic_cast<const TDIB*>(Picture.get());
    const std::string Base = Folder + Name;
    std::string E;
    bool Written = false;
    switch (Format) {
    case IMAGE_PNG:
        if (Png) {
            Written =
                SaveItself([&] { ReplaceFileUnflushed(Base + ".PNG", Png->SaveToMemory()); }, E);
        } else if (Dib) {
            TBitmap B;
            B.Assign(*Dib);
            TMemoryStream Encoded;
            // A file that cannot be created raises: that ends the worker.
            Written =
                SavePNGToStream(Encoded, B, 9) && WriteEncoded(Base + ".PNG", Encoded.Data(), true);
        }
        break;
    case IMAGE_BMP:
        if (Png) {
            const TBitmap B = PngToBitmap(*Png);
            Written =
                SaveItself([&] { ReplaceFileUnflushed(Base + ".BMP", B.DIB().SaveToMemory()); }, E);
        } else if (Dib) {
            Written =
                SaveItself([&] { ReplaceFileUnflushed(Base + ".BMP", Dib->SaveToMemory()); }, E);
        }
        break;
    case IMAGE_TGA: {
        TBitmap B;
        if (Png)
            B = PngToBitmap(*Png);
        else if (Dib)
            B.Assign(*Dib);
        // The TGA writer takes 24 and 32 bits only; palette and 16-bit pictures would
        // otherwise write nothing.
        if (B.BitCount() != 24 && B.BitCount() != 32) B.SetPixelFormat(pf24bit);
        TMemoryStream Encoded;
        Written = SaveTGAToStream(Encoded, B, TGA_RLE) &&
                  WriteEncoded(Base + ".TGA", Encoded.Data(), false);
        break;
    }
    default:
        if (Png)
            Written =
                SaveItself([&] { ReplaceFileUnflushed(Base + ".PNG", Png->SaveToMemory()); }, E);
        else if (Dib)
            Written =
                SaveItself([&] { ReplaceFileUnflushed(Base + ".BMP", Dib->SaveToMemory()); }, E);
        break;
    }
    if (!Written) {
        Ok = false;
        Error = "picture " + Name + " could not be written" + (E.empty() ? "" : ": " + E);
    }
    return Ok ? TExportResult::Written : TExportResult::Failed;
}

// ---- TSaveToImageFile ----

TSaveToImageFile::TSaveToImageFile(std::string ASavePath, uint8_t AImageFormat, int32_t AMin,
                                   int32_t AMax)
    : m_nMin(AMin), m_nMax(AMax), m_ImageFormat(AImageFormat), m_sSavePath(std::move(ASavePath)) {}

TSaveToImageFile::~TSaveToImageFile() {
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
    if (FThread.joinable()) return;
    FThread = std::thread([this] { Execute(); });
}

void TSaveToImageFile::WaitFor() {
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
    return std::max(1u, std::thread::hardware_concurrency());
}

void TSaveToImageFile::Fail(int32_t Entries, const std::string& Error) {
    if (Entries <= 0) return;
    if (m_nFailed == 0) {
        FFirstError = Error;
        WriteLog("批量导出图片: " + Error, true);
    }
    m_nFailed += Entries;
}

void TSaveToImageFile::Split(int32_t Index, int32_t Done, int32_t Pieces) {
    const std::vector<TExportRange> Ranges = CutExportRanges(Index, m_nMax, Done / Pieces, Pieces);
    // The count rises before this worker ends, so it cannot reach 0 while parts of the range
    // are unassigned.
    IncRunningThreadCount(Pieces);
    for (const TExportRange& R : Ranges) {
        try {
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
            Fail(int32_t(R.Count()), std::string("no export worker could be started: ") + E.what());
        }
    }
}

void TSaveToImageFile::Execute() {
    int32_t i = m_nMin;
    try {
        TGameImages* Images = g_GameImages.get();
        if (!Images) {
            Fail(int32_t(TExportRange{m_nMin, m_nMax}.Count()), "no archive is open");
        } else if (m_nMax >= m_nMin) {
            const std::string Placements = ExportPlacementFolder(m_sSavePath);
            const int Processors = ProcessorCount();
            for (; i <= m_nMax && !Terminated(); ++i) {
                const int32_t Done = i - m_nMin + 1;
                if (Done > SplitAfter && GetRunningThreadCount() < Processors + 1) {
                    const int32_t Pieces = Processors / 2 + 1;
                    if (Pieces > 1) {
                        Split(i, Done, Pieces);
                        i = m_nMax + 1;
                        break;
                    }
                }
                std::string Error;
                const TExportResult R =
                    ExportEntry(*Images, i, m_sSavePath, Placements, m_ImageFormat, true, Error);
                if (++m_nCount % 100 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (R == TExportResult::Failed) Fail(1, Error);
            }
        }
    } catch (const std::exception& E) {
        // The rest of the range is not exported; every entry of it is reported.
        Fail(int32_t(TExportRange{i, m_nMax}.Count()),
             "picture " + PictureNumberName(i) + " could not be exported: " + E.what());
    } catch (...) {
        Fail(int32_t(TExportRange{i, m_nMax}.Count()),
             "picture " + PictureNumberName(i) + " could not be exported: unknown error");
    }
    if (FQueue && FOnTerminate) {
        try {
            FQueue([Handler = FOnTerminate, this] { Handler(this); });
        } catch (...) {
            // Nothing can be done without the window thread.
        }
    }
}
