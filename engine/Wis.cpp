#include "Wis.h"

#include <algorithm>
#include <cstring>

#include "LittleEndian.h"
#include "MapFiles.h"
#include "Wzl.h"

bool UnpackWisRle(const uint8_t* Data, size_t Size, uint8_t* Pixels, size_t PixelCount) {
    size_t i = 0, o = 0;
    while (o < PixelCount && i < Size) {
        const uint8_t n = Data[i++];
        if (n != 0) {
            if (i >= Size) return false;
            const uint8_t v = Data[i++];
            const size_t Run = std::min<size_t>(n, PixelCount - o);
            std::memset(Pixels + o, v, Run);
            o += Run;
            continue;
        }
        if (i >= Size) return false;
        const uint8_t m = Data[i++];
        // Only the literals that still fit are needed; the picture is full after them.
        const size_t Take = std::min<size_t>(m, PixelCount - o);
        if (Size - i < Take) return false;
        std::memcpy(Pixels + o, Data + i, Take);
        o += Take;
        i += Take;
    }
    return true;
}

namespace {
int64_t Pack(const TWisHeader& R) {
    return (int64_t(R.OffSet) << 32) | int64_t(uint32_t(R.Length));
}
TWisHeader Unpack(int64_t V) {
    return {int32_t(V >> 32), int32_t(uint32_t(V))};
}
} // namespace

TWis::TWis(const std::string& AFileName, const TArchiveRules& Rules)
    : TGameImages(AFileName, t_Wis, Rules) {}

std::unique_ptr<TDIB> TWis::FillDIB() const {
    return NewPlaceholder(1);
}

TWis::~TWis() {
    TWis::Finalize();
}

TWisHeader TWis::IndexRecord(int Index) const {
    if (Index < 0 || size_t(Index) >= m_IndexList.size()) return {};
    return Unpack(m_IndexList[size_t(Index)]);
}

std::vector<int64_t> TWis::LoadIndex() {
    std::vector<int64_t> List;
    TMapFileStream Map;
    if (!Map.LoadFromFile(FFileName)) return List;
    int64_t pos = Map.Size();
    FIndexOffset = pos;
    for (;;) {
        if (pos <= WisFileHeaderSize) {
            FIndexOffset = pos;
            break;
        }
        pos -= WisIndexRecordSize;
        const uint8_t* M = Map.View(pos, WisIndexRecordSize);
        TWisHeader R{le::GetI32(M), le::GetI32(M + 4)};
        // The first invalid record from the end closes the index.
        if (R.OffSet < WisFileHeaderSize || R.Length < 1) break;
        FIndexOffset = pos;
        List.push_back(Pack(R));
        if (R.OffSet == WisFileHeaderSize) break;
        // Offsets are 32-bit, so no sound file has more pictures (of 13 bytes at least).
        if (List.size() >= size_t(INT32_MAX / (WisImageHeaderSize + 1))) break;
    }
    // The view is released before the file is opened for writing.
    Map.Release();
    std::reverse(List.begin(), List.end());
    return List;
}

void TWis::Initialize() {
    if (!FileExists(FFileName)) return;
    std::lock_guard<std::recursive_mutex> Guard(FCriticalSection);
    std::vector<int64_t> List = LoadIndex();
    bool ReadOnly = false;
    std::unique_ptr<TFileStream> Stream;
    if (m_FileStream) {
        Stream = std::move(m_FileStream);
        ReadOnly = FReadOnly;
    } else {
        // A file that cannot be written is shown; changing its offsets is refused.
        Stream = OpenArchiveFile(FFileName, ReadOnly);
    }
    FHeaders.assign(List.size() * WisImageHeaderSize, 0);
    FHeaderKept.assign(List.size(), false);
    m_IndexList = std::move(List);
    m_FileStream = std::move(Stream);
    FReadOnly = ReadOnly;
    FImageCount = int(m_IndexList.size());
    RememberFiles({m_FileStream.get()});
    FInitialized = true;
}

void TWis::Finalize() {
    std::lock_guard<std::recursive_mutex> Guard(FCriticalSection);
    m_FileStream.reset();
    m_IndexList.clear();
    FHeaders.clear();
    FHeaderKept.clear();
    TGameImages::Finalize();
}

void TWis::ReadImageHeader(int Index, const TWisHeader& R, uint8_t* H) const {
    if (!m_FileStream || int64_t(R.OffSet) + WisImageHeaderSize > m_FileStream->Size() ||
        m_FileStream->ReadAt(R.OffSet, H, WisImageHeaderSize) != size_t(WisImageHeaderSize))
        throw EStreamError(RecordOutsideInfo(FFileName, R.OffSet));
    // The first reading is kept: a later one may show another program's bytes, which the
    // offset edit must not take for what the archive read.
    if (Index >= 0 && size_t(Index) < FHeaderKept.size() && !FHeaderKept[size_t(Index)]) {
        std::memcpy(FHeaders.data() + size_t(Index) * WisImageHeaderSize, H, WisImageHeaderSize);
        FHeaderKept[size_t(Index)] = true;
    }
}

std::unique_ptr<TDIB> TWis::ReadStoredPicture(int Index, int* X, int* Y) {
    if (!FInitialized || !m_FileStream || Index < 0 || Index >= FImageCount ||
        size_t(Index) >= m_IndexList.size())
        return nullptr;
    const TWisHeader R = Unpack(m_IndexList[size_t(Index)]);
    const int64_t FileSize = m_FileStream->Size();
    uint8_t H[WisImageHeaderSize];
    ReadImageHeader(Index, R, H);
    if (X) *X = le::GetI16(H + 8);
    if (Y) *Y = le::GetI16(H + 10);
    const int W = le::GetI16(H + 4), Ht = le::GetI16(H + 6);
    // A record whose data run past the end of the file is damaged (or was cut short).
    const int64_t DataAt = int64_t(R.OffSet) + WisImageHeaderSize;
    if (DataAt + R.Length > FileSize) throw EStreamError(RecordOutsideInfo(FFileName, R.OffSet));
    if (W < 1 || Ht < 1) return NewArchiveDIB(0, 0, 8);
    const int64_t Padded = TDIB::RowBytes(W, 8);
    if (Padded * Ht > MaxDecodedPictureBytes || Padded > MaxPictureSide) {
        TErrorInfo I =
            MakeErrorInfo(TErrorKind::PictureTooLarge,
                          "picture " + std::to_string(Index) + " of " + std::to_string(W) + " x " +
                              std::to_string(Ht) + " is too large",
                          FFileName);
        I.Width = W;
        I.Height = Ht;
        throw EEngineError(std::move(I));
    }
    const size_t Count = size_t(W) * size_t(Ht);
    std::vector<uint8_t> Pixels(Count, 0);
    const auto EndsEarly = [&] {
        return EStreamError(MakeErrorInfo(TErrorKind::DataEndsEarly,
                                          "\"" + FFileName + "\": the data of picture " +
                                              std::to_string(Index) + " end early",
                                          FFileName));
    };
    if (H[0] == 1) {
        std::vector<uint8_t> Data(size_t(R.Length));
        if (m_FileStream->ReadAt(DataAt, Data.data(), Data.size()) != Data.size())
            throw EndsEarly();
        if (!UnpackWisRle(Data.data(), Data.size(), Pixels.data(), Count))
            throw EEngineError(MakeErrorInfo(TErrorKind::PictureDamaged,
                                             "\"" + FFileName + "\": the packed rows of picture " +
                                                 std::to_string(Index) + " are damaged"));
    } else {
        // Only the pixels the picture can show are read; missing ones stay black.
        const size_t Take = std::min<size_t>(size_t(R.Length), Count);
        if (m_FileStream->ReadAt(DataAt, Pixels.data(), Take) != Take) throw EndsEarly();
    }
    auto Pic = NewArchiveDIB(int(Padded), Ht, 8);
    for (int r = 0; r < Ht; ++r)
        std::memcpy(Pic->ScanLine(r), Pixels.data() + size_t(r) * size_t(W), size_t(W));
    return Pic;
}

std::unique_ptr<TDIB> TWis::ReadPicture(int Index, int* X, int* Y) {
    try {
        return ReadStoredPicture(Index, X, Y);
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool TWis::TryGet(int Index, int& px, int& py, std::unique_ptr<TGraphic>& Picture,
                  TErrorInfo& Why) {
    std::lock_guard<std::recursive_mutex> Guard(FCriticalSection);
    px = 0;
    py = 0;
    Picture.reset();
    try {
        Picture = ReadStoredPicture(Index, &px, &py);
        return true;
    } catch (const std::exception& E) {
        Why = ErrorInfoOf(E);
        return false;
    }
}

TGraphic* TWis::GetBitmap(int Index) {
    std::lock_guard<std::recursive_mutex> Guard(FCriticalSection);
    Source.reset();
    Source = ReadPicture(Index, nullptr, nullptr);
    return Source.get();
}

std::unique_ptr<TGraphic> TWis::Get(int Index, int& px, int& py) {
    std::lock_guard<std::recursive_mutex> Guard(FCriticalSection);
    px = 0;
    py = 0;
    return ReadPicture(Index, &px, &py);
}

TPoint TWis::GetPoint(int Index) {
    std::lock_guard<std::recursive_mutex> Guard(FCriticalSection);
    if (Index < 0 || size_t(Index) >= m_IndexList.size() || !m_FileStream) return {};
    uint8_t H[WisImageHeaderSize];
    ReadImageHeader(Index, Unpack(m_IndexList[size_t(Index)]), H);
    return {le::GetI16(H + 8), le::GetI16(H + 10)};
}

void TWis::SetPoint(int Index, TPoint Value) {
    std::lock_guard<std::recursive_mutex> Guard(FCriticalSection);
    if (Index < 0 || size_t(Index) >= m_IndexList.size() || !m_FileStream) return;
    CheckWritable();
    // The header it rewrites is read first: from the file the archive read, not another.
    CheckFilesUnchanged();
    const TWisHeader R = Unpack(m_IndexList[size_t(Index)]);
    // The picture's index record must still say what opening read: a file rewritten to
    // another layout without its identity showing it (a clock of whole seconds) is refused.
    uint8_t Rec[8];
    le::PutI32(Rec, R.OffSet);
    le::PutI32(Rec + 4, R.Length);
    TFileGuard::CheckContent(m_FileStream->Handle(), m_FileStream->FileName(),
                             FIndexOffset + int64_t(Index) * WisIndexRecordSize, sizeof Rec, {Rec});
    uint8_t Seen[WisImageHeaderSize];
    const bool Kept = size_t(Index) < FHeaderKept.size() && FHeaderKept[size_t(Index)];
    if (Kept) std::memcpy(Seen, FHeaders.data() + size_t(Index) * WisImageHeaderSize, sizeof Seen);
    uint8_t H[WisImageHeaderSize];
    // The header is read first, so the write stays inside the file and changes nothing else.
    // It must be the one the archive first read or last wrote there; a header never read
    // before has the index record's check, and, where the file's identity cannot vouch for
    // it, the comparison of the whole record with what the archive read or wrote.
    ReadImageHeader(-1, R, H);
    if (!Kept) std::memcpy(Seen, H, sizeof Seen);
    le::PutI16(H + 8, Value.X);
    le::PutI16(H + 10, Value.Y);
    const int64_t IndexAt = FIndexOffset + int64_t(Index) * WisIndexRecordSize;
    WriteInPlace(*m_FileStream, R.OffSet, H, WisImageHeaderSize, Seen,
                 {R.OffSet, int64_t(R.OffSet) + WisImageHeaderSize + R.Length},
                 {IndexAt, IndexAt + WisIndexRecordSize});
    std::memcpy(FHeaders.data() + size_t(Index) * WisImageHeaderSize, H, WisImageHeaderSize);
    FHeaderKept[size_t(Index)] = true;
}
