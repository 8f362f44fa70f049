/*
 * Builds a pair of files from one folder of numbered pictures. The data file holds a 64-byte
 * header, then one record per picture: a 16-byte header plus BMP rows (zlib-compressed from 512
 * bytes up) or a re-saved PNG. The index file holds a 48-byte header and one 32-bit offset per
 * entry. Each TMakeWzlProc builds on its own thread and passes log lines, progress steps and the
 * all-done signal through its queue function to the g_OutputMessage, g_StepProgress and g_AllDone
 * hooks. The shared atomics count running and finished builders against g_nTaskCount, and
 * ScanFolderPictures works out how many entries a folder needs and which numbers are missing.
 */
#include "MakeWzl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>

#include "FileFind.h"
#include "HUtil32.h"
#include "LittleEndian.h"
#include "SafeSave.h"
#include "ZLibEx.h"

// File names are appended to this directly, so it must end with a separator.
std::string g_sOutputPath;
// When set, each completion line also names g_sOutputPath.
bool g_boOutputElsewhere = false;
// Each Execute decrements the running count once when it ends; the destructor increments it for a
// builder it has to start itself.
std::atomic<int32_t> g_nRunningCount{0};
// The builder whose incremented finished count equals g_nTaskCount posts the final line and the
// all-done call.
std::atomic<int32_t> g_nFinishedCount{0};
std::atomic<int32_t> g_nTaskCount{0};
int32_t g_nMaxThreads = 2;
// Each hook is checked before it is called, so an unset hook simply drops that call.
std::function<void(const std::string&)> g_OutputMessage;
std::function<std::string(const std::exception&)> g_ErrorText;
std::function<void()> g_StepProgress;
std::function<void()> g_AllDone;

const char* const WzlTitle = "www.quenbrisk.example";

namespace {
// Orders the end of builds: a builder's finished count, its completion line and the all-done
// hand-off are queued together, so the lines reach the window in the order of the count.
std::mutex g_EndLock;

// Pads to at least five digits: 7 gives "00007", while 123456 stays "123456".
std::string Number5(int32_t I) {
    char B[16];
    std::snprintf(B, sizeof B, "%.5d", I);
    return B;
}

// Refused BMP files: what the builder cannot store as the rows the readers expect.
std::string UnsupportedBmp(const std::string& What, const std::string& File) {
    return "错误，不支持的BMP格式(" + What + ")！ " + File;
}

std::string TooLarge(int64_t Size, const std::string& File) {
    return "错误，文件大小超过限制(" + std::to_string(Size) + ")！ " + File;
}
} // namespace

// The work buffer holds one record, a 16-byte header plus its payload; the 1 x 1 blank PNG
// replaces a PNG that cannot be loaded.
TMakeWzlProc::TMakeWzlProc(std::string ImagePath, int32_t ImageCount, std::string WzlFile,
                           TQueueProc Queue)
    : m_sImagePath(std::move(ImagePath)), m_sWzlFile(std::move(WzlFile)), m_nImageCount(ImageCount),
      m_BlankPng(COLOR_RGBALPHA, 1, 1), m_pBuffer(size_t(WorkBufferSize), 0),
      FQueue(std::move(Queue)) {}

// A builder that was never started is started here, with the running count raised to balance
// Execute's decrement, so its pair is still built; destruction then blocks until the thread ends.
TMakeWzlProc::~TMakeWzlProc() {
    if (!FStarted) {
        g_nRunningCount.fetch_add(1);
        Start();
    }
    WaitFor();
}

// Calling it twice is harmless. The thread uses this object, so the destructor's join must happen
// before the memory goes.
void TMakeWzlProc::Start() {
    if (FStarted) return;
    FStarted = true;
    FThread = std::thread([this] { Execute(); });
}

void TMakeWzlProc::WaitFor() {
    if (FThread.joinable()) FThread.join();
}

// Without a queue the line is only kept in m_sMessage and shown nowhere.
void TMakeWzlProc::OutputMessage(const std::string& Text) {
    m_sMessage = Text;
    if (!FQueue) return;
    // The line travels by value: the builder goes on (or is freed) before it is shown.
    FQueue([Line = m_sMessage] {
        if (g_OutputMessage) g_OutputMessage(Line);
    });
}

void TMakeWzlProc::QueueStepProgress() {
    if (!FQueue) return;
    FQueue([] {
        if (g_StepProgress) g_StepProgress();
    });
}

// An exception becomes a failure line and leaves Ok false, so no completion line is written, but
// the builder still counts as finished and the batch can still end.
void TMakeWzlProc::Execute() {
    bool Ok = false;
    try {
        Ok = MakeWzl();
    } catch (const std::exception& E) {
        OutputMessage("创建" + m_sWzlFile + "文件失败 ... " +
                      (g_ErrorText ? g_ErrorText(E) : E.what()));
    } catch (...) {
        OutputMessage("创建" + m_sWzlFile + "文件失败 ...");
    }
    {
        // Taking the lock around the count and its lines means that, with 5 tasks, the builder
        // that gets F=5 also posts the last lines, after every other completion line.
        std::lock_guard<std::mutex> L(g_EndLock);
        g_nRunningCount.fetch_sub(1);
        int32_t F = g_nFinishedCount.fetch_add(1) + 1;
        int32_t Total = g_nTaskCount.load();
        if (Ok)
            OutputMessage(
                m_sWzlFile + " 创建完成(" + std::to_string(F) + "/" + std::to_string(Total) + ")" +
                (g_boOutputElsewhere ? "，保存在 " + g_sOutputPath : std::string()) + " ...");
        if (F == Total) {
            OutputMessage("制作完成 ...");
            if (FQueue)
                FQueue([] {
                    if (g_AllDone) g_AllDone();
                });
        }
    }
    // Set last, with release order, so that a reader using acquire sees everything this builder
    // did.
    FFinished.store(true, std::memory_order_release);
}

// The index name swaps the extension: "t0.wzl" gives "t0.wzx". A count of zero or less returns
// false before any file is made.
bool TMakeWzlProc::MakeWzl() {
    std::string DataPath = g_sOutputPath + m_sWzlFile;
    std::string Ext = ExtractFileExt(m_sWzlFile);
    std::string IndexPath =
        g_sOutputPath + m_sWzlFile.substr(0, m_sWzlFile.size() - Ext.size()) + ".wzx";
    if (m_nImageCount <= 0) return false;

    // Both files are written under temporary names and committed together over the old pair
    // only when complete, so a failed or interrupted build leaves the previous pair or the new
    // one, never a mix, and no partial files.
    std::unique_ptr<TSafePair> Pair;
    try {
        Pair = std::make_unique<TSafePair>(DataPath, IndexPath);
    } catch (const std::exception& E) {
        // The data file's temporary file is made first, then the index's.
        auto* T = dynamic_cast<const ETempFileError*>(&E);
        const bool IndexFailed = T && T->Target() == IndexPath;
        OutputMessage("创建" + m_sWzlFile + (IndexFailed ? "文件失败2 ..." : "文件失败1 ..."));
        return false;
    }
    TFileStream* Data = &Pair->Data();
    TFileStream* Index = &Pair->Index();

    // The title takes at most 40 bytes and the entry count goes at byte 44; the first 48 bytes
    // also serve as the index header, and the first record starts at 64.
    uint8_t Header[64] = {};
    std::memcpy(Header, WzlTitle, std::min<size_t>(std::strlen(WzlTitle), 40));
    le::PutI32(Header + 44, m_nImageCount);
    Data->WriteBuffer(Header, 64);

    // The index is made in memory and written in one go.
    std::vector<uint8_t> IndexBytes =
        NewBuffer(48 + int64_t(m_nImageCount) * 4, "the index of " + m_sWzlFile);
    std::memcpy(IndexBytes.data(), Header, 48);

    m_ImageIndex = TFolderIndex(m_sImagePath);
    std::string PlacementFolder = m_ImageIndex.FindFolder("Placements");
    m_PlacementIndex = PlacementFolder.empty() ? TFolderIndex() : TFolderIndex(PlacementFolder);

    int64_t Position = 64;
    for (int32_t i = 0; i < m_nImageCount; ++i) {
        std::string N = Number5(i);
        // A BMP is taken over a PNG of the same number.
        std::string ImageFile = m_ImageIndex.FindFile(N + ".bmp");
        if (ImageFile.empty()) ImageFile = m_ImageIndex.FindFile(N + ".png");
        std::string PlacementFile =
            PlacementFolder.empty() ? std::string() : m_PlacementIndex.FindFile(N + ".txt");
        // Entries without a stored record (missing, unreadable, refused, empty or too large) all
        // share this offset.
        int32_t Offset = m_nEmptyOffset;
        if (!ImageFile.empty()) {
            bool Empty = false;
            int32_t Size = 0;
            ReadImageRecord(ImageFile, PlacementFile, Empty, Size);
            if (Size > 0 && !Empty) {
                // Offsets are signed 32-bit: the data file cannot grow past 2 GiB.
                if (Position + 16 + Size > INT32_MAX) {
                    TErrorInfo I = TooLargeInfo("WZL");
                    I.What = "the data file would exceed 2 GiB at picture " + N;
                    I.Entry = "WZL";
                    throw EStreamError(std::move(I));
                }
                Offset = int32_t(Position);
                Data->WriteBuffer(m_pBuffer.data(), size_t(16 + Size));
                Position += 16 + Size;
            }
        }
        le::PutI32(IndexBytes.data() + 48 + size_t(i) * 4, Offset);
        // One step per entry, empty ones included, so a batch's progress maximum is the sum of its
        // entry counts.
        QueueStepProgress();
    }
    Index->WriteBuffer(IndexBytes.data(), IndexBytes.size());
    Pair->Commit();
    return true;
}

// Record header layout: the code at byte 0, width and height as 16-bit values at 4 and 6, X and Y
// at 8 and 10, and at 12 the compressed length, where 0 marks an uncompressed payload.
void TMakeWzlProc::PutHeader(uint8_t Code, int32_t Width, int32_t Height, int16_t X, int16_t Y,
                             int32_t Length) {
    uint8_t* H = m_pBuffer.data();
    std::memset(H, 0, 16);
    H[0] = Code;
    le::PutI16(H + 4, Width);
    le::PutI16(H + 6, Height);
    le::PutI16(H + 8, X);
    le::PutI16(H + 10, Y);
    le::PutI32(H + 12, Length);
}

// On return, either Size > 0 with the record in m_pBuffer, or the entry is empty; a file that
// cannot be opened just gives an empty entry.
void TMakeWzlProc::ReadImageRecord(const std::string& ImageFile, const std::string& PlacementFile,
                                   bool& Empty, int32_t& Size) {
    Empty = false;
    Size = 0;
    std::unique_ptr<TFileStream> F;
    try {
        F = std::make_unique<TFileStream>(ImageFile, TFileMode::OpenRead);
    } catch (const EFOpenError&) {
        return; // an empty entry
    }
    if (LowerAscii(ExtractFileExt(ImageFile)) == ".png") {
        // The stream is closed because the PNG loader opens the file again by name.
        F.reset();
        ReadPngRecord(ImageFile, PlacementFile, Empty, Size);
        return;
    }
    ReadBmpRecord(*F, ImageFile, PlacementFile, Empty, Size);
}

// Setting Empty or leaving Size at 0 both lead MakeWzl to write the empty offset.
void TMakeWzlProc::ReadBmpRecord(TFileStream& F, const std::string& ImageFile,
                                 const std::string& PlacementFile, bool& Empty, int32_t& Size) {
    uint8_t FileHeader[14], Info[40];
    if (F.ReadAt(0, FileHeader, 14) < 14 || F.ReadAt(14, Info, 40) < 40) {
        Empty = true;
        return;
    }
    // What the readers cannot take back as the same picture is refused with a line, not stored.
    if (FileHeader[0] != 'B' || FileHeader[1] != 'M' || le::GetU32(Info) < 40) {
        OutputMessage(UnsupportedBmp("文件头", ImageFile));
        Empty = true;
        return;
    }
    int32_t W = le::GetI32(Info + 4);
    int32_t H = le::GetI32(Info + 8);
    // Pictures of 1 x 1 or smaller are stored as empty entries.
    if (W <= 1 && H <= 1) {
        Empty = true;
        return;
    }
    uint16_t BitCount = le::GetU16(Info + 14);
    uint8_t Code;
    // Bit depths 8, 16, 24 and 32 map to codes 3, 5, 6 and 7; any other depth becomes an empty
    // entry with no line.
    switch (BitCount) {
    case 8:
        Code = 3;
        break;
    case 16:
        Code = 5;
        break;
    case 24:
        Code = 6;
        break;
    case 32:
        Code = 7;
        break;
    default:
        Empty = true;
        return;
    }
    if (W > 0 && H < 0) {
        OutputMessage(UnsupportedBmp("自上而下", ImageFile));
        Empty = true;
        return;
    }
    // A zero area, or width and height of opposite signs, gives an empty entry with no line.
    if (int64_t(W) * int64_t(H) <= 0) return;
    if (W > 32767 || H > 32767) {
        OutputMessage("错误，图片尺寸超出范围(" + std::to_string(W) + "x" + std::to_string(H) +
                      ")！ " + ImageFile);
        Empty = true;
        return;
    }
    // Rows without compression only; 16-bit pixels must be 5-6-5 and 32-bit ones blue, green,
    // red and a fourth byte, as the readers take them. Without masks 16-bit pixels are 5-5-5.
    uint32_t Compression = le::GetU32(Info + 16);
    const char* Refused = nullptr;
    if (Compression == 0) {
        if (BitCount == 16) Refused = "颜色掩码";
    } else if (Compression == 3 && (BitCount == 16 || BitCount == 32)) {
        uint8_t Masks[12];
        bool Known = F.ReadAt(54, Masks, 12) == 12;
        if (Known) {
            uint32_t R = le::GetU32(Masks), G = le::GetU32(Masks + 4), B = le::GetU32(Masks + 8);
            Known = BitCount == 16 ? (R == 0xF800 && G == 0x07E0 && B == 0x001F)
                                   : (R == 0xFF0000 && G == 0xFF00 && B == 0xFF);
        }
        if (!Known) Refused = "颜色掩码";
    } else {
        Refused = Compression == 1 || Compression == 2 ? "RLE" : "压缩";
    }
    if (Refused) {
        OutputMessage(UnsupportedBmp(Refused, ImageFile));
        Empty = true;
        return;
    }

    int16_t X, Y;
    ReadPlacement(PlacementFile, X, Y);
    // Rows pad to 4 bytes: W=20 at 8 bits gives 20, W=5 at 24 bits gives (120+31)/32*4 = 16, so a
    // 20 x 20 8-bit picture is 400 bytes.
    int64_t RowBytes = ((int64_t(W) * BitCount + 31) / 32) * 4;
    int64_t RawSize = RowBytes * H;
    // Size stays 0 here, so the picture becomes an empty entry even though Empty is false.
    if (RawSize >= MaxPayloadSize) {
        OutputMessage(TooLarge(RawSize, ImageFile));
        return;
    }
    Size = int32_t(RawSize);
    uint8_t* Payload = m_pBuffer.data() + 16;
    // Rows stay as the file keeps them, bottom-up and padded; what a short file lacks is zero.
    size_t Got = F.ReadAt(int64_t(le::GetU32(FileHeader + 10)), Payload, size_t(Size));
    std::memset(Payload + Got, 0, size_t(Size) - Got);
    // Under 512 bytes, for example the 400 bytes of a 20 x 20 8-bit picture, the rows are stored
    // as they are with header length 0.
    if (Size < 512) {
        PutHeader(Code, W, H, X, Y, 0);
        return;
    }
    std::vector<uint8_t> Packed = ZCompress(Payload, size_t(Size), 9);
    // If the compressed data plus its header will not fit the work buffer, the entry is dropped
    // with a line.
    if (Packed.size() + 16 > size_t(WorkBufferSize)) {
        OutputMessage(TooLarge(int64_t(Packed.size()), ImageFile));
        Size = 0;
        return;
    }
    Size = int32_t(Packed.size());
    std::memcpy(Payload, Packed.data(), Packed.size());
    PutHeader(Code, W, H, X, Y, Size);
}

void TMakeWzlProc::ReadPngRecord(const std::string& ImageFile, const std::string& PlacementFile,
                                 bool& Empty, int32_t& Size) {
    // A PNG that cannot be loaded becomes the 1 x 1 blank and then an empty entry; other exception
    // types reach Execute and fail the whole build.
    try {
        m_Png.LoadFromFile(ImageFile);
    } catch (const EPngError&) {
        Empty = true;
        m_Png = m_BlankPng;
    } catch (const EStreamError&) {
        Empty = true;
        m_Png = m_BlankPng;
    }
    int32_t W = m_Png.Width(), H = m_Png.Height();
    if (W <= 1 && H <= 1) {
        Empty = true;
        return;
    }
    if (int64_t(W) * int64_t(H) <= 0) return;
    int16_t X, Y;
    ReadPlacement(PlacementFile, X, Y);
    // The payload is the picture saved anew as a complete PNG file, not a copy of the input.
    m_PngStream.SetSize(0);
    m_PngStream.SetPosition(0);
    // The stored payload is a fresh level-7 encoding under code 8, and the header length is its
    // byte count.
    m_Png.CompressionLevel = 7;
    std::vector<uint8_t> Bytes = m_Png.SaveToMemory();
    m_PngStream.Write(Bytes.data(), Bytes.size());
    if (m_PngStream.Size() >= MaxPayloadSize) {
        OutputMessage(TooLarge(m_PngStream.Size(), ImageFile));
        return;
    }
    Size = int32_t(m_PngStream.Size());
    PutHeader(8, W, H, X, Y, Size);
    std::memcpy(m_pBuffer.data() + 16, m_PngStream.Data().data(), size_t(Size));
}

// The first two lines of the placement file give X and Y; a missing file or one with fewer than
// two lines gives 0,0, and a line that does not parse gives 0.
void TMakeWzlProc::ReadPlacement(const std::string& PlacementFile, int16_t& X, int16_t& Y) {
    X = Y = 0;
    m_Placement.Clear();
    if (PlacementFile.empty()) return;
    m_Placement.LoadFromFile(PlacementFile);
    if (m_Placement.Count() < 2) return;
    X = int16_t(ParseIntOrDefault(m_Placement[0], 0));
    Y = int16_t(ParseIntOrDefault(m_Placement[1], 0));
}

// Counts directory entries whose names end with Ext in any letter case, whatever their number
// part. An empty folder string means the current directory, and a folder that cannot be opened
// counts 0.
int32_t CountFiles(const std::string& Folder, const std::string& Ext) {
    DIR* D = ::opendir(Folder.empty() ? "." : Folder.c_str());
    if (!D) return 0;
    std::string LowExt = LowerAscii(Ext);
    int32_t Count = 0;
    while (dirent* E = ::readdir(D)) {
        std::string N = E->d_name;
        if (N.size() >= LowExt.size() && LowerAscii(N.substr(N.size() - LowExt.size())) == LowExt)
            ++Count;
    }
    ::closedir(D);
    return Count;
}

// FileCount counts every .bmp and .png name, while Numbers keeps only names the builder would look
// up, sorted and without repeats.
TFolderPictures ScanFolderPictures(const std::string& Folder) {
    TFolderPictures R;
    R.FileCount = int64_t(CountFiles(Folder, ".bmp")) + CountFiles(Folder, ".png");
    DIR* D = ::opendir(Folder.empty() ? "." : Folder.c_str());
    if (!D) return R;
    while (dirent* E = ::readdir(D)) {
        const std::string N = E->d_name;
        // At least nine characters means a stem of at least five digits.
        if (N.size() < 9) continue;
        const std::string Ext = LowerAscii(N.substr(N.size() - 4));
        if (Ext != ".bmp" && Ext != ".png") continue;
        const std::string Stem = N.substr(0, N.size() - 4);
        // Stems are at most ten digits, so stoll cannot overflow.
        if (Stem.size() > 10 || Stem.find_first_not_of("0123456789") != std::string::npos) continue;
        const int64_t Value = std::stoll(Stem);
        // Only the names the builder looks up: "%.5d", no other leading zeros.
        if (Value >= INT32_MAX || Number5(int32_t(Value)) != Stem) continue;
        R.Numbers.push_back(int32_t(Value));
    }
    ::closedir(D);
    std::sort(R.Numbers.begin(), R.Numbers.end());
    // A .bmp and a .png of the same number give one number.
    R.Numbers.erase(std::unique(R.Numbers.begin(), R.Numbers.end()), R.Numbers.end());
    return R;
}

// The larger of the file count and the highest number + 1, capped at INT32_MAX: numbers {0, 3}
// with 2 files give 4.
int32_t TFolderPictures::EntryCount() const {
    int64_t Count = FileCount;
    if (!Numbers.empty()) Count = std::max<int64_t>(Count, int64_t(Numbers.back()) + 1);
    return int32_t(std::min<int64_t>(Count, INT32_MAX));
}

// Gives inclusive missing ranges from sorted, unique Numbers: {0, 3} gives (1, 2), and {100000}
// gives (0, 99999).
std::vector<std::pair<int32_t, int32_t>> TFolderPictures::Gaps() const {
    std::vector<std::pair<int32_t, int32_t>> R;
    int32_t Next = 0;
    for (int32_t N : Numbers) {
        if (N > Next) R.emplace_back(Next, N - 1);
        Next = N + 1;
    }
    return R;
}
