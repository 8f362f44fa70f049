#include "Wzl.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "DepthConversion.h"
#include "FileFind.h"
#include "HUtil32.h"
#include "LittleEndian.h"
#include "PngImage.h"
#include "RecordLoader.h"
#include "SafeSave.h"
#include "Wil.h"
#include "ZLibEx.h"

const char* const WzlTitleText = SaldrevikRules.WzlTitle;

std::array<uint8_t, 44> WzlTitleField(const char* Title) {
    std::array<uint8_t, 44> F{};
    size_t T = std::min<size_t>(std::strlen(Title), 43);
    F[0] = uint8_t(T);
    std::memcpy(F.data() + 1, Title, T);
    return F;
}

void PutBareTitle(uint8_t* Buffer, const char* Title) {
    std::memcpy(Buffer, Title, std::min<size_t>(std::strlen(Title), 44));
}

std::string IndexPathFor(const std::string& DataFile, const std::string& Ext) {
    // Only the last extension is replaced: "a.wil.old.wil" has its own index, not the one of
    // the archive "a.wil" beside it.
    const std::string Name = ExtractFileName(DataFile);
    const size_t Keep = Name.size() - ExtractFileExt(Name).size();
    return ExtractFilePath(DataFile) + Name.substr(0, Keep) + Ext;
}

namespace {
struct WzlImageInfo {
    uint8_t Code;
    int W, H, X, Y;
    int32_t Length;
};

WzlImageInfo ReadWzlInfo(const uint8_t* P) {
    return {P[0],
            le::GetI16(P + 4),
            le::GetI16(P + 6),
            le::GetI16(P + 8),
            le::GetI16(P + 10),
            le::GetI32(P + 12)};
}

// Bytes of the padded rows of a picture, 0 for codes the readers do not decode.
int64_t RowsBytes(const WzlImageInfo& I) {
    int Bits = CodeBitCount(I.Code);
    if (Bits == 0 || I.W <= 0 || I.H <= 0) return 0;
    return TDIB::RowBytes(I.W, Bits) * I.H;
}

} // namespace

TWzl::TWzl(const std::string& AFileName, const TArchiveRules& Rules)
    : TGameImages(AFileName, t_Wzl, Rules) {}

bool TWzl::ShownAsPlaceholder(const uint8_t* Header) const {
    const WzlImageInfo I = ReadWzlInfo(Header);
    return int64_t(I.W) * I.H < FRules.WzlPlaceholderBelow;
}

TWzl::~TWzl() {
    TWzl::Finalize();
}

void TWzl::Initialize() {
    RecoverSaves(FFileName, {IndexPathFor(FFileName, ".wzx")});
    if (!FileExists(FFileName)) return;
    bool ReadOnly = false;
    auto Stream = OpenArchiveFile(FFileName, ReadOnly);
    std::shared_ptr<const TFileBytes> Data = TFileBytes::Read(*Stream);
    if (Data->Size() < size_t(WzlHeaderSize)) throw EStreamError(TooShortInfo(FFileName, "WZL"));
    std::memcpy(FHeader.data(), Data->Data(), WzlHeaderSize);
    m_FileStream = std::move(Stream);
    ClearReadOnly();
    if (ReadOnly) SetReadOnly(NotWritableReason(FFileName));
    int64_t Count = std::max<int32_t>(le::GetI32(FHeader.data() + 44), 0);
    // The count is known while the index loads (progress shows against it); a damaged count
    // is bounded again once the records are in.
    FImageCount = int(std::min<int64_t>(Count, int64_t(Data->Size())));
    LoadIndex(Data);
    // The header's count may exceed the index (those pictures read as none), but not by more
    // than the data file could hold.
    int64_t Bound = RecordCount() + (int64_t(Data->Size()) - WzlHeaderSize) / WzlImageHeaderSize;
    FImageCount = int(std::min(Count, std::max<int64_t>(RecordCount(), Bound)));
    SpaceDIB = FillDIB();
    RememberFile(m_FileStream.get(), *Data);
    if (FIndexBytes) RememberFile(m_IndexStream.get(), *FIndexBytes);
    FIndexBytes.reset();
    FInitialized = true;
}

namespace {
// Takes the record of an entry at Off (64 or more) out of the file's bytes by the loaders'
// rule (RecordLoader.h).
void LoadWzlRecord(TRecordLoader& L, int64_t Off, TImageData& Rec, const TArchiveRules& Rules) {
    if (const TImageData* Shared = L.Find(Off)) {
        Rec = *Shared;
        return;
    }
    const int64_t FileSize = L.FileSize();
    if (Off >= FileSize) {
        // A record beyond the end of the file holds nothing: the file was cut short.
        L.CutShort(Rec, Off);
        return;
    }
    uint8_t H[WzlImageHeaderSize] = {};
    const bool WholeHeader = FileSize - Off >= WzlImageHeaderSize;
    std::memcpy(H, L.Bytes() + Off, size_t(std::min<int64_t>(WzlImageHeaderSize, FileSize - Off)));
    const WzlImageInfo I = ReadWzlInfo(H);
    const int64_t Rows = RowsBytes(I);
    const bool Packed = I.Length > 0;
    const int64_t Extent = WzlImageHeaderSize + (Packed ? int64_t(I.Length) : Rows);
    // A picture larger than a reader decodes keeps its header only: it shows no picture.
    const bool OverLimit = Rows > 0 && Rows + int64_t(I.W) * I.H > MaxDecodedPictureBytes;
    // A record the end of the file cuts is marked so also when the budget leaves it empty.
    if (!WholeHeader || Extent > FileSize - Off) L.CutShort(Rec, Off);
    if (!L.Take(Off, Extent, OverLimit ? WzlImageHeaderSize : Extent, &Rec)) return;
    Rec.HeaderSize = WzlImageHeaderSize;
    Rec.OffSet = int32_t(Off);
    // A PNG file is a payload of its own, not a packed one.
    const bool Png = Rules.WzlPngPayloads && I.Code == 8;
    Rec.boCompression = Packed && !Png;
    const int64_t Avail = std::max<int64_t>(0, FileSize - Off - WzlImageHeaderSize);
    int64_t Payload = OverLimit ? 0 : Extent - WzlImageHeaderSize;
    if (OverLimit) L.OverLimit();
    if (Payload > Avail) {
        // Cut by the end of the file: the payload goes as far as the file reaches, and a
        // stream keeps the length it has, so that the record stays consistent.
        Payload = Avail;
        if (Packed) {
            le::PutI32(H + 12, int32_t(Payload));
            Rec.boCompression = Payload > 0 && !Png;
        }
    }
    Rec.DataSize = int32_t(WzlImageHeaderSize + Payload);
    if (WholeHeader && le::GetI32(H + 12) == I.Length)
        Rec.Image = L.View(Off, Rec.DataSize);
    else
        Rec.Image = L.Block(H, WzlImageHeaderSize, Off, Rec.DataSize);
}
} // namespace

void TWzl::LoadIndex(const std::shared_ptr<const TFileBytes>& Data) {
    DoBeginRead();
    std::string IndexName = FindFileCaseBlind(IndexPathFor(FFileName, ".WZX"));
    if (IndexName.empty()) {
        // Without its index the archive cannot be saved without losing its pictures.
        SetReadOnly(MissingIndexReason(FFileName));
        DoEndRead();
        return;
    }
    bool ReadOnly = false;
    auto Index = OpenArchiveFile(IndexName, ReadOnly);
    if (ReadOnly) SetReadOnly(NotWritableReason(IndexName));
    // The index is read whole: what the archive knows of it is what it read.
    const std::shared_ptr<const TFileBytes> IndexBytes = TFileBytes::Read(*Index);
    const int64_t IndexSize = int64_t(IndexBytes->Size());
    std::vector<uint8_t> Head(WzxHeaderSize, 0);
    if (IndexBytes->Size() > 0)
        std::memcpy(Head.data(), IndexBytes->Data(), std::min(Head.size(), IndexBytes->Size()));
    const int64_t Claimed = le::GetI32(Head.data() + 44);
    int64_t N = std::max<int64_t>(Claimed, 0);
    int64_t Present = std::max<int64_t>(0, (IndexSize - WzxHeaderSize) / 4);
    // A save would drop what an index that cannot be read whole does not list.
    const bool Cut = IndexSize < WzxHeaderSize || Claimed < 0 || Claimed > Present;
    // Entries missing from a short index are empty; a count far past both files is damage.
    N = std::min(N, Present + int64_t(Data->Size()) / WzlImageHeaderSize + 1);
    std::vector<uint8_t> Table(size_t(std::min(N, Present)) * 4);
    if (!Table.empty()) std::memcpy(Table.data(), IndexBytes->Data() + WzxHeaderSize, Table.size());

    TRecordLoader L(Data, WzlHeaderSize, size_t(N), WzlImageHeaderSize);
    if (Cut) L.IndexCut();
    L.HeaderCounts(le::GetI32(FHeader.data() + 44), Claimed);
    std::vector<std::unique_ptr<TImageData>> Records;
    Records.reserve(size_t(N));
    for (int64_t i = 0; i < N; ++i) {
        DoRead();
        auto Rec = std::make_unique<TImageData>();
        if (size_t(i) * 4 + 4 > Table.size()) {
            L.NotInIndex(*Rec);
        } else {
            const int32_t Off = le::GetI32(Table.data() + i * 4);
            if (Off >= WzlHeaderSize) LoadWzlRecord(L, Off, *Rec, FRules);
        }
        Records.push_back(std::move(Rec));
    }
    m_Images = std::move(Records);
    m_IndexStream = std::move(Index);
    FIndexBytes = IndexBytes;
    FIndexFileName = IndexName;
    FFileHeads = L.TakeChangedHeads();
    SetOpenWarning(L.Warning(FFileName));
    DoEndRead();
}

void TWzl::Finalize() {
    m_IndexStream.reset();
    m_FileStream.reset();
    SpaceDIB.reset();
    TGameImages::Finalize();
}

std::unique_ptr<TDIB> TWzl::Decode(const TImageData& Rec, std::unique_ptr<TDIB>* Alpha) const {
    if (Rec.DataSize < WzlImageHeaderSize || Rec.Image.size() < size_t(Rec.DataSize))
        return nullptr;
    WzlImageInfo I = ReadWzlInfo(Rec.Image.data());
    int Bits = CodeBitCount(I.Code);
    if (Bits == 0 || I.W <= 0 || I.H <= 0) return nullptr;
    const int64_t Rows = RowsBytes(I);
    const int64_t FullAlpha = int64_t(I.W) * I.H;
    const int64_t HalfAlpha = int64_t(I.H) * (I.W / 2);
    if (Rows + FullAlpha > MaxDecodedPictureBytes) return nullptr;
    const uint8_t* Payload = Rec.Image.data() + WzlImageHeaderSize;
    const size_t PayloadSize = size_t(Rec.DataSize - WzlImageHeaderSize);

    if (I.Length <= 0) {
        // Raw rows; a payload shorter than the picture leaves the rest black.
        auto Pic = NewArchiveDIBForDecoding(I.W, I.H, Bits);
        const size_t Have = std::min<size_t>(PayloadSize, size_t(Rows));
        std::memcpy(Pic->PBits(), Payload, Have);
        std::memset(Pic->PBits() + Have, 0, size_t(Rows) - Have);
        return Pic;
    }
    // The stream is inflated straight into the picture's own buffer, with room for an alpha
    // plane behind the rows; what the stream does not cover stays black.
    auto Pic = NewArchiveDIBForDecoding(I.W, I.H, Bits, size_t(Rows + FullAlpha));
    uint8_t* Out = Pic->PBits();
    const size_t Got = ZDecompressInto(Payload, PayloadSize, Out, size_t(Rows + FullAlpha));
    if (Got == 0) return nullptr;
    if (Got < size_t(Rows)) std::memset(Out + Got, 0, size_t(Rows) - Got);

    // What lies behind the rows is an alpha plane, or dropped when the rules read none.
    if (Alpha && FRules.WzlAlphaPlanes && Got > size_t(Rows)) {
        const uint8_t* Plane = Out + Rows;
        const int64_t Rest = int64_t(Got) - Rows;
        if (Rest == FullAlpha) {
            auto A = NewArchiveDIBForDecoding(I.W, I.H, 8);
            // One byte per pixel, in the order of the pixel rows (bottom row first).
            for (int r = 0; r < I.H; ++r) {
                uint8_t* Row = A->ScanLine(I.H - 1 - r);
                std::memcpy(Row, Plane + int64_t(r) * I.W, size_t(I.W));
                std::memset(Row + I.W, 0, size_t(A->WidthBytes() - I.W));
            }
            *Alpha = std::move(A);
        } else if (Rest == HalfAlpha && HalfAlpha > 0) {
            auto A = NewArchiveDIB(I.W, I.H, 8);
            const int Per = I.W / 2;
            // Samples run on through the plane; one past its end repeats the last sample.
            auto Sample = [&](int64_t k) { return Plane[std::min(k, HalfAlpha - 1)]; };
            for (int r = 0; r < I.H; ++r) {
                uint8_t* Row = A->ScanLine(r);
                for (int j = 0; j < I.W; ++j) {
                    int64_t k = int64_t(r) * Per + j / 2;
                    Row[j] = (j & 1) ? uint8_t((Sample(k) + Sample(k + 1)) / 2) : Sample(k);
                }
            }
            *Alpha = std::move(A);
        }
    }
    Pic->TrimToPixels();
    return Pic;
}

std::unique_ptr<TGraphic> TWzl::Picture(const TImageData& Rec) const {
    if (Rec.DataSize < WzlImageHeaderSize || ShownAsPlaceholder(Rec.Image.data())) return FillDIB();
    const WzlImageInfo I = ReadWzlInfo(Rec.Image.data());
    if (FRules.WzlPngPayloads && I.Code == 8) {
        if (I.Length <= 0 || Rec.Image.size() < size_t(Rec.DataSize)) return nullptr;
        auto Png = std::make_unique<TPngImage>();
        // Bounded as every decoded picture is: a small payload may claim a huge picture.
        Png->LoadFromMemory(Rec.Image.data() + WzlImageHeaderSize,
                            size_t(Rec.DataSize - WzlImageHeaderSize),
                            uint64_t(MaxDecodedPictureBytes));
        return Png;
    }
    std::unique_ptr<TDIB> Alpha;
    auto Pic = Decode(Rec, &Alpha);
    return PictureWithAlpha(std::move(Pic), Alpha.get());
}

TGraphic* TWzl::GetBitmap(int Index) {
    if (!CanReadRecord(Index)) return nullptr;
    Source.reset();
    Source = Picture(*m_Images[size_t(Index)]);
    return Source.get();
}

std::unique_ptr<TGraphic> TWzl::Get(int Index, int& px, int& py) {
    if (!CanReadRecord(Index)) return nullptr;
    std::unique_ptr<TGraphic> Pic;
    DecodeRecord(*m_Images[size_t(Index)], Pic, px, py);
    return Pic;
}

bool TWzl::DecodeRecord(const TImageData& Rec, std::unique_ptr<TGraphic>& Pic, int& px,
                        int& py) const {
    if (Rec.DataSize >= WzlImageHeaderSize) {
        WzlImageInfo I = ReadWzlInfo(Rec.Image.data());
        if (!ShownAsPlaceholder(Rec.Image.data())) {
            px = I.X;
            py = I.Y;
        }
    }
    Pic = Picture(Rec);
    return true;
}

TPoint TWzl::GetPoint(int Index) {
    if (!FInitialized || Index < 0 || Index >= RecordCount()) return {};
    const TImageData& Rec = *m_Images[size_t(Index)];
    if (Rec.DataSize < WzlImageHeaderSize) return {};
    WzlImageInfo I = ReadWzlInfo(Rec.Image.data());
    return {I.X, I.Y};
}

void TWzl::SetPoint(int Index, TPoint Value) {
    std::lock_guard<std::recursive_mutex> Guard(FCriticalSection);
    if (!FInitialized || Index < 0 || Index >= RecordCount()) return;
    TImageData& Rec = *m_Images[size_t(Index)];
    if (Rec.DataSize < WzlImageHeaderSize || Rec.OffSet < WzlHeaderSize || !m_FileStream) return;
    CheckWritable();
    uint8_t H[WzlImageHeaderSize];
    std::memcpy(H, std::as_const(Rec.Image).data(), WzlImageHeaderSize);
    le::PutI16(H + 8, Value.X);
    le::PutI16(H + 10, Value.Y);
    // The picture's index entry goes with it: another program's swap of entries in place is
    // refused where the index's identity cannot tell it.
    const int64_t Entry = WzxHeaderSize + int64_t(Index) * 4;
    WriteInPlace(*m_FileStream, Rec.OffSet, H, WzlImageHeaderSize, std::as_const(Rec.Image).data(),
                 {Rec.OffSet, int64_t(Rec.OffSet) + Rec.DataSize},
                 m_IndexStream ? TFileRange{Entry, Entry + 4} : TFileRange{}, m_IndexStream.get());
    std::memcpy(Rec.Image.data(), H, WzlImageHeaderSize);
}

const uint8_t* TWzl::GetImageInfo(int Index) const {
    if (!CanReadRecord(Index)) return nullptr;
    const TImageData& Rec = *m_Images[size_t(Index)];
    return Rec.DataSize >= WzlImageHeaderSize ? Rec.Image.data() : nullptr;
}

std::unique_ptr<TImageData> TWzl::EncodeImage(const TDIB& Source, int X, int Y, uint8_t btEncr0,
                                              const TDIB* Alpha) {
    // The readers take 16-bit pixels as 5-6-5; a picture with other masks is converted.
    std::unique_ptr<TDIB> Converted;
    if (Source.BitCount() == 16 && !Source.Is565()) Converted = ConvertToWilDepth(Source, 16);
    const TDIB& Src = Converted ? *Converted : Source;
    auto Rec = std::make_unique<TImageData>();
    Rec->boCompression = btEncr0 != 0;
    const int W = Src.Width(), H = Src.Height();
    if (int64_t(W) * H <= FRules.WzlEmptyMaxPixels) return Rec;
    // Without alpha planes in the rules a picture is stored by its colours alone.
    if (!FRules.WzlAlphaPlanes) Alpha = nullptr;
    // Only the depths the readers decode are stored, so whatever is stored reads back.
    if (CodeBitCount(PixelFormatCode(Src.BitCount())) == 0) return nullptr;
    if (Alpha && (Alpha->Width() != W || Alpha->Height() != H || Alpha->BitCount() != 8))
        return nullptr;
    uint8_t Head[WzlImageHeaderSize] = {};
    Head[0] = PixelFormatCode(Src.BitCount());
    le::PutI16(Head + 4, W);
    le::PutI16(Head + 6, H);
    le::PutI16(Head + 8, X);
    le::PutI16(Head + 10, Y);
    Rec->HeaderSize = WzlImageHeaderSize;
    const size_t Rows = Src.Size();
    auto Store = [&](const uint8_t* Payload, size_t Size, int32_t Length) {
        le::PutI32(Head + 12, Length);
        Rec->DataSize = int32_t(WzlImageHeaderSize + Size);
        Rec->Image.Assign(Head, WzlImageHeaderSize, Payload, Size);
    };
    if (btEncr0 == 0 && !Alpha) {
        Store(Src.PBits(), Rows, 0);
        return Rec;
    }
    std::vector<uint8_t> Buffer;
    const uint8_t* Plain = Src.PBits();
    if (Alpha) {
        // Half-width plane, top row first: even samples take pixel 2i, odd ones the mean of
        // pixels 2i and 2i + 1.
        const int Per = W / 2;
        Buffer.reserve(Rows + size_t(H) * size_t(Per));
        Buffer.assign(Src.PBits(), Src.PBits() + Rows);
        for (int r = 0; r < H; ++r) {
            const uint8_t* Row = Alpha->ScanLine(r);
            for (int i = 0; i < Per; ++i)
                Buffer.push_back((i & 1) ? uint8_t((Row[2 * i] + Row[2 * i + 1]) / 2) : Row[2 * i]);
        }
        Plain = Buffer.data();
    }
    const ZCompressed Stream(Plain, Alpha ? Buffer.size() : Rows);
    if (Stream.size() < Rows || Alpha)
        Store(Stream.data(), Stream.size(), int32_t(Stream.size()));
    else
        Store(Src.PBits(), Rows, 0);
    return Rec;
}

void TWzl::Convert(const TImageData* SourceImageData, TGameImages* GameImages, uint8_t btEncr0) {
    // A read-only archive is never saved: a record added here would be lost without a word.
    CheckWritable();
    auto Rec = std::make_unique<TImageData>();
    Rec->boCompression = btEncr0 != 0;
    TImageData& R = *Rec;
    m_Images.push_back(std::move(Rec));
    // Only WIL records are converted; anything else stays an empty picture.
    if (!GameImages || GameImages->ImageType() != t_Wil || !SourceImageData) return;
    const TImageData& S = *SourceImageData;
    // WIL image header: width, height, x, y (signed 16 each), then reserved bytes.
    if (S.HeaderSize < 8 || S.DataSize < S.HeaderSize || S.Image.size() < size_t(S.DataSize)) {
        R.boCompression = false;
        return;
    }
    const int W = le::GetI16(S.Image.data()), H = le::GetI16(S.Image.data() + 2);
    const int Bits = GameImages->BitCount();
    const uint8_t Code = PixelFormatCode(Bits);
    if (W <= 0 || H <= 0 || int64_t(W) * H <= FRules.WzlEmptyMaxPixels || CodeBitCount(Code) == 0) {
        R.boCompression = false;
        return;
    }
    uint8_t Head[WzlImageHeaderSize] = {};
    Head[0] = Code;
    le::PutI16(Head + 4, W);
    le::PutI16(Head + 6, H);
    std::memcpy(Head + 8, S.Image.data() + 4, 4);
    // The WIL payload is the same bottom-up padded rows; a record short of them is completed
    // with black so that the WZL record always holds whole rows.
    const int64_t RowBytes = TDIB::RowBytes(W, Bits) * H;
    // A picture the reader would refuse to decode stays empty.
    if (RowBytes > MaxDecodedPictureBytes) {
        R.boCompression = false;
        return;
    }
    const size_t Rows = size_t(RowBytes);
    std::vector<uint8_t> Payload(Rows, 0);
    std::memcpy(Payload.data(), S.Image.data() + S.HeaderSize,
                std::min(Rows, size_t(S.DataSize - S.HeaderSize)));
    std::optional<ZCompressed> Stream;
    if (btEncr0 != 0) Stream.emplace(Payload.data(), Payload.size());
    const bool Packed = Stream && Stream->size() < Payload.size();
    const uint8_t* Body = Packed ? Stream->data() : Payload.data();
    const size_t BodySize = Packed ? Stream->size() : Payload.size();
    R.boCompression = Packed;
    le::PutI32(Head + 12, Packed ? int32_t(BodySize) : 0);
    R.HeaderSize = WzlImageHeaderSize;
    R.DataSize = int32_t(WzlImageHeaderSize + BodySize);
    R.Image.Assign(Head, WzlImageHeaderSize, Body, BodySize);
}

void TWzl::EndUpdate() {
    if (!FInitialized || FReadOnly || !m_FileStream || !m_IndexStream) {
        TGameImages::EndUpdate();
        return;
    }
    TUpdateEnder EndOnExit{this};
    const int Count = RecordCount();
    std::array<uint8_t, WzlHeaderSize> Header = FHeader;
    le::PutI32(Header.data() + 44, Count);
    if (FRules.WzlBareTitle) PutBareTitle(Header.data(), FRules.WzlTitle);

    // Both files are written under temporary names and committed together, so a failed or
    // interrupted save leaves the archive as it was or as it is saved, never a mix.
    std::vector<int32_t> Offsets(size_t(Count), 0);
    TSafePair New(FFileName, FIndexFileName, FFiles);
    {
        TWriteBuffer Out(New.Data());
        Out.Write(Header.data(), Header.size());
        int64_t p = WzlHeaderSize;
        for (int i = 0; i < Count; ++i) {
            const TImageData& Rec = *m_Images[size_t(i)];
            if (Rec.DataSize <= 0) continue;
            if (p + Rec.DataSize > INT32_MAX) throw EStreamError(TooLargeInfo("WZL"));
            Offsets[size_t(i)] = int32_t(p);
            Out.Write(Rec.Image.data(), size_t(Rec.DataSize));
            p += Rec.DataSize;
        }
        Out.Flush();
    }
    std::vector<uint8_t> Index(WzxHeaderSize + size_t(Count) * 4, 0);
    auto Title = WzlTitleField(FRules.WzlTitle);
    std::memcpy(Index.data(), Title.data(), Title.size());
    le::PutI32(Index.data() + 44, Count);
    if (FRules.WzlBareTitle) PutBareTitle(Index.data(), FRules.WzlTitle);
    for (int i = 0; i < Count; ++i)
        le::PutI32(Index.data() + WzxHeaderSize + i * 4, Offsets[size_t(i)]);
    New.Index().Write(Index.data(), Index.size());
    New.Commit();
    m_FileStream = std::make_unique<TFileStream>(FFileName, TFileMode::OpenReadWrite);
    m_IndexStream = std::make_unique<TFileStream>(FIndexFileName, TFileMode::OpenReadWrite);
    FHeader = Header;
    FImageCount = Count;
    for (int i = 0; i < Count; ++i)
        if (m_Images[size_t(i)]->DataSize > 0) m_Images[size_t(i)]->OffSet = Offsets[size_t(i)];
}

bool TWzl::AutoChange(int Index) {
    if (FReadOnly || !FInitialized || Index < 0 || Index >= RecordCount()) return false;
    const TImageData& Rec = *m_Images[size_t(Index)];
    if (Rec.DataSize < WzlImageHeaderSize) return false;
    WzlImageInfo I = ReadWzlInfo(Rec.Image.data());
    if (int64_t(I.W) * I.H <= 16) return false;
    std::unique_ptr<TDIB> A;
    auto P = Decode(Rec, &A);
    if (!P) return false;
    const TDIB& M = A ? *A : *P;
    int L = 0, T = 0, R = 0, B = 0;
    if (!TrimRect(M, L, T, R, B)) return false;
    if (L == 0 && T == 0 && R == I.W - 1 && B == I.H - 1) return false;
    auto NewPic = NewArchiveDIB(R - L + 1, B - T + 1, P->BitCount());
    CopyDIBRect(*NewPic, *P, L, T);
    std::unique_ptr<TDIB> NewAlpha;
    if (A) {
        NewAlpha = NewArchiveDIB(R - L + 1, B - T + 1, 8);
        CopyDIBRect(*NewAlpha, *A, L, T);
    }
    auto NewRec = EncodeImage(*NewPic, I.X + L, I.Y + T, I.Length > 0 ? 1 : 0, NewAlpha.get());
    // A picture that cannot be encoded keeps its old record.
    if (!NewRec) return false;
    m_Images[size_t(Index)] = std::move(NewRec);
    return true;
}

void CreateWzlFiles(const std::string& FileName, const TArchiveRules& Rules) {
    auto Title = WzlTitleField(Rules.WzlTitle);
    std::vector<uint8_t> Head(WzlHeaderSize, 0);
    std::memcpy(Head.data(), Title.data(), Title.size());
    if (Rules.WzlBareTitle) PutBareTitle(Head.data(), Rules.WzlTitle);
    std::vector<uint8_t> Index(Head.begin(), Head.begin() + WzxHeaderSize);
    // An index that already stands beside the data file, in any case, is the one rewritten;
    // a new one beside it would leave the old one to be found when the pair is opened.
    const std::string Existing = FindFileCaseBlind(IndexPathFor(FileName, ".WZX"));
    TSafePair New(FileName, Existing.empty() ? IndexPathFor(FileName, ".wzx") : Existing);
    New.Data().Write(Head.data(), Head.size());
    New.Index().Write(Index.data(), Index.size());
    New.Commit();
}

bool TWzl::FormatText(int Index, std::string& Text) {
    const uint8_t* Header = GetImageInfo(Index);
    if (!Header) {
        Text.clear();
        return true;
    }
    const char* Depth = FormatCodeText(Header[0]);
    if (!Depth) return false;
    Text = std::string("Wzl ") + Depth + " 压缩:" + BoolToText(le::GetI32(Header + 12) > 0);
    return true;
}
