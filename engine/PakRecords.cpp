/*
 * Encodes pictures into Pak records, decodes them back, and lays out and writes whole archives. A
 * record's Image is a small image header enciphered with the archive key, followed by the payload:
 * the older header carries the packing code in its first byte, the newer one a pixel-format code,
 * an alpha flag and, at offset 12, the compressed length or 0 for raw rows. Reading runs
 * PakRecordGet, PakRecordPicture and PakDecodeRecord, each deciphering the header again through
 * PakRecordHeader. Writing runs PakEncodeImage, PakPlanLayout and PakWriteArchive, and after a key
 * change PakReencipherHeaders before the write and PakAdoptRewrite after it, all with the same
 * records and plan.
 */
#include "PakRecords.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>

#include "AnsiText.h"
#include "CompressUnit.h"
#include "DepthConversion.h"
#include "GameImages.h"
#include "LittleEndian.h"
#include "PakHeaderKey1.h"
#include "PakHeaderKey2.h"
#include "Wil.h"
#include "Wzl.h"
#include "ZLibEx.h"

const char* const PakPasswordRefusedMessage = "密码中含有 CP936 编码无法表示的字符，请换一个密码。";

// Stores go through a volatile pointer so the compiler cannot drop them as dead; the zeros are
// written before the string is emptied.
void PakWipe(std::string& S) {
    volatile char* P = S.data();
    for (size_t i = 0; i < S.size(); ++i)
        P[i] = 0;
    S.clear();
}

// The double's bit pattern as two little-endian 32-bit words, low word first, so the 8 bytes are
// the same on any host.
void PakPutDate(uint8_t* P, double V) {
    uint64_t Bits = std::bit_cast<uint64_t>(V);
    le::PutU32(P, uint32_t(Bits));
    le::PutU32(P + 4, uint32_t(Bits >> 32));
}

// Local time as days and a fraction: seconds since the Unix epoch shifted by the local UTC offset,
// over 86400, plus 25569; e.g. T = 43200 at offset +3600 gives 25569 + 46800 / 86400 =
// 25569.5416...
double PakDateTimeNow() {
    std::time_t T = std::time(nullptr);
    std::tm Local{};
    localtime_r(&T, &Local);
    return 25569.0 + (double(T) + double(Local.tm_gmtoff)) / 86400.0;
}

// Whole tells whether Offset..Offset+Length lies inside the data. A unit reaching past the end is
// cut to what is there rounded up to a multiple of 20, zero-filled and then deciphered: Size 100,
// Offset 90, Length 50 gives Avail 10 and Take 20, of which 10 bytes are copied.
std::vector<uint8_t> PakReadIndexUnit(const uint8_t* Data, size_t DataSize, int64_t Offset,
                                      int64_t Length, const TPakKey& Key, bool* Whole) {
    const int64_t Size = int64_t(DataSize);
    if (Whole) *Whole = Offset >= 0 && Length >= 0 && Offset <= Size && Length <= Size - Offset;
    const int64_t Avail = Offset < Size ? Size - Offset : 0;
    const int64_t Take = Length <= Avail ? Length : std::min(Length, (Avail + 19) / 20 * 20);
    std::vector<uint8_t> Unit(size_t(Take), 0);
    if (Avail > 0) std::memcpy(Unit.data(), Data + Offset, size_t(std::min(Take, Avail)));
    PakDecrypt(Key, Unit.data(), Unit.size());
    return Unit;
}

bool IsArchiveDepth(int BitCount) {
    return BitCount == 8 || BitCount == 16 || BitCount == 24 || BitCount == 32;
}

TPakKey PakHeaderKey(int Version) {
    // Built on the first call only, as a function-local static; each of the three keys comes from
    // the decimal text of its version's key word.
    static const std::array<TPakKey, 3> Keys = [] {
        std::array<TPakKey, 3> K;
        const uint32_t Words[] = {PakHeaderKey0, g_nPakHeaderKey1, g_nPakHeaderKey2};
        for (int v = 0; v < 3; ++v)
            PasswordToKey(KeyWordText(Words[v]), K[size_t(v)].Chain, K[size_t(v)].KeyData);
        return K;
    }();
    // Versions below 0 take the version-0 key, versions above 2 the version-2 key.
    return Keys[size_t(std::clamp(Version, 0, 2))];
}

// Keyed from the ANSI bytes of the password: one with a character the ANSI code page cannot hold
// raises EPakPasswordError, and the ANSI copy is wiped once the key is derived.
TPakKey PakArchiveKey(const std::string& PassWord) {
    std::optional<std::string> Ansi = Utf8ToAnsi(PassWord);
    if (!Ansi) throw EPakPasswordError(PakPasswordRefusedMessage);
    TPakKey K;
    PasswordToKey(*Ansi, K.Chain, K.KeyData);
    PakWipe(*Ansi);
    return K;
}

void PakEncrypt(const TPakKey& Key, uint8_t* Data, size_t Count) {
    // A copy of the key's starting chain: each call begins from the same chain and Key is left
    // unchanged, so units can be enciphered and deciphered separately and in any order.
    TDesChain Chain = Key.Chain;
    EncryptBlocks(Data, Data, int64_t(Count), Chain, Key.KeyData);
}

void PakDecrypt(const TPakKey& Key, uint8_t* Data, size_t Count) {
    TDesChain Chain = Key.Chain;
    DecryptBlocks(Data, Data, int64_t(Count), Chain, Key.KeyData);
}

// The archive key is kept in the file header itself, at pakhdr::KeyData and pakhdr::Chain.
TPakKey PakHeaderArchiveKey(const TPakFileHeader& Header) {
    TPakKey K;
    std::memcpy(K.KeyData.data(), Header.data() + pakhdr::KeyData, K.KeyData.size());
    std::memcpy(K.Chain.data(), Header.data() + pakhdr::Chain, K.Chain.size());
    return K;
}

std::vector<uint8_t> PakEncipheredHeader(const TPakFileHeader& Header, const TPakKey& HeaderKey,
                                         bool TrailingZero) {
    std::vector<uint8_t> Enc(Header.begin(), Header.end());
    // Everything from pakhdr::KeyData to the end is zeroed in the copy before enciphering, so
    // those header bytes are written as zeros.
    std::fill(Enc.begin() + pakhdr::KeyData, Enc.end(), uint8_t(0));
    PakEncrypt(HeaderKey, Enc.data(), Enc.size());
    // The extra byte is appended after enciphering and stays plain.
    if (TrailingZero) Enc.push_back(0);
    return Enc;
}

// Header fields are little-endian signed 16-bit: width at 4, height at 6, X at 8, Y at 10.
int TPakImageInfo::Width() const {
    return le::GetI16(Bytes.data() + 4);
}
int TPakImageInfo::Height() const {
    return le::GetI16(Bytes.data() + 6);
}
int TPakImageInfo::X() const {
    return le::GetI16(Bytes.data() + 8);
}
int TPakImageInfo::Y() const {
    return le::GetI16(Bytes.data() + 10);
}
int32_t TPakImageInfo::Length() const {
    // Only the newer header has the compressed length at 12; the older one gives 0.
    return HeaderSize == PakNewImageHeaderSize ? le::GetI32(Bytes.data() + 12) : 0;
}

// Stored means a header is present, DataSize covers it and Image holds all DataSize bytes; a
// record with HeaderSize 0 fails the first test.
bool PakRecordStored(const TImageData& Rec) {
    return Rec.HeaderSize > 0 && Rec.DataSize >= Rec.HeaderSize &&
           Rec.Image.size() >= size_t(Rec.DataSize);
}

TPakImageInfo PakRecordHeader(const TImageData& Rec, const TPakKey& Key) {
    TPakImageInfo I;
    // Any header size other than the newer one is read as the older one.
    I.HeaderSize =
        Rec.HeaderSize == PakNewImageHeaderSize ? PakNewImageHeaderSize : PakOldImageHeaderSize;
    // Copies no more than Image holds, then deciphers the full header size.
    Rec.Image.CopyTo(0, size_t(std::min<int64_t>(I.HeaderSize, int64_t(Rec.Image.size()))),
                     I.Bytes.data());
    PakDecrypt(Key, I.Bytes.data(), size_t(I.HeaderSize));
    return I;
}

// Null for a record not stored, a width or height below 1, an unknown code, a depth outside 8, 16,
// 24 and 32, a picture over MaxDecodedPictureBytes or an inflate that yields nothing.
std::unique_ptr<TDIB> PakDecodeRecord(const TImageData& Rec, const TPakCoding& C,
                                      std::unique_ptr<TDIB>* Alpha) {
    if (!PakRecordStored(Rec)) return nullptr;
    const TPakImageInfo I = PakRecordHeader(Rec, C.Key);
    const int BitCount = C.BitCount;
    const int W = I.Width(), H = I.Height();
    if (W < 1 || H < 1) return nullptr;
    const uint8_t* Payload = Rec.Image.Tail(size_t(Rec.HeaderSize));
    const size_t PayloadSize = size_t(Rec.DataSize - Rec.HeaderSize);

    if (Rec.HeaderSize == PakNewImageHeaderSize) {
        // The newer header names its own depth through the pixel-format code; C.BitCount is used
        // only on the older path.
        const int Bits = CodeBitCount(I.Code());
        if (Bits == 0) return nullptr;
        // Rows are padded lines as TDIB::RowBytes gives them; when the alpha flag is set, an 8-bit
        // plane follows them in the same block.
        const int64_t Rows = TDIB::RowBytes(W, Bits) * H;
        const int64_t Plane = I.HasAlpha() ? TDIB::RowBytes(W, 8) * H : 0;
        if (Rows + Plane > MaxDecodedPictureBytes) return nullptr;
        // The rows and the alpha plane come straight into the picture's own buffer.
        const size_t Room = size_t(Rows + Plane);
        auto Pic = NewArchiveDIBForDecoding(W, H, Bits, Room);
        uint8_t* Out = Pic->PBits();
        size_t Have;
        if (I.Length() > 0) {
            // A positive length means the payload is zlib data, inflated straight into the picture
            // and never past Room.
            Have = ZDecompressInto(Payload, PayloadSize, Out, Room);
            if (Have == 0) return nullptr;
        } else {
            Have = std::min(PayloadSize, Room);
            std::memcpy(Out, Payload, Have);
        }
        // A payload shorter than the picture fills what it covers; the rest stays black.
        std::memset(Out + Have, 0, Room - Have);
        // The plane lives in the picture's buffer past Rows, so it is copied out before
        // TrimToPixels; a caller passing no Alpha gets the picture alone.
        if (Alpha && Plane > 0) {
            auto A = NewArchiveDIBForDecoding(W, H, 8);
            std::memcpy(A->PBits(), Out + Rows, size_t(Plane));
            *Alpha = std::move(A);
        }
        Pic->TrimToPixels();
        return Pic;
    }

    // The older header carries no depth: the archive-wide C.BitCount decides it.
    if (!IsArchiveDepth(BitCount)) return nullptr;
    const int B = BitCount / 8;
    // The codecs work on rows without padding: W = 3 at 24 bits gives RowPixels 9.
    const size_t RowPixels = size_t(W) * size_t(B);
    if (int64_t(RowPixels) * H > MaxDecodedPictureBytes) return nullptr;
    auto Pic = NewArchiveDIBForDecoding(W, H, BitCount);
    const size_t R = size_t(Pic->WidthBytes());
    // A tolerant inflate keeps what came out of a damaged stream: the rest stays black.
    const bool Tolerant = C.TolerantOlderZLib && I.Code() == 2;
    // With no row padding the packed block and the picture's buffer have the same layout.
    if (R == RowPixels) {
        // Rows without padding: the block is the picture's own buffer.
        if (Tolerant) std::memset(Pic->PBits(), 0, Pic->Size());
        DecompressData(I.Code(), Payload, Pic->PBits(), W, H, B, PayloadSize, C.TolerantOlderZLib);
        return Pic;
    }
    // The packed block holds the rows without their padding; they are spread into the
    // picture's padded rows.
    std::vector<uint8_t, TNoInitAllocator<uint8_t>> Block(RowPixels * size_t(H));
    if (Tolerant) std::memset(Block.data(), 0, Block.size());
    DecompressData(I.Code(), Payload, Block.data(), W, H, B, PayloadSize, C.TolerantOlderZLib);
    // Each packed row moves to its padded place and the padding is zeroed: with RowPixels 9 and R
    // 12 each row gets 3 zero bytes.
    for (int k = 0; k < H; ++k) {
        uint8_t* Row = Pic->PBits() + size_t(k) * R;
        std::memcpy(Row, Block.data() + size_t(k) * RowPixels, RowPixels);
        std::memset(Row + RowPixels, 0, R - RowPixels);
    }
    return Pic;
}

std::unique_ptr<TGraphic> PakRecordPicture(const TImageData& Rec, const TPakCoding& C,
                                           bool& Placeholder) {
    // Placeholder tells a record without a picture apart from one that fails to decode: the latter
    // returns null with Placeholder false.
    Placeholder = false;
    if (!PakRecordStored(Rec)) {
        Placeholder = true;
        return nullptr;
    }
    const TPakImageInfo I = PakRecordHeader(Rec, C.Key);
    // A picture without pixels (also one whose width and height are both negative) is shown
    // as the placeholder.
    if (I.Width() < 1 || I.Height() < 1) {
        Placeholder = true;
        return nullptr;
    }
    std::unique_ptr<TDIB> Alpha;
    auto Pic = PakDecodeRecord(Rec, C, &Alpha);
    // Alpha stays null when the record has no plane.
    return PictureWithAlpha(std::move(Pic), Alpha.get());
}

std::unique_ptr<TGraphic> PakRecordGet(const TImageData& Rec, const TPakCoding& C,
                                       const std::function<std::unique_ptr<TDIB>()>& Placeholder,
                                       int& px, int& py) {
    px = 0;
    py = 0;
    bool Shown = false;
    std::unique_ptr<TGraphic> Pic = PakRecordPicture(Rec, C, Shown);
    // The placeholder factory is called only for records without a picture; px and py stay 0 then.
    if (Shown) return Placeholder();
    if (PakRecordStored(Rec)) {
        // The header is deciphered again for the offsets; a picture that failed to decode still
        // sets them and returns null.
        const TPakImageInfo I = PakRecordHeader(Rec, C.Key);
        px = I.X();
        py = I.Y();
    }
    return Pic;
}

void PakFinishNewer(TImageData& Rec, uint8_t* Head, const std::vector<uint8_t>& Raw,
                    uint8_t btEncr0, const TPakKey& Key) {
    // Forwards the vector's bytes to the pointer form.
    PakFinishNewer(Rec, Head, Raw.data(), Raw.size(), btEncr0, Key);
}

void PakFinishNewer(TImageData& Rec, uint8_t* Head, const uint8_t* Raw, size_t RawSize,
                    uint8_t btEncr0, const TPakKey& Key) {
    std::optional<ZCompressed> Stream;
    const uint8_t* Payload = Raw;
    size_t Size = RawSize;
    // 0 at offset 12 marks raw rows; it is replaced only when a compressed form is kept.
    le::PutI32(Head + 12, 0);
    if (btEncr0 != 0) {
        Stream.emplace(Raw, RawSize);
        // The compressed form is used only when smaller: 1000 raw bytes packing to 1200 are stored
        // raw with length 0, which PakDecodeRecord reads back by copying.
        if (Stream->size() < RawSize) {
            Payload = Stream->data();
            Size = Stream->size();
            le::PutI32(Head + 12, int32_t(Size));
        }
    }
    // Head keeps the plain header; only this copy is enciphered into the record.
    uint8_t Enciphered[PakNewImageHeaderSize];
    std::memcpy(Enciphered, Head, PakNewImageHeaderSize);
    PakEncrypt(Key, Enciphered, PakNewImageHeaderSize);
    Rec.HeaderSize = PakNewImageHeaderSize;
    Rec.DataSize = int32_t(PakNewImageHeaderSize + Size);
    // Payload may point into Stream, which lives until the function returns.
    Rec.Image.Assign(Enciphered, PakNewImageHeaderSize, Payload, Size);
}

std::unique_ptr<TImageData> PakEncodeImage(const TDIB& Src, int X, int Y, uint8_t btEncr0,
                                           const TDIB* Alpha, const TPakCoding& C) {
    // A picture of at most EmptyMaxPixels pixels becomes a record with only its compression flag
    // set here, no header or payload.
    if (int64_t(Src.Width()) * Src.Height() <= C.EmptyMaxPixels) {
        auto Rec = std::make_unique<TImageData>();
        Rec->boCompression = btEncr0 != 0;
        return Rec;
    }
    return C.Newer ? PakEncodeNewer(Src, X, Y, btEncr0, Alpha, C.Key)
                   : PakEncodeOlder(Src, X, Y, btEncr0, C.BitCount, C.Key, C.OlderZLibLevel);
}

std::unique_ptr<TImageData> PakEncodeNewer(const TDIB& Source, int X, int Y, uint8_t btEncr0,
                                           const TDIB* Alpha, const TPakKey& Key) {
    // The readers take 16-bit pixels as 5-6-5; a picture with other masks is converted.
    std::unique_ptr<TDIB> Converted;
    if (Source.BitCount() == 16 && !Source.Is565()) Converted = ConvertToWilDepth(Source, 16);
    const TDIB& Src = Converted ? *Converted : Source;
    const int W = Src.Width(), H = Src.Height();
    // CodeBitCount maps the stored code back to a depth, 0 for a code the readers do not decode.
    const uint8_t Code = PixelFormatCode(Src.BitCount());
    // Only the depths the readers decode are stored, so whatever is stored reads back.
    if (CodeBitCount(Code) == 0) return nullptr;
    // An alpha plane must be 8 bits and the picture's size; otherwise no record is made.
    if (Alpha && (Alpha->Width() != W || Alpha->Height() != H || Alpha->BitCount() != 8))
        return nullptr;
    auto Rec = std::make_unique<TImageData>();
    Rec->boCompression = btEncr0 != 0;
    uint8_t Head[PakNewImageHeaderSize] = {};
    Head[0] = Code;
    // Byte 3 flags that an alpha plane follows the pixels.
    Head[3] = Alpha ? 1 : 0;
    le::PutI16(Head + 4, W);
    le::PutI16(Head + 6, H);
    le::PutI16(Head + 8, X);
    le::PutI16(Head + 10, Y);
    if (!Alpha) {
        PakFinishNewer(*Rec, Head, Src.PBits(), Src.Size(), btEncr0, Key);
        return Rec;
    }
    // Pixels first and the plane after them, the layout PakDecodeRecord splits at Rows.
    std::vector<uint8_t> Raw;
    Raw.reserve(Src.Size() + Alpha->Size());
    Raw.assign(Src.PBits(), Src.PBits() + Src.Size());
    Raw.insert(Raw.end(), Alpha->PBits(), Alpha->PBits() + Alpha->Size());
    PakFinishNewer(*Rec, Head, Raw, btEncr0, Key);
    return Rec;
}

std::unique_ptr<TImageData> PakEncodeOlder(const TDIB& Src, int X, int Y, uint8_t btEncr0,
                                           int BitCount, const TPakKey& Key, int ZLibLevel) {
    // Depths other than 8, 16, 24 and 32 give no record.
    if (!IsArchiveDepth(BitCount)) return nullptr;
    std::unique_ptr<TDIB> Converted;
    const TDIB* P = &Src;
    if (Src.BitCount() != BitCount) {
        Converted = ConvertToWilDepth(Src, BitCount);
        P = Converted.get();
    }
    const int W = P->Width(), H = P->Height();
    const int B = BitCount / 8;
    const size_t RowPixels = size_t(W) * size_t(B);
    const size_t N = RowPixels * size_t(H);
    // The codecs pack W x H x B bytes: the rows without their padding, bottom row first, so
    // that no pixel is lost whatever the width.
    const size_t R = size_t(P->WidthBytes());
    std::vector<uint8_t, TNoInitAllocator<uint8_t>> Block;
    const uint8_t* Plain = P->PBits();
    if (R != RowPixels) {
        Block.resize(N);
        for (int k = 0; k < H; ++k)
            std::memcpy(Block.data() + size_t(k) * RowPixels, P->PBits() + size_t(k) * R,
                        RowPixels);
        Plain = Block.data();
    }
    // Output room by code: N for 0, 2N for 1, the larger of 2N and ZCompressEstimate(N) for 2; at
    // least one byte so data() is valid for an empty block.
    size_t Room = N;
    if (btEncr0 == 1) Room = 2 * N;
    if (btEncr0 == 2) Room = std::max(2 * N, ZCompressEstimate(N));
    std::vector<uint8_t, TNoInitAllocator<uint8_t>> Packed(std::max<size_t>(Room, 1));
    const size_t Len = CompressData(btEncr0, Plain, Packed.data(), W, H, B, ZLibLevel);

    auto Rec = std::make_unique<TImageData>();
    Rec->boCompression = btEncr0 != 0;
    Rec->HeaderSize = PakOldImageHeaderSize;
    // Header plus packed bytes; the older index later stores DataSize minus HeaderSize as the
    // payload size.
    Rec->DataSize = int32_t(PakOldImageHeaderSize + Len);
    uint8_t Head[PakOldImageHeaderSize] = {};
    // The packing code goes into byte 0 of the header.
    Head[0] = btEncr0;
    le::PutI16(Head + 4, W);
    le::PutI16(Head + 6, H);
    le::PutI16(Head + 8, X);
    le::PutI16(Head + 10, Y);
    PakEncrypt(Key, Head, PakOldImageHeaderSize);
    Rec->Image.Assign(Head, PakOldImageHeaderSize, Packed.data(), Len);
    return Rec;
}

TPakLayoutPlan PakPlanLayout(const std::vector<std::unique_ptr<TImageData>>& Records, bool Newer,
                             int64_t DataStart) {
    TPakLayoutPlan Plan;
    const int64_t N = int64_t(Records.size());
    Plan.Offsets.assign(size_t(N), 0);
    // Newer archives put the index, 4 bytes per record, at DataStart and the records after it;
    // older ones put the records at DataStart and the index after them. DataStart 100 and sizes
    // 50, 0, 30 give newer offsets 112, 0, 162 with the index at 100, older offsets 100, 0, 150
    // with the index at 180.
    int64_t P = Newer ? DataStart + 4 * N : DataStart;
    for (int64_t i = 0; i < N; ++i) {
        const TImageData& Rec = *Records[size_t(i)];
        // Records without data get offset 0 and take no room; PakWriteArchive skips the same
        // records, so the plan matches what it writes.
        if (Rec.DataSize <= 0) continue;
        Plan.Offsets[size_t(i)] = int32_t(std::min<int64_t>(P, INT32_MAX));
        P += Rec.DataSize;
        // Offsets are 32-bit: data ending past INT32_MAX raises EStreamError.
        if (P > INT32_MAX) throw EStreamError(TooLargeInfo("Pak"));
    }
    Plan.IndexOffset = uint32_t(Newer ? DataStart : P);
    return Plan;
}

void PakWriteArchive(TStream& Target, const std::vector<uint8_t>& Head,
                     const std::vector<std::unique_ptr<TImageData>>& Records, bool Newer,
                     const TPakLayoutPlan& Plan, const TPakKey& IndexKey,
                     const std::vector<std::array<uint8_t, 16>>* NewHeads) {
    TWriteBuffer Out(Target);
    // Head goes out as given, ahead of index and records.
    Out.Write(Head.data(), Head.size());
    const size_t N = Records.size();
    auto WriteRecords = [&] {
        for (size_t i = 0; i < N; ++i) {
            const TImageData& Rec = *Records[i];
            if (Rec.DataSize <= 0) continue;
            // The image header and the payload apart: a record's header may be its own
            // over a payload that is a view.
            const size_t HS = std::min<size_t>(size_t(std::max(Rec.HeaderSize, 0)),
                                               std::min<size_t>(size_t(Rec.DataSize), 16));
            std::array<uint8_t, 16> Head{};
            // NewHeads from PakReencipherHeaders replaces each stored header, so a key change
            // rewrites headers while payloads are copied as they are.
            if (NewHeads)
                Head = (*NewHeads)[i];
            else
                Rec.Image.CopyTo(0, HS, Head.data());
            Out.Write(Head.data(), HS);
            Out.Write(Rec.Image.Tail(HS), size_t(Rec.DataSize) - HS);
        }
    };
    if (Newer) {
        std::vector<uint8_t> Index(N * 4);
        for (size_t i = 0; i < N; ++i)
            le::PutI32(Index.data() + i * 4, Plan.Offsets[i]);
        // The newer index is enciphered as one unit.
        PakEncrypt(IndexKey, Index.data(), Index.size());
        Out.Write(Index.data(), Index.size());
        WriteRecords();
    } else {
        WriteRecords();
        // Older index: per record its offset and payload size (DataSize minus HeaderSize), zeros
        // for records without data.
        std::vector<uint8_t> Index(N * 8 + 1, 0);
        for (size_t i = 0; i < N; ++i) {
            const TImageData& Rec = *Records[i];
            if (Rec.DataSize <= 0) continue;
            le::PutI32(Index.data() + i * 8, Plan.Offsets[i]);
            le::PutI32(Index.data() + i * 8 + 4, Rec.DataSize - Rec.HeaderSize);
        }
        // The pairs are one unit; the byte after them is not read by anyone.
        PakEncrypt(IndexKey, Index.data(), N * 8);
        Out.Write(Index.data(), Index.size());
    }
    // Everything still buffered is written before returning.
    Out.Flush();
}

std::vector<std::array<uint8_t, 16>>
PakReencipherHeaders(const std::vector<std::unique_ptr<TImageData>>& Records, const TPakKey& OldKey,
                     const TPakKey& NewKey, const std::function<void()>& OnRecord) {
    std::vector<std::array<uint8_t, 16>> NewHeads(Records.size());
    for (size_t i = 0; i < Records.size(); ++i) {
        // Called for every record, stored or not.
        if (OnRecord) OnRecord();
        const TImageData& Rec = *Records[i];
        // Entries for records not stored stay zero.
        if (!PakRecordStored(Rec)) continue;
        const size_t HS = std::min<size_t>(size_t(Rec.HeaderSize), NewHeads[i].size());
        Rec.Image.CopyTo(0, HS, NewHeads[i].data());
        // Deciphered with the old key and enciphered with the new; the records themselves are not
        // changed here.
        PakDecrypt(OldKey, NewHeads[i].data(), HS);
        PakEncrypt(NewKey, NewHeads[i].data(), HS);
    }
    return NewHeads;
}

// Optional; called with each record's index at the start of PakAdoptRewrite's loop. A
// default-constructed function is empty and skipped.
std::function<void(size_t)> g_PakAdoptHook;

// Brings the in-memory records in line with a written archive: new headers and planned offsets. It
// must get the same NewHeads and Plan that PakWriteArchive used.
void PakAdoptRewrite(std::vector<std::unique_ptr<TImageData>>& Records,
                     const std::vector<std::array<uint8_t, 16>>& NewHeads,
                     const TPakLayoutPlan& Plan) {
    for (size_t i = 0; i < Records.size(); ++i) {
        if (g_PakAdoptHook) g_PakAdoptHook(i);
        TImageData& Rec = *Records[i];
        if (Rec.DataSize <= 0) continue;
        // Only the header changes: a record viewing the file's bytes keeps its payload view.
        if (PakRecordStored(Rec))
            Rec.Image.ReplaceHead(NewHeads[i].data(),
                                  std::min<size_t>(size_t(Rec.HeaderSize), NewHeads[i].size()));
        // Records without data keep their OffSet.
        Rec.OffSet = Plan.Offsets[i];
    }
}
