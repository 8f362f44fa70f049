#include "Wil.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "DepthConversion.h"
#include "FileFind.h"
#include "LittleEndian.h"
#include "RecordLoader.h"
#include "SafeSave.h"
#include "Wzl.h"

const char* const WilTitleText = "Image Archive Library v1.";

int WilBitCountFromColorCount(uint32_t ColorCount) {
    if (ColorCount < 0x10000u) return 8;
    switch (ColorCount) {
    case 0x10000u:
        return 16;
    case 0x1000000u:
        return 24;
    case 0xFFFFFFFFu:
        return 32;
    default:
        return 0;
    }
}

int WilBitCountFor(const TArchiveRules& Rules, uint32_t ColorCount) {
    if (Rules.WilDepth == TArchiveRules::TWilDepthRule::Exact)
        return WilBitCountFromColorCount(ColorCount);
    switch (ColorCount) {
    case 256:
    case 512:
        return 8;
    case 0x10000u:
        return 16;
    case 0x1000000u:
        return 24;
    default:
        return 32;
    }
}

bool WilIsOlder(const TArchiveRules& Rules, int32_t IndexOffset, uint32_t ColorCount) {
    if (Rules.WilVersion == TArchiveRules::TWilVersionRule::IndexOffset)
        return WilIsOlderVersion(IndexOffset);
    return IndexOffset == 0 || ColorCount == 512 || ColorCount >= 0x10000u;
}

uint32_t WilColorCountFor(int BitCount) {
    switch (BitCount) {
    case 8:
        return 256;
    case 16:
        return 0x10000u;
    case 24:
        return 0x1000000u;
    case 32:
        return 0xFFFFFFFFu;
    default:
        return 0;
    }
}

namespace {
struct WilImageInfo {
    int W, H, X, Y;
};

WilImageInfo ReadWilInfo(const uint8_t* P) {
    return {le::GetI16(P), le::GetI16(P + 2), le::GetI16(P + 4), le::GetI16(P + 6)};
}

// The 44-byte title field: the length-prefixed title text followed by zeros.
std::array<uint8_t, 44> TitleField() {
    std::array<uint8_t, 44> F{};
    const size_t T = std::strlen(WilTitleText);
    F[0] = uint8_t(T);
    std::memcpy(F.data() + 1, WilTitleText, T);
    return F;
}

// Why a file opens read-only whose version the editors' rules read differently.
std::string VersionInDisputeReason(const std::string& FileName) {
    return ReadOnlyReasonText("版本在两个编辑器中读法不同", FileName);
}

// Why a file opens read-only whose colour count no WIL file has.
std::string NotAWilReason(const std::string& FileName, uint32_t ColorCount) {
    return ReadOnlyReasonText("不是有效的 WIL 文件或文件头已损坏（颜色数 " +
                                  std::to_string(ColorCount) + " 无效）",
                              FileName);
}
} // namespace

TWil::TWil(const std::string& AFileName, const TArchiveRules& Rules)
    : TGameImages(AFileName, t_Wil, Rules) {}

TWil::~TWil() {
    TWil::Finalize();
}

void TWil::Initialize() {
    RecoverSaves(FFileName, {IndexPathFor(FFileName, ".WIX")});
    if (!FileExists(FFileName)) return;
    bool ReadOnly = false;
    auto Stream = OpenArchiveFile(FFileName, ReadOnly);
    std::shared_ptr<const TFileBytes> Data = TFileBytes::Read(*Stream);
    if (Data->Size() < size_t(WilOldHeaderSize)) throw EStreamError(TooShortInfo(FFileName, "WIL"));
    std::array<uint8_t, WilNewHeaderSize> Header{};
    std::memcpy(Header.data(), Data->Data(), std::min<size_t>(Data->Size(), Header.size()));
    const int32_t IndexOffset = le::GetI32(Header.data() + 56);
    const uint32_t ColorCount = le::GetU32(Header.data() + 48);
    const bool Older = WilIsOlder(FRules, IndexOffset, ColorCount);
    const int BitCount = WilBitCountFor(FRules, ColorCount);
    // A colour count that gives no depth leaves the archive closed.
    if (BitCount == 0) return;

    FHeader = Header;
    btVersion = Older ? 1 : 0;
    FFileHeaderSize = Older ? WilOldHeaderSize : WilNewHeaderSize;
    FIndexHeaderSize = Older ? WixOldHeaderSize : WixNewHeaderSize;
    FImageHeaderSize = Older ? WilOldImageHeaderSize : FRules.WilNewerImageHeaderSize;
    FBitCount = BitCount;
    ClearReadOnly();
    if (ReadOnly) SetReadOnly(NotWritableReason(FFileName));
    // A file the other editor reads in the other version would be saved with the wrong
    // header sizes. A colour count that gives no depth by the exact rule is none a WIL writer
    // puts there: the other editor does not read the file at all, whose header is not a WIL
    // header or is damaged.
    if (Older != WilIsOlder(SaldrevikRules, IndexOffset, ColorCount))
        SetReadOnly(WilBitCountFromColorCount(ColorCount) == 0
                        ? NotAWilReason(FFileName, ColorCount)
                        : VersionInDisputeReason(FFileName));
    LoadPalette(*Data);
    int64_t Count = std::max<int32_t>(le::GetI32(FHeader.data() + 44), 0);
    // The count is known while the index loads (progress shows against it); a damaged count
    // is bounded again once the records are in.
    FImageCount = int(std::min<int64_t>(Count, int64_t(Data->Size())));
    LoadIndex(Data);
    m_FileStream = std::move(Stream);

    // The header's count may exceed the index (those pictures read as none), but not by more
    // than the data file could hold.
    int64_t Bound = RecordCount() + int64_t(Data->Size()) / FImageHeaderSize;
    FImageCount = int(std::min(Count, Bound));
    SpaceDIB = FillDIB();
    RememberFile(m_FileStream.get(), *Data);
    if (FIndexBytes) RememberFile(m_IndexStream.get(), *FIndexBytes);
    FIndexBytes.reset();
    FInitialized = true;
}

void TWil::LoadPalette(const TFileBytes& Data) {
    RGBQuads.fill(0);
    const size_t From = size_t(FFileHeaderSize);
    if (Data.Size() > From)
        std::memcpy(RGBQuads.data(), Data.Data() + From,
                    std::min<size_t>(WilPaletteBytes, Data.Size() - From));
}

void TWil::LoadRecord(TRecordLoader& L, int64_t Off, TImageData& Rec) const {
    if (const TImageData* Shared = L.Find(Off)) {
        Rec = *Shared;
        return;
    }
    const int64_t FileSize = L.FileSize();
    // An offset outside the data file (or, by the rules, before its data area) holds no
    // picture: the entry is empty. One past its end is a picture of a file cut short.
    const int64_t First = FRules.WilEmptyBeforeData ? FFileHeaderSize + WilPaletteBytes : 0;
    if (Off < First || Off >= FileSize) {
        if (Off < First)
            L.Outside();
        else
            L.CutShort(Rec, Off);
        return;
    }
    const int64_t HS = FImageHeaderSize;
    uint8_t H[WilNewImageHeaderSize] = {};
    std::memcpy(H, L.Bytes() + Off, size_t(std::min(HS, FileSize - Off)));
    const WilImageInfo I = ReadWilInfo(H);
    const int64_t Pixels = int64_t(I.W) * I.H;
    const bool Small = I.W <= 0 || I.H <= 0 || Pixels < FRules.WilHeaderOnlyBelow;
    // A picture the rules take for too large is kept as the header of an empty one.
    const bool TooLarge = !Small && Pixels >= FRules.WilHeaderOnlyFrom;
    const bool Empty = KeptAsHeaderOnly(I.W, I.H);
    // An empty picture is its header alone (that is how it is written back), whatever rows
    // may follow it.
    const int64_t Rows = Small ? 0 : TDIB::RowBytes(I.W, FBitCount) * I.H;
    const int64_t Extent = HS + Rows;
    // The pixel bytes a writer leaves behind a picture kept as its header alone are its own.
    const int64_t Covers =
        Small && I.W > 0 && I.H > 0 ? HS + TDIB::RowBytes(I.W, FBitCount) * I.H : Extent;
    // A picture larger than a reader decodes keeps its header only: it shows no picture.
    const bool OverLimit = !Small && (TooLarge || Rows > MaxDecodedPictureBytes);
    const int64_t Bytes = OverLimit ? HS : Extent;
    // A record the end of the file cuts is marked so also when the budget leaves it empty.
    if (Extent > FileSize - Off) L.CutShort(Rec, Off);
    if (!L.Take(Off, Extent, Bytes, &Rec, Covers)) return;
    if (OverLimit) L.OverLimit();
    bool Changed = HS > FileSize - Off;
    if (Empty) {
        // An empty picture keeps its image header only, as a 1x1 picture at (0, 0).
        Changed |= I.W != 1 || I.H != 1 || I.X != 0 || I.Y != 0;
        le::PutI16(H, 1);
        le::PutI16(H + 2, 1);
        le::PutI16(H + 4, 0);
        le::PutI16(H + 6, 0);
    }
    Rec.HeaderSize = FImageHeaderSize;
    Rec.DataSize = int32_t(Bytes);
    Rec.OffSet = int32_t(Off);
    // Rows past the end of the file read as zero.
    if (Changed || Bytes > FileSize - Off)
        Rec.Image = L.Block(H, HS, Off, Bytes);
    else
        Rec.Image = L.View(Off, Bytes);
}

void TWil::LoadIndex(const std::shared_ptr<const TFileBytes>& Data) {
    DoBeginRead();
    std::string IndexName = FindFileCaseBlind(IndexPathFor(FFileName, ".WIX"));
    if (IndexName.empty()) {
        // Without its index the archive cannot be saved without losing its pictures.
        SetReadOnly(MissingIndexReason(FFileName));
        m_Images.clear();
        DoEndRead();
        return;
    }
    bool ReadOnly = false;
    auto Index = OpenArchiveFile(IndexName, ReadOnly);
    // The index is read whole: what the archive knows of it is what it read.
    const std::shared_ptr<const TFileBytes> IndexBytes = TFileBytes::Read(*Index);
    const int64_t IndexSize = int64_t(IndexBytes->Size());
    std::vector<uint8_t> Head(size_t(FIndexHeaderSize), 0);
    if (IndexBytes->Size() > 0)
        std::memcpy(Head.data(), IndexBytes->Data(), std::min(Head.size(), IndexBytes->Size()));
    const int64_t FileSize = int64_t(Data->Size());
    const int64_t Claimed = le::GetI32(Head.data() + 44);
    int64_t N = std::max<int64_t>(Claimed, 0);
    const int64_t Present = std::max<int64_t>(0, (IndexSize - FIndexHeaderSize) / 4);
    // A save would drop what an index that cannot be read whole does not list.
    const bool Cut = IndexSize < FIndexHeaderSize || Claimed < 0 || Claimed > Present;
    // Entries missing from a short index are empty; a count far past both files is damage.
    N = std::min(N, Present + FileSize / FImageHeaderSize + 1);
    std::vector<uint8_t> Table(size_t(std::min(N, Present)) * 4);
    Table.resize(std::min<size_t>(Table.size(), IndexBytes->Size() > size_t(FIndexHeaderSize)
                                                    ? IndexBytes->Size() - size_t(FIndexHeaderSize)
                                                    : 0));
    if (!Table.empty())
        std::memcpy(Table.data(), IndexBytes->Data() + FIndexHeaderSize, Table.size());

    TRecordLoader L(Data, FFileHeaderSize + WilPaletteBytes, size_t(N), FImageHeaderSize);
    if (Cut) L.IndexCut();
    L.HeaderCounts(le::GetI32(FHeader.data() + 44), Claimed);
    std::vector<std::unique_ptr<TImageData>> Records;
    Records.reserve(size_t(N));
    for (int64_t i = 0; i < N; ++i) {
        DoRead();
        auto Rec = std::make_unique<TImageData>();
        // An entry missing from a short index reads as an offset outside the file.
        if (size_t(i) * 4 + 4 <= Table.size())
            LoadRecord(L, le::GetI32(Table.data() + i * 4), *Rec);
        else
            L.NotInIndex(*Rec);
        Records.push_back(std::move(Rec));
    }
    m_Images = std::move(Records);
    m_IndexStream = std::move(Index);
    FIndexBytes = IndexBytes;
    FIndexFileName = IndexName;
    if (ReadOnly) SetReadOnly(NotWritableReason(IndexName));
    FFileHeads = L.TakeChangedHeads();
    SetOpenWarning(L.Warning(FFileName));
    DoEndRead();
}

void TWil::Finalize() {
    m_IndexStream.reset();
    m_FileStream.reset();
    SpaceDIB.reset();
    TGameImages::Finalize();
}

std::unique_ptr<TDIB> TWil::Decode(const TImageData& Rec) const {
    if (Rec.DataSize < FImageHeaderSize || Rec.Image.size() < size_t(Rec.DataSize)) return nullptr;
    WilImageInfo I = ReadWilInfo(Rec.Image.data());
    if (I.W <= 0 || I.H <= 0) return nullptr;
    const int64_t Rows = TDIB::RowBytes(I.W, FBitCount) * I.H;
    if (Rows > MaxDecodedPictureBytes) return nullptr;
    auto Pic = NewArchiveDIBForDecoding(I.W, I.H, FBitCount);
    const size_t Have = std::min<size_t>(size_t(Rec.DataSize - FImageHeaderSize), size_t(Rows));
    std::memcpy(Pic->PBits(), Rec.Image.data() + FImageHeaderSize, Have);
    std::memset(Pic->PBits() + Have, 0, size_t(Rows) - Have);
    return Pic;
}

bool TWil::KeptAsHeaderOnly(int W, int H) const {
    const int64_t Pixels = int64_t(W) * H;
    return W <= 0 || H <= 0 || Pixels < FRules.WilHeaderOnlyBelow ||
           Pixels >= FRules.WilHeaderOnlyFrom;
}

bool TWil::ShownAsPlaceholder(int W, int H) const {
    return W <= 0 || H <= 0 || int64_t(W) * H < FRules.WilPlaceholderBelow;
}

std::unique_ptr<TDIB> TWil::Picture(const TImageData& Rec) const {
    if (Rec.DataSize < FImageHeaderSize) return FillDIB();
    const WilImageInfo I = ReadWilInfo(Rec.Image.data());
    if (ShownAsPlaceholder(I.W, I.H)) return FillDIB();
    return Decode(Rec);
}

TGraphic* TWil::GetBitmap(int Index) {
    if (!CanReadRecord(Index)) return nullptr;
    Source.reset();
    Source = Picture(*m_Images[size_t(Index)]);
    return Source.get();
}

std::unique_ptr<TGraphic> TWil::Get(int Index, int& px, int& py) {
    if (!CanReadRecord(Index)) return nullptr;
    std::unique_ptr<TGraphic> Pic;
    DecodeRecord(*m_Images[size_t(Index)], Pic, px, py);
    return Pic;
}

bool TWil::DecodeRecord(const TImageData& Rec, std::unique_ptr<TGraphic>& Pic, int& px,
                        int& py) const {
    if (Rec.DataSize >= FImageHeaderSize) {
        WilImageInfo I = ReadWilInfo(Rec.Image.data());
        if (!ShownAsPlaceholder(I.W, I.H)) {
            px = I.X;
            py = I.Y;
        }
    }
    Pic = Picture(Rec);
    return true;
}

TPoint TWil::GetPoint(int Index) {
    if (!FInitialized || Index < 0 || Index >= RecordCount()) return {};
    const TImageData& Rec = *m_Images[size_t(Index)];
    if (Rec.DataSize < FImageHeaderSize) return {};
    WilImageInfo I = ReadWilInfo(Rec.Image.data());
    return {I.X, I.Y};
}

void TWil::SetPoint(int Index, TPoint Value) {
    std::lock_guard<std::recursive_mutex> Guard(FCriticalSection);
    if (!FInitialized || Index < 0 || Index >= RecordCount()) return;
    TImageData& Rec = *m_Images[size_t(Index)];
    // Only records that lie in the file (after the header and the palette) are written.
    if (Rec.DataSize < FImageHeaderSize || Rec.OffSet < FFileHeaderSize + WilPaletteBytes ||
        !m_FileStream)
        return;
    CheckWritable();
    // Only the offsets of the file's own header change: where the record holds another (a
    // picture kept as its header alone, or an entry sharing the record wrote it), the file's
    // header is the one written.
    const TStoredHead* File = FileHeadAt(Rec.OffSet);
    uint8_t H[WilNewImageHeaderSize];
    std::memcpy(H, File ? File->data() : std::as_const(Rec.Image).data(), size_t(FImageHeaderSize));
    le::PutI16(H + 4, Value.X);
    le::PutI16(H + 6, Value.Y);
    // The picture's index entry goes with it: another program's swap of entries in place is
    // refused where the index's identity cannot tell it.
    const int64_t Entry = int64_t(FIndexHeaderSize) + int64_t(Index) * 4;
    WriteInPlace(*m_FileStream, Rec.OffSet, H, size_t(FImageHeaderSize),
                 std::as_const(Rec.Image).data(), {Rec.OffSet, int64_t(Rec.OffSet) + Rec.DataSize},
                 m_IndexStream ? TFileRange{Entry, Entry + 4} : TFileRange{}, m_IndexStream.get());
    // The record shows what a reopening reads: a picture kept as its header alone keeps its
    // 1 x 1 header at (0, 0).
    const WilImageInfo I = ReadWilInfo(H);
    if (!KeptAsHeaderOnly(I.W, I.H)) std::memcpy(Rec.Image.data(), H, size_t(FImageHeaderSize));
}

std::unique_ptr<TImageData> TWil::EncodeImage(const TDIB& Src, int X, int Y, uint8_t, const TDIB*) {
    // The caller's picture is left as it is; a picture at another depth (or 16 bits with
    // other channel masks than 5-6-5) is stored converted to the archive's depth.
    std::unique_ptr<TDIB> Converted;
    const TDIB* Pic = &Src;
    if (Src.BitCount() != FBitCount ||
        (FBitCount == 16 &&
         !(Src.RBitMask() == 0xF800 && Src.GBitMask() == 0x07E0 && Src.BBitMask() == 0x001F))) {
        Converted = ConvertToWilDepth(Src, FBitCount);
        Pic = Converted.get();
    }
    // A picture the readers would refuse to decode, or the loader keep, is not stored.
    if (int64_t(Pic->Size()) > MaxDecodedPictureBytes ||
        int64_t(Pic->Width()) * Pic->Height() >= FRules.WilHeaderOnlyFrom)
        return nullptr;
    auto Rec = std::make_unique<TImageData>();
    Rec->HeaderSize = FImageHeaderSize;
    Rec->DataSize = int32_t(FImageHeaderSize + Pic->Size());
    uint8_t Head[WilNewImageHeaderSize] = {};
    le::PutI16(Head, Pic->Width());
    le::PutI16(Head + 2, Pic->Height());
    le::PutI16(Head + 4, X);
    le::PutI16(Head + 6, Y);
    Rec->Image.Assign(Head, size_t(FImageHeaderSize), Pic->PBits(), Pic->Size());
    return Rec;
}

void TWil::EndUpdate() {
    if (!FInitialized || FReadOnly || !m_FileStream || !m_IndexStream) {
        TGameImages::EndUpdate();
        return;
    }
    TUpdateEnder EndOnExit{this};
    const int Count = RecordCount();
    std::array<uint8_t, WilNewHeaderSize> Header = FHeader;
    le::PutI32(Header.data() + 44, Count);

    // An empty entry is stored as the image header of a 1x1 picture followed by the
    // placeholder's pixel bytes: one black pixel, or none when the placeholder has none.
    const size_t PlaceholderBytes = SpaceDIB ? SpaceDIB->Size() : 4;
    std::vector<uint8_t> Empty(size_t(FImageHeaderSize) + PlaceholderBytes, 0);
    le::PutI16(Empty.data(), 1);
    le::PutI16(Empty.data() + 2, 1);
    if (SpaceDIB && PlaceholderBytes > 0)
        std::memcpy(Empty.data() + FImageHeaderSize, SpaceDIB->PBits(), PlaceholderBytes);

    // Both files are written under temporary names and committed together, so a failed or
    // interrupted save leaves the archive as it was or as it is saved, never a mix.
    std::vector<int32_t> Offsets(size_t(Count), 0);
    TSafePair New(FFileName, FIndexFileName, FFiles);
    {
        TWriteBuffer Out(New.Data());
        Out.Write(Header.data(), size_t(FFileHeaderSize));
        Out.Write(RGBQuads.data(), RGBQuads.size());
        int64_t p = FFileHeaderSize + WilPaletteBytes;
        for (int i = 0; i < Count; ++i) {
            const TImageData& Rec = *m_Images[size_t(i)];
            const bool HasBytes = Rec.DataSize > 0;
            const int64_t Size = HasBytes ? Rec.DataSize : int64_t(Empty.size());
            if (p + Size > INT32_MAX) throw EStreamError(TooLargeInfo("WIL"));
            Offsets[size_t(i)] = int32_t(p);
            if (HasBytes)
                Out.Write(Rec.Image.data(), size_t(Rec.DataSize));
            else
                Out.Write(Empty.data(), Empty.size());
            p += Size;
        }
        Out.Flush();
    }
    std::vector<uint8_t> Index(size_t(FIndexHeaderSize) + size_t(Count) * 4, 0);
    const auto Title = TitleField();
    std::copy(Title.begin(), Title.end(), Index.begin());
    le::PutI32(Index.data() + 44, Count);
    for (int i = 0; i < Count; ++i)
        le::PutI32(Index.data() + FIndexHeaderSize + i * 4, Offsets[size_t(i)]);
    New.Index().Write(Index.data(), Index.size());
    New.Commit();
    m_FileStream = std::make_unique<TFileStream>(FFileName, TFileMode::OpenReadWrite);
    m_IndexStream = std::make_unique<TFileStream>(FIndexFileName, TFileMode::OpenReadWrite);
    FHeader = Header;
    FImageCount = Count;
    for (int i = 0; i < Count; ++i)
        m_Images[size_t(i)]->OffSet = Offsets[size_t(i)];
}

bool TWil::AutoChange(int Index) {
    if (FReadOnly || !FInitialized || Index < 0 || Index >= RecordCount()) return false;
    const TImageData& Rec = *m_Images[size_t(Index)];
    if (Rec.DataSize < FImageHeaderSize) return false;
    const WilImageInfo I = ReadWilInfo(Rec.Image.data());
    if (I.W <= 0 || I.H <= 0 || int64_t(I.W) * I.H <= 16) return false;
    auto P = Decode(Rec);
    if (!P) return false;
    int L = 0, T = 0, R = 0, B = 0;
    if (!TrimRect(*P, L, T, R, B)) return false;
    if (L == 0 && T == 0 && R == I.W - 1 && B == I.H - 1) return false;
    auto NewPic = NewArchiveDIB(R - L + 1, B - T + 1, FBitCount);
    CopyDIBRect(*NewPic, *P, L, T);
    auto NewRec = EncodeImage(*NewPic, I.X + L, I.Y + T, 0, nullptr);
    // A picture that cannot be encoded keeps its old record.
    if (!NewRec) return false;
    m_Images[size_t(Index)] = std::move(NewRec);
    return true;
}

bool CreateWilFiles(const std::string& FileName, int BitCount) {
    const uint32_t ColorCount = WilColorCountFor(BitCount);
    if (ColorCount == 0) return false;
    std::vector<uint8_t> Data(size_t(WilOldHeaderSize) + WilPaletteBytes, 0);
    const auto Title = TitleField();
    std::copy(Title.begin(), Title.end(), Data.begin());
    le::PutI32(Data.data() + 44, 0);
    le::PutU32(Data.data() + 48, ColorCount);
    le::PutI32(Data.data() + 52, WilOldHeaderSize + WilPaletteBytes);
    for (size_t e = 0; e < 256; ++e) {
        uint8_t* P = Data.data() + WilOldHeaderSize + e * 4;
        P[0] = g_DefaultPalette[e].rgbBlue;
        P[1] = g_DefaultPalette[e].rgbGreen;
        P[2] = g_DefaultPalette[e].rgbRed;
        P[3] = g_DefaultPalette[e].rgbReserved;
    }
    std::vector<uint8_t> Index(size_t(WixOldHeaderSize), 0);
    std::copy(Title.begin(), Title.end(), Index.begin());
    // An index that already stands beside the data file, in any case, is the one rewritten.
    std::string IndexName = IndexPathFor(FileName, ".WIX");
    std::string Existing = FindFileCaseBlind(IndexName);
    TSafePair New(FileName, Existing.empty() ? IndexName : Existing);
    New.Data().Write(Data.data(), Data.size());
    New.Index().Write(Index.data(), Index.size());
    New.Commit();
    return true;
}
