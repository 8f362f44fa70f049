#include "Korvelund.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "CompressUnit.h"
#include "FileFind.h"
#include "HUtil32.h"
#include "LittleEndian.h"
#include "PngImage.h"
#include "SafeSave.h"
#include "Wil.h"
#include "Wzl.h"
#include "ZLibEx.h"

std::string g_sDefaultPakPassword = "plumverse";
const char* const PakTitleText = "Saldrevik Pak Archive";

namespace {
// The check words; a check passes when the deciphered check code is one of them, exactly.
const char* const CheckWords[] = {"ZOBRA", "KORVELUND", "KORVELUND2"};

// True when the Size bytes at Data, taken as ANSI text, begin with Prefix (ASCII letters
// compared without case).
bool StartsWithText(const uint8_t* Data, size_t Size, const char* Prefix) {
    // Only the prefix's length is compared (one byte more for a character of two bytes): the
    // text is the first bytes, not a copy of the whole file.
    const size_t N = std::strlen(Prefix);
    const std::string Text(reinterpret_cast<const char*>(Data), std::min(Size, N + 1));
    return SameTextPrefix(Text, Prefix, int32_t(N));
}

// Bits per pixel of a WZL pixel-format code, for the size of its rows.
int WzlCodeRowBits(uint8_t Code) {
    static const int Bits[] = {1, 1, 4, 8, 16, 16, 24, 32, 32};
    return Code <= 8 ? Bits[Code] : 0;
}
} // namespace

int PakVersionOf(const uint8_t* Data, size_t Size) {
    if (StartsWithText(Data, Size, "ZOBRA") || StartsWithText(Data, Size, "Korvelund")) return 0;
    if (Size == 0) return -1;
    // A String[12]: the length byte, then the characters.
    size_t N = std::min<size_t>({Data[0], 12, Size - 1});
    if (StartsWithText(Data + 1, N, "KORVELUND2")) return 2;
    if (StartsWithText(Data + 1, N, "KORVELUND")) return 1;
    return -1;
}

bool IsTormalunePakHead(const uint8_t* Data, size_t Size) {
    if (Size < 5) return false;
    for (const char* M : {"TEVU.", "VANTZ", "\"test"})
        if (std::memcmp(Data, M, 5) == 0) return true;
    return false;
}

TErrorInfo TormalunePakInfo(const std::string& Path) {
    TErrorInfo I = MakeErrorInfo(TErrorKind::PakVersionNotOpenable,
                                 "\"" + Path + "\" is a Pak of Tormalune's family", Path);
    I.Entry = "Tormalune";
    return I;
}

int PakHeaderPos(int Version) {
    return Version == 0 ? 5 : Version == 1 ? 10 : 13;
}

int PakDataStart(int Version) {
    return PakHeaderPos(Version) + PakHeaderSize + (Version == 0 ? 1 : 0);
}

TKorvelund::TKorvelund(const std::string& AFileName) : TGameImages(AFileName, t_Korvelund) {
    FDenyReadWrite = true;
}

TKorvelund::~TKorvelund() {
    TKorvelund::Finalize();
}

void TKorvelund::InputPassWord(const std::string& PassWord) {
    FKey = PakArchiveKey(PassWord);
}

TPakKey TKorvelund::ArchiveKey() const {
    return PakHeaderArchiveKey(FHeader);
}

TPakCoding TKorvelund::Coding() const {
    TPakCoding C;
    C.Key = ArchiveKey();
    C.Newer = m_bfType != 0;
    C.BitCount = FBitCount;
    C.EmptyMaxPixels = FRules.PakEmptyMaxPixels;
    C.OlderZLibLevel = FRules.PakOlderZLibLevel;
    C.TolerantOlderZLib = FRules.PakTolerantOlderZLib;
    return C;
}

bool TKorvelund::CheckPassword() {
    m_bfType = 0;
    m_btKorvelund = 0;
    FHeader.fill(0);
    FHeaderInfo.fill(0);
    FPasswordAccepted = false;
    if (!FileExists(FFileName)) return false;
    if (!FFileRead || !m_FileStream) {
        RecoverSaves(FFileName, {FFileName + ".bak"});
        bool ReadOnly = false;
        auto Stream = OpenArchiveFile(FFileName, ReadOnly);
        std::shared_ptr<TFileBytes> Data = TFileBytes::Read(*Stream);
        m_FileStream = std::move(Stream);
        FFileBytes = std::move(Data);
        ClearReadOnly();
        if (ReadOnly) SetReadOnly(NotWritableReason(FFileName));
        FFileRead = true;
    }
    const uint8_t* D = FFileBytes->Data();
    const size_t DSize = FFileBytes->Size();
    const int V = PakVersionOf(D, DSize);
    if (V < 0) return false;
    if (V != 0) std::memcpy(FHeaderInfo.data(), D, std::min<size_t>(13, DSize));
    const size_t Pos = size_t(PakHeaderPos(V));
    if (DSize < Pos + PakHeaderSize) return false;
    TPakFileHeader H;
    std::memcpy(H.data(), D + Pos, PakHeaderSize);
    PakDecrypt(PakHeaderKey(V), H.data(), H.size());
    m_btKorvelund = uint8_t(V);
    FPrefix.assign(D, D + Pos);
    if (V == 0) ConvertVersion0(H, FKey);

    std::memcpy(H.data() + pakhdr::KeyData, FKey.KeyData.data(), FKey.KeyData.size());
    std::memcpy(H.data() + pakhdr::Chain, FKey.Chain.data(), FKey.Chain.size());
    FHeader = H;
    // A String[12] cannot hold more; a longer length is damage and fails the check.
    const size_t N = H[pakhdr::CheckCode];
    if (N > 12) return false;
    std::string Word(reinterpret_cast<const char*>(H.data() + pakhdr::CheckCode + 1), N);
    PakDecrypt(FKey, reinterpret_cast<uint8_t*>(Word.data()), N);
    bool Ok = false;
    for (const char* W : CheckWords)
        Ok |= Word == W;
    PakWipe(Word);
    if (!Ok) return false;

    m_bfType = H[pakhdr::bfType];
    FImageCount = int(std::min<uint32_t>(le::GetU32(H.data() + pakhdr::ImageCount), INT32_MAX));
    const int Bits = le::GetU16(H.data() + pakhdr::BitCount);
    FBitCount = IsArchiveDepth(Bits) ? Bits : 8;
    SpaceDIB = FillDIB();
    FPasswordAccepted = true;
    return true;
}

bool TKorvelund::ConvertVersion0(TPakFileHeader& Header, const TPakKey& Key) {
    // An old file proves the password by holding the archive key itself.
    if (Header[pakhdr::CheckCode] != 0) return false;
    if (std::memcmp(Header.data() + pakhdr::KeyData, Key.KeyData.data(), Key.KeyData.size()) ||
        std::memcmp(Header.data() + pakhdr::Chain, Key.Chain.data(), Key.Chain.size()))
        return false;
    TPakFileHeader N = Header;
    N[pakhdr::CheckCode] = 5;
    std::memcpy(N.data() + pakhdr::CheckCode + 1, "ZOBRA", 5);
    PakEncrypt(Key, N.data() + pakhdr::CheckCode + 1, 5);
    std::fill(N.begin() + pakhdr::KeyData, N.end(), uint8_t(0));
    if (!FReadOnly && m_FileStream) {
        // The file is rewritten whole under a temporary name; byte 261 and everything after
        // the header keep their values.
        std::vector<uint8_t> Enc(N.begin(), N.end());
        PakEncrypt(PakHeaderKey(0), Enc.data(), Enc.size());
        const size_t Pos = size_t(PakHeaderPos(0));
        RememberFile(m_FileStream.get(), *FFileBytes);
        TSafeFile F(FFileName, FFiles);
        TWriteBuffer Out(F.Stream());
        uint8_t* D = FFileBytes->Data();
        Out.Write(D, Pos);
        Out.Write(Enc.data(), Enc.size());
        Out.Write(D + Pos + PakHeaderSize, FFileBytes->Size() - Pos - PakHeaderSize);
        Out.Flush();
        F.Commit();
        // The bytes are not shared yet: no record has been taken out of them.
        std::memcpy(D + Pos, Enc.data(), Enc.size());
        m_FileStream = std::make_unique<TFileStream>(FFileName, TFileMode::OpenReadWrite);
    }
    // A file that cannot be written opens read-only, converted in memory only.
    Header = N;
    return true;
}

void TKorvelund::Initialize() {
    if (!FPasswordAccepted) return;
    LoadIndex();
    RememberFiles({m_FileStream.get()});
    FInitialized = true;
    FDenyReadWrite = false;
}

void TKorvelund::LoadIndex() {
    DoBeginRead();
    const int64_t Count = le::GetU32(FHeader.data() + pakhdr::ImageCount);
    // Room for as many entries as the file could list.
    TRecordLoader L(FFileBytes, DataStart(),
                    size_t(std::min<int64_t>(Count, int64_t(FFileBytes->Size()) / 4 + 1)),
                    m_bfType != 0 ? PakNewImageHeaderSize : PakOldImageHeaderSize);
    if (Count > 0) {
        if (m_bfType != 0)
            LoadNewerIndex(Count, L);
        else
            LoadOlderIndex(Count, L);
    } else {
        m_Images.clear();
    }
    FImageCount = RecordCount();
    // The bytes live on in the records that view them.
    FFileHeads = L.TakeChangedHeads();
    // What was read is kept in mind before the bytes go.
    RememberFile(m_FileStream.get(), *FFileBytes);
    FFileBytes.reset();
    FFileRead = false;
    SetOpenWarning(L.Warning(FFileName));
    DoEndRead();
}

void TKorvelund::LoadNewerIndex(int64_t Count, TRecordLoader& L) {
    const int64_t Size = L.FileSize();
    const int64_t Start = DataStart();
    const TPakKey Key = ArchiveKey();
    bool Whole = true;
    const int64_t At = le::GetU32(FHeader.data() + pakhdr::IndexOffset);
    const std::vector<uint8_t> Index =
        PakReadIndexUnit(L.Bytes(), size_t(Size), At, Count * 4, Key, &Whole);
    // An index inside the head is no index a writer made.
    if (!Whole || At < Start) L.IndexCut();
    L.IndexInFile(At, Count * 4);
    const size_t N = Index.size() / 4;
    std::vector<std::unique_ptr<TImageData>> Records;
    Records.reserve(N);
    for (size_t i = 0; i < N; ++i) {
        DoRead();
        auto Rec = std::make_unique<TImageData>();
        Records.push_back(std::move(Rec));
        TImageData& R = *Records.back();
        const int64_t V = le::GetI32(Index.data() + i * 4);
        // A value below the data start marks an empty picture.
        if (V < Start) continue;
        if (const TImageData* Shared = L.Find(V)) {
            R = *Shared;
            continue;
        }
        // A record whose header does not lie in the file is taken as empty: the file was cut
        // short.
        if (V + PakNewImageHeaderSize > Size) {
            L.CutShort(R, V);
            continue;
        }
        uint8_t Head[PakNewImageHeaderSize];
        std::memcpy(Head, L.Bytes() + V, sizeof Head);
        TPakImageInfo I;
        I.HeaderSize = PakNewImageHeaderSize;
        std::memcpy(I.Bytes.data(), Head, sizeof Head);
        PakDecrypt(Key, I.Bytes.data(), PakNewImageHeaderSize);
        const int W = I.Width(), H = I.Height();
        const int Bits = CodeBitCount(I.Code());
        int64_t Rows = 0, Plane = 0;
        if (W > 0 && H > 0) {
            if (Bits) Rows = TDIB::RowBytes(W, Bits) * H;
            if (I.HasAlpha()) Plane = TDIB::RowBytes(W, 8) * H;
        }
        const bool Packed = I.Length() > 0;
        const int64_t Extent =
            PakNewImageHeaderSize + (Packed ? int64_t(I.Length()) : Rows + Plane);
        // A picture larger than a reader decodes keeps its header only: it shows no picture.
        const bool OverLimit = Rows > 0 && Rows + Plane > MaxDecodedPictureBytes;
        // A record the end of the file cuts is marked so also when the budget leaves it empty.
        if (Extent > Size - V) L.CutShort(R, V);
        if (!L.Take(V, Extent, OverLimit ? PakNewImageHeaderSize : Extent, &R)) continue;
        if (OverLimit) L.OverLimit();
        const int64_t Avail = Size - V - PakNewImageHeaderSize;
        int64_t Payload = OverLimit ? 0 : Extent - PakNewImageHeaderSize;
        bool Changed = false;
        R.boCompression = Packed;
        if (Payload > Avail) {
            Payload = Avail;
            if (Packed) {
                // A stream cut off by the end of the file keeps the length it has, so that
                // the record stays consistent when it is saved again.
                R.boCompression = Payload > 0;
                le::PutI32(I.Bytes.data() + 12, int32_t(Payload));
                std::memcpy(Head, I.Bytes.data(), sizeof Head);
                PakEncrypt(Key, Head, sizeof Head);
                Changed = true;
            }
        }
        R.OffSet = int32_t(V);
        R.HeaderSize = PakNewImageHeaderSize;
        R.DataSize = int32_t(PakNewImageHeaderSize + Payload);
        R.Image =
            Changed ? L.Block(Head, PakNewImageHeaderSize, V, R.DataSize) : L.View(V, R.DataSize);
    }
    m_Images = std::move(Records);
}

void TKorvelund::LoadOlderIndex(int64_t Count, TRecordLoader& L) {
    const int64_t Size = L.FileSize();
    const int64_t Start = DataStart();
    const TPakKey Key = ArchiveKey();
    bool Whole = true;
    const int64_t At = le::GetU32(FHeader.data() + pakhdr::IndexOffset);
    const std::vector<uint8_t> Index =
        PakReadIndexUnit(L.Bytes(), size_t(Size), At, Count * 8, Key, &Whole);
    // An index inside the head is no index a writer made.
    if (!Whole || At < Start) L.IndexCut();
    // The writers leave one byte after the pairs.
    L.IndexInFile(At, Count * 8 + 1);
    const size_t N = Index.size() / 8;
    const int B = IsArchiveDepth(FBitCount) ? FBitCount / 8 : 0;
    std::vector<std::unique_ptr<TImageData>> Records;
    Records.reserve(N);
    for (size_t i = 0; i < N; ++i) {
        DoRead();
        auto Rec = std::make_unique<TImageData>();
        Records.push_back(std::move(Rec));
        TImageData& R = *Records.back();
        const int64_t Off = le::GetI32(Index.data() + i * 8);
        const int64_t Len = le::GetI32(Index.data() + i * 8 + 4);
        // A length of 0 or less marks an empty picture.
        if (Len <= 0) continue;
        if (const TImageData* Shared = L.Find(Off)) {
            // Entries that share a record share its length too; two lengths at one offset
            // are two records of which one starts inside the other.
            const int64_t Kept =
                PakOldImageHeaderSize + std::min(Len, Size - Off - PakOldImageHeaderSize);
            if (Shared->DataSize != Kept && Shared->DataSize != PakOldImageHeaderSize) L.Outside();
            R = *Shared;
            continue;
        }
        // A record whose header does not lie in the file is taken as empty; past its end, the
        // file was cut short.
        if (Off < Start || Off + PakOldImageHeaderSize > Size) {
            if (Off < Start)
                L.Outside();
            else
                L.CutShort(R, Off);
            continue;
        }
        TPakImageInfo I;
        I.HeaderSize = PakOldImageHeaderSize;
        std::memcpy(I.Bytes.data(), L.Bytes() + Off, PakOldImageHeaderSize);
        PakDecrypt(Key, I.Bytes.data(), PakOldImageHeaderSize);
        const int64_t Extent = PakOldImageHeaderSize + Len;
        // A picture larger than a reader decodes keeps its header only: it shows no picture.
        const bool OverLimit = B > 0 && I.Width() > 0 && I.Height() > 0 &&
                               int64_t(I.Width()) * B * I.Height() > MaxDecodedPictureBytes;
        // A record the end of the file cuts is marked so also when the budget leaves it empty.
        if (Extent > Size - Off) L.CutShort(R, Off);
        if (!L.Take(Off, Extent, OverLimit ? PakOldImageHeaderSize : Extent, &R)) continue;
        if (OverLimit) L.OverLimit();
        // A payload is taken only as far as the file reaches.
        const int64_t Payload = OverLimit ? 0 : std::min(Len, Size - Off - PakOldImageHeaderSize);
        R.OffSet = int32_t(Off);
        R.HeaderSize = PakOldImageHeaderSize;
        R.DataSize = int32_t(PakOldImageHeaderSize + Payload);
        R.Image = L.View(Off, R.DataSize);
    }
    m_Images = std::move(Records);
}

void TKorvelund::Finalize() {
    FInitialized = false;
    FPasswordAccepted = false;
    SpaceDIB.reset();
    m_FileStream.reset();
    FFileBytes.reset();
    FFileRead = false;
    TGameImages::Finalize();
}

TPakImageInfo TKorvelund::PlainHeader(const TImageData& Rec) const {
    return PakRecordHeader(Rec, ArchiveKey());
}

TGraphic* TKorvelund::GetBitmap(int Index) {
    if (!CanReadRecord(Index)) return SpaceDIB.get();
    bool Placeholder = false;
    auto Pic = PakRecordPicture(*m_Images[size_t(Index)], Coding(), Placeholder);
    if (Placeholder) return SpaceDIB.get();
    Source = std::move(Pic);
    return Source.get();
}

std::unique_ptr<TGraphic> TKorvelund::Get(int Index, int& px, int& py) {
    px = 0;
    py = 0;
    if (!CanReadRecord(Index)) return FillDIB();
    std::unique_ptr<TGraphic> Pic;
    DecodeRecord(*m_Images[size_t(Index)], Pic, px, py);
    return Pic;
}

bool TKorvelund::DecodeRecord(const TImageData& Rec, std::unique_ptr<TGraphic>& Pic, int& px,
                              int& py) const {
    Pic = PakRecordGet(
        Rec, Coding(), [this] { return FillDIB(); }, px, py);
    return true;
}

TPoint TKorvelund::GetPoint(int Index) {
    if (!FInitialized || Index < 0 || Index >= RecordCount()) return {};
    const TImageData& Rec = *m_Images[size_t(Index)];
    if (!PakRecordStored(Rec)) return {};
    const TPakImageInfo I = PlainHeader(Rec);
    return {I.X(), I.Y()};
}

void TKorvelund::SetPoint(int Index, TPoint Value) {
    std::lock_guard<std::recursive_mutex> Guard(FCriticalSection);
    if (!FInitialized || Index < 0 || Index >= RecordCount() || !m_FileStream) return;
    TImageData& Rec = *m_Images[size_t(Index)];
    if (!PakRecordStored(Rec) || Rec.OffSet < DataStart()) return;
    CheckWritable();
    TPakImageInfo I = PlainHeader(Rec);
    le::PutI16(I.Bytes.data() + 8, Value.X);
    le::PutI16(I.Bytes.data() + 10, Value.Y);
    PakEncrypt(ArchiveKey(), I.Bytes.data(), size_t(I.HeaderSize));
    TStoredHead Held{};
    Rec.Image.CopyTo(0, size_t(I.HeaderSize), Held.data());
    // The picture's index entry (an offset, or an offset and a length in the older layout)
    // goes with it: another program's swap of entries in place is refused where the file's
    // identity cannot tell it.
    const int64_t EntrySize = m_bfType != 0 ? 4 : 8;
    const int64_t Entry =
        int64_t(le::GetU32(FHeader.data() + pakhdr::IndexOffset)) + int64_t(Index) * EntrySize;
    WriteInPlace(*m_FileStream, Rec.OffSet, I.Bytes.data(), size_t(I.HeaderSize), Held.data(),
                 {Rec.OffSet, int64_t(Rec.OffSet) + Rec.DataSize}, {Entry, Entry + EntrySize});
    std::memcpy(Rec.Image.data(), I.Bytes.data(), size_t(I.HeaderSize));
}

std::optional<TPakImageInfo> TKorvelund::GetImageInfo(int Index) const {
    if (!CanReadRecord(Index)) return std::nullopt;
    const TImageData& Rec = *m_Images[size_t(Index)];
    if (!PakRecordStored(Rec)) return std::nullopt;
    return PlainHeader(Rec);
}

std::unique_ptr<TImageData> TKorvelund::EncodeImage(const TDIB& Src, int X, int Y, uint8_t btEncr0,
                                                    const TDIB* Alpha) {
    return PakEncodeImage(Src, X, Y, btEncr0, Alpha, Coding());
}

void TKorvelund::Convert(const TImageData* SourceImageData, TGameImages* GameImages,
                         uint8_t btEncr0) {
    // A read-only archive is never saved: a record added here would be lost without a word.
    CheckWritable();
    // Converted records are of the newer layout; in a file of the older layout they would
    // be read as garbage.
    if (m_bfType == 0)
        throw EPakError(MakeErrorInfo(TErrorKind::PakNewerLayoutOnly,
                                      "Pictures can be converted only into a Pak file of the "
                                      "newer layout"));
    auto Rec = std::make_unique<TImageData>();
    Rec->boCompression = btEncr0 != 0;
    uint8_t Head[PakNewImageHeaderSize] = {};
    std::vector<uint8_t> Raw;
    bool HasPicture = false;
    const TImageData* S = SourceImageData;
    auto Dims = [&](const uint8_t* P) {
        le::PutI16(Head + 4, le::GetI16(P));
        le::PutI16(Head + 6, le::GetI16(P + 2));
        le::PutI16(Head + 8, le::GetI16(P + 4));
        le::PutI16(Head + 10, le::GetI16(P + 6));
    };
    if (S && GameImages && S->HeaderSize >= 0 && S->DataSize >= S->HeaderSize &&
        S->Image.size() >= size_t(S->DataSize)) {
        const uint8_t* Img = S->Image.data();
        const size_t PayloadSize = size_t(S->DataSize - S->HeaderSize);
        const uint8_t* Payload = Img + S->HeaderSize;
        if (GameImages->ImageType() == t_Wil && S->HeaderSize >= 8) {
            const int W = le::GetI16(Img), H = le::GetI16(Img + 2);
            const uint8_t Code = PixelFormatCode(GameImages->BitCount());
            if (int64_t(W) * H <= 4) {
                Rec->boCompression = false;
            } else if (W > 0 && H > 0 && CodeBitCount(Code) != 0) {
                const int64_t F = TDIB::RowBytes(W, CodeBitCount(Code)) * H;
                if (F <= MaxDecodedPictureBytes) {
                    Head[0] = Code;
                    Dims(Img);
                    // A short payload of a damaged source reads as zero beyond its end.
                    Raw.assign(Payload, Payload + std::min<size_t>(PayloadSize, size_t(F)));
                    Raw.resize(size_t(F), 0);
                    HasPicture = true;
                }
            }
        } else if (GameImages->ImageType() == t_Wzl && S->HeaderSize >= 16 && S->DataSize > 0) {
            const uint8_t Code = Img[0];
            const int W = le::GetI16(Img + 4), H = le::GetI16(Img + 6);
            const int32_t Length = le::GetI32(Img + 12);
            const int Bits = WzlCodeRowBits(Code);
            if (int64_t(W) * H <= 4) {
                Rec->boCompression = false;
            } else if (W > 0 && H > 0 && CodeBitCount(Code) != 0) {
                const int64_t F = TDIB::RowBytes(W, Bits) * H;
                const int64_t Full = int64_t(W) * H;
                if (F + Full <= MaxDecodedPictureBytes) {
                    std::vector<uint8_t> Inflated;
                    const uint8_t* Rows = Payload;
                    size_t Have = PayloadSize;
                    if (Length >= 1) {
                        Inflated = ZDecompress(Payload, PayloadSize, size_t(F + Full));
                        Rows = Inflated.data();
                        Have = Inflated.size();
                    }
                    if (Length < 1 || !Inflated.empty()) {
                        Head[0] = Code;
                        Dims(Img + 4);
                        Raw.assign(Rows, Rows + std::min<size_t>(Have, size_t(F)));
                        Raw.resize(size_t(F), 0);
                        std::unique_ptr<TDIB> A;
                        const int64_t E = Length >= 1 ? int64_t(Have) - F : 0;
                        const uint8_t* Plane = Rows + F;
                        if (E > 0 && E == Full) {
                            // One value per pixel, bottom row first.
                            A = NewArchiveDIB(W, H, 8);
                            for (int k = 0; k < H; ++k)
                                std::memcpy(A->ScanLine(H - 1 - k), Plane + int64_t(k) * W,
                                            size_t(W));
                        } else if (E > 0 && (E == Full / 2 || E == int64_t(H) * (W / 2))) {
                            // Half-width plane, top row first; values run on through the
                            // plane, and one past its end repeats the last value.
                            A = NewArchiveDIB(W, H, 8);
                            const int64_t Per = W / 2;
                            auto Value = [&](int64_t k) { return Plane[std::min(k, E - 1)]; };
                            for (int r = 0; r < H; ++r) {
                                uint8_t* Row = A->ScanLine(r);
                                for (int j = 0; j < W; ++j) {
                                    const int64_t k = r * Per + j / 2;
                                    Row[j] =
                                        (j & 1) ? uint8_t((Value(k) + Value(k + 1)) / 2) : Value(k);
                                }
                            }
                        }
                        if (A) {
                            Raw.insert(Raw.end(), A->PBits(), A->PBits() + A->Size());
                            Head[3] = 1;
                        }
                        HasPicture = true;
                    }
                }
            }
        }
    }
    if (HasPicture) {
        PakFinishNewer(*Rec, Head, Raw, btEncr0, ArchiveKey());
        if (le::GetI32(Head + 12) <= 0) Rec->boCompression = false;
        m_nSize += Rec->DataSize + 4;
    }
    m_Images.push_back(std::move(Rec));
}

bool TKorvelund::AutoChange(int Index) {
    if (FReadOnly || !FInitialized || Index < 0 || Index >= RecordCount()) return false;
    const TImageData& Rec = *m_Images[size_t(Index)];
    if (!PakRecordStored(Rec)) return false;
    const TPakImageInfo I = PlainHeader(Rec);
    if (int64_t(I.Width()) * I.Height() <= 16) return false;
    std::unique_ptr<TDIB> A;
    auto P = PakDecodeRecord(Rec, Coding(), &A);
    if (!P) return false;
    const TDIB& M = A ? *A : *P;
    int L = 0, T = 0, R = 0, B = 0;
    if (!TrimRect(M, L, T, R, B)) return false;
    const int W = P->Width(), H = P->Height();
    if (L == 0 && T == 0 && R == W - 1 && B == H - 1) return false;
    auto NewPic = NewArchiveDIB(R - L + 1, B - T + 1, P->BitCount());
    CopyDIBRect(*NewPic, *P, L, T);
    std::unique_ptr<TDIB> NewAlpha;
    if (A) {
        NewAlpha = NewArchiveDIB(R - L + 1, B - T + 1, 8);
        CopyDIBRect(*NewAlpha, *A, L, T);
    }
    const uint8_t Kind = m_bfType != 0 ? (I.Length() > 0 ? 1 : 0) : I.Code();
    auto NewRec = EncodeImage(*NewPic, I.X() + L, I.Y() + T, Kind, NewAlpha.get());
    // A picture that cannot be encoded keeps its old record.
    if (!NewRec) return false;
    m_Images[size_t(Index)] = std::move(NewRec);
    return true;
}

TKorvelund::TLayoutPlan TKorvelund::PlanLayout() const {
    return PakPlanLayout(m_Images, m_bfType != 0, DataStart());
}

std::vector<uint8_t> TKorvelund::EncipheredHeader(const TPakFileHeader& Header) const {
    // Version 0 has one byte 0 after its header.
    return PakEncipheredHeader(Header, PakHeaderKey(m_btKorvelund), m_btKorvelund == 0);
}

void TKorvelund::RewriteFile(const TPakFileHeader& Header, const TLayoutPlan& Plan,
                             const TPakKey& IndexKey,
                             const std::vector<std::array<uint8_t, 16>>* NewHeads) {
    RecoverSaves(FFileName, {FFileName + ".bak"});
    std::vector<uint8_t> Head = FPrefix;
    const std::vector<uint8_t> Enc = EncipheredHeader(Header);
    Head.insert(Head.end(), Enc.begin(), Enc.end());
    TSafeFile F(FFileName, FFiles);
    PakWriteArchive(F.Stream(), Head, m_Images, m_bfType != 0, Plan, IndexKey, NewHeads);
    F.Commit();
}

void TKorvelund::EndUpdate() {
    if (!FInitialized || FReadOnly || !m_FileStream) {
        TGameImages::EndUpdate();
        return;
    }
    TUpdateEnder EndOnExit{this};
    // The whole file is written under a temporary name and renamed over the old one only
    // when complete, so a failed save leaves the archive as it was.
    const TLayoutPlan Plan = PlanLayout();
    TPakFileHeader H = FHeader;
    H[pakhdr::bfType] = m_bfType;
    le::PutU32(H.data() + pakhdr::ImageCount, uint32_t(RecordCount()));
    le::PutU32(H.data() + pakhdr::IndexOffset, Plan.IndexOffset);
    RewriteFile(H, Plan, ArchiveKey(), nullptr);
    FHeader = H;
    FImageCount = RecordCount();
    for (size_t i = 0; i < m_Images.size(); ++i)
        if (m_Images[i]->DataSize > 0) m_Images[i]->OffSet = Plan.Offsets[i];
    m_FileStream = std::make_unique<TFileStream>(FFileName, TFileMode::OpenReadWrite);
}

void TKorvelund::ChangePassword(const std::string& sNewPassword, bool boBack) {
    if (!FInitialized || !m_FileStream)
        throw EPakError("The Pak archive \"" + FFileName +
                        "\" is not open; its password cannot be changed");
    CheckWritable();
    CheckFilesUnchanged();
    std::string PassWord = sNewPassword.empty() ? g_sDefaultPakPassword : sNewPassword;
    const TPakKey NewKey = PakArchiveKey(PassWord);
    PakWipe(PassWord);
    DoBeginRead();

    if (boBack) {
        // The copy is complete before anything else happens; a copy that fails stops the
        // change.
        TSafeFile Bak(FFileName + ".bak");
        std::vector<uint8_t> Chunk(size_t(1) << 20);
        const int64_t Size = m_FileStream->Size();
        for (int64_t Pos = 0; Pos < Size;) {
            const size_t Got = m_FileStream->ReadAt(Pos, Chunk.data(), Chunk.size());
            if (Got == 0)
                throw EStreamError(MakeErrorInfo(TErrorKind::DataEndsEarly,
                                                 "Cannot read \"" + FFileName + "\" for its backup",
                                                 FFileName));
            Bak.Stream().Write(Chunk.data(), Got);
            Pos += int64_t(Got);
        }
        Bak.Commit();
    }

    const TPakKey OldKey = ArchiveKey();
    const size_t N = m_Images.size();
    const std::vector<std::array<uint8_t, 16>> NewHeads =
        PakReencipherHeaders(m_Images, OldKey, NewKey, [this] { DoRead(); });
    TPakFileHeader H = FHeader;
    const size_t Len = std::min<size_t>(H[pakhdr::CheckCode], 12);
    uint8_t* Word = H.data() + pakhdr::CheckCode + 1;
    PakDecrypt(OldKey, Word, Len);
    PakEncrypt(NewKey, Word, Len);
    std::memcpy(H.data() + pakhdr::KeyData, NewKey.KeyData.data(), NewKey.KeyData.size());
    std::memcpy(H.data() + pakhdr::Chain, NewKey.Chain.data(), NewKey.Chain.size());
    const TLayoutPlan Plan = PlanLayout();
    H[pakhdr::bfType] = m_bfType;
    le::PutU32(H.data() + pakhdr::ImageCount, uint32_t(N));
    le::PutU32(H.data() + pakhdr::IndexOffset, Plan.IndexOffset);
    RewriteFile(H, Plan, NewKey, &NewHeads);

    // The file holds the new password: the change is done. The memory follows it, or is
    // read again from the file with the new key when that fails.
    FKey = NewKey;
    FollowFiles([&] {
        FHeader = H;
        FImageCount = int(N);
        m_nSize = 0;
        PakAdoptRewrite(m_Images, NewHeads, Plan);
        m_FileStream = std::make_unique<TFileStream>(FFileName, TFileMode::OpenReadWrite);
    });
    DoEndRead();
}

bool TKorvelund::CreateFile(uint8_t ABitCount, const std::string& PassWord) {
    const TPakKey Key = PakArchiveKey(PassWord);
    TPakFileHeader H{};
    const size_t T = std::min<size_t>(std::strlen(PakTitleText), 40);
    H[pakhdr::Title] = uint8_t(T);
    std::memcpy(H.data() + pakhdr::Title + 1, PakTitleText, T);
    le::PutU32(H.data() + pakhdr::Size, 269);
    PakPutDate(H.data() + pakhdr::CreateDate, PakDateTimeNow());
    le::PutU32(H.data() + pakhdr::ImageCount, 0);
    H[pakhdr::bfType] = 2;
    le::PutU32(H.data() + pakhdr::IndexOffset, 269);
    le::PutU16(H.data() + pakhdr::BitCount, ABitCount);
    H[pakhdr::CheckCode] = 10;
    std::memcpy(H.data() + pakhdr::CheckCode + 1, "KORVELUND2", 10);
    PakEncrypt(Key, H.data() + pakhdr::CheckCode + 1, 10);
    PakEncrypt(PakHeaderKey(2), H.data(), H.size());

    std::vector<uint8_t> Data(13, 0);
    Data[0] = 10;
    std::memcpy(Data.data() + 1, "KORVELUND2", 10);
    Data.insert(Data.end(), H.begin(), H.end());
    SaveFileSafely(FFileName, Data);
    return true;
}

bool TKorvelund::FormatText(int Index, std::string& Text) {
    Text.clear();
    if (m_bfType == 0) {
        Text = "Pak(1) " + std::to_string(FBitCount) + "位色";
    } else if (const auto Info = GetImageInfo(Index)) {
        if (const char* Depth = FormatCodeText(Info->Code()))
            Text = "Pak(" + std::to_string(m_bfType + 1) + ") " + Depth +
                   " 压缩:" + BoolToText(Info->Length() > 0);
    }
    return true;
}
