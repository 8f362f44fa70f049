// BMP files for TDIB: Windows BITMAPFILEHEADER + BITMAPINFOHEADER (or its V4/V5 and
// OS/2 core forms), uncompressed or run-length encoded (RLE8, RLE4). Every header field is
// checked against the file before the pixels are allocated.
#include "DIB.h"
#include "LittleEndian.h"
#include "SafeSave.h"
#include "Streams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// JPEG and PNG are recognised only to name them in error messages.
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5;
constexpr int FileHeaderSize = 14;
constexpr int InfoHeaderSize = 40;
constexpr int CoreHeaderSize = 12;
constexpr int MaxInfoHeaderSize = 124; // BITMAPV5HEADER

// Random access to the bytes of a BMP file; reads are always inside Size().
class TBmpSource {
public:
    // LoadBmp checks every offset against Size() before reading, so a source need not bounds-check
    // its reads itself.
    virtual ~TBmpSource() = default;
    virtual int64_t Size() const = 0;
    virtual void Read(int64_t Offset, void* Buffer, size_t Count) const = 0;
};

class TMemorySource : public TBmpSource {
public:
    // Holds only the pointer: the data must outlive the source.
    TMemorySource(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
    int64_t Size() const override { return int64_t(FSize); }
    void Read(int64_t Offset, void* Buffer, size_t Count) const override {
        if (Count) std::memcpy(Buffer, FData + Offset, Count);
    }

private:
    const uint8_t* FData;
    size_t FSize;
};

class TFileSource : public TBmpSource {
public:
    // Keeps a reference to the stream and reads its size once; the stream must outlive the source.
    explicit TFileSource(const TFileStream& File) : FFile(File), FSize(File.Size()) {}
    int64_t Size() const override { return FSize; }
    void Read(int64_t Offset, void* Buffer, size_t Count) const override {
        // This error already names the file, so LoadFromFile leaves its text alone.
        if (FFile.ReadAt(Offset, Buffer, Count) != Count)
            throw EDIBError(MakeErrorInfo(TErrorKind::PictureDamaged,
                                          "BMP file is truncated: " + FFile.FileName(),
                                          FFile.FileName()));
    }

private:
    const TFileStream& FFile;
    int64_t FSize;
};

// A BMP that cannot be read: damaged, or of a kind not supported.
[[noreturn]] void Fail(const std::string& Message) {
    // The error carries no path; TDIB::LoadFromFile adds one when reading a file.
    throw EDIBError(MakeErrorInfo(TErrorKind::PictureDamaged, Message));
}

// Decodes RLE8 (BitCount 8) or RLE4 (BitCount 4) data into the bottom-up rows of D, which
// start zeroed: pixels that end-of-line, end-of-picture and delta codes skip stay index 0.
// A run or a move past the picture's edge, or data that end before the end-of-picture code
// while rows remain, is an error.
void DecodeRle(const uint8_t* Data, size_t Size, TDIB& D) {
    const bool Four = D.BitCount() == 4;
    const int W = D.Width(), H = D.Height();
    const size_t Row = size_t(D.WidthBytes());
    uint8_t* Bits = D.PBits();
    // Y counts from the bottom, as stored, and X from the left. Put checks both before every
    // pixel.
    int X = 0, Y = 0; // Y counts rows from the bottom, as the rows are stored
    size_t P = 0;
    auto Put = [&](uint8_t Index) {
        if (Y >= H || X >= W) Fail("BMP run-length data run past the picture's edge");
        uint8_t* R = Bits + size_t(Y) * Row;
        if (Four) {
            uint8_t& B = R[X >> 1];
            // An odd X takes the low nibble and an even X the high one; the other nibble of the
            // byte is kept.
            B = (X & 1) ? uint8_t((B & 0xF0) | (Index & 0x0F)) : uint8_t((B & 0x0F) | (Index << 4));
        } else {
            R[X] = Index;
        }
        ++X;
    };
    auto Need = [&](size_t N) {
        // P never exceeds Size, so Size - P cannot wrap.
        if (Size - P < N) Fail("BMP run-length data is truncated");
    };
    for (;;) {
        if (Size - P < 2) {
            // Data that stop right after the last row's end-of-line code are accepted; stopping
            // earlier is an error.
            if (Y >= H) return; // every row ended; the end-of-picture code is missing
            Fail("BMP run-length data is truncated");
        }
        const uint8_t Count = Data[P], Value = Data[P + 1];
        P += 2;
        if (Count > 0) {
            // In RLE4 the run alternates the high and low nibbles: Count 5 with Value 0x12 gives
            // 1,2,1,2,1.
            for (int I = 0; I < Count; ++I)
                Put(Four ? uint8_t((I & 1) ? Value & 0x0F : Value >> 4) : Value);
            continue;
        }
        switch (Value) {
        case 0: // end of line
            X = 0;
            ++Y;
            break;
        case 1: // end of picture
            return;
        case 2: { // delta: right and up
            Need(2);
            const int DX = Data[P], DY = Data[P + 1];
            P += 2;
            X += DX;
            Y += DY;
            // X may stop at W and Y at H only when X is 0: a position with nothing left to draw,
            // which the next Put or the end of the data then judges.
            if (X > W || Y > H || (Y == H && X > 0))
                Fail("BMP run-length delta moves past the picture's edge");
            break;
        }
        default: { // absolute run of Value pixels, padded to a 16-bit boundary
            // RLE4 packs two pixels a byte, and the run is padded to an even byte count. Value 5
            // reads 3 bytes and skips 4; RLE8 Value 3 reads 3 and skips 4.
            const size_t Bytes = Four ? (size_t(Value) + 1) / 2 : Value;
            Need(Bytes);
            for (int I = 0; I < Value; ++I)
                Put(Four ? uint8_t((I & 1) ? Data[P + I / 2] & 0x0F : Data[P + I / 2] >> 4)
                         : Data[P + I]);
            P += Bytes + (Bytes & 1);
            // The pad byte may be missing at the very end of the data; clamping keeps Size - P
            // from wrapping.
            if (P > Size) P = Size;
            break;
        }
        }
    }
}

const char* CompressionName(uint32_t Compression) {
    switch (Compression) {
    case BI_RLE8:
        return "RLE8";
    case BI_RLE4:
        return "RLE4";
    case BI_JPEG:
        return "JPEG";
    case BI_PNG:
        return "PNG";
    default:
        // A null result makes LoadBmp fall back to the numeric message.
        return nullptr;
    }
}

// Validates the headers in a fixed order: signature, header size, dimensions, depth, compression,
// masks, colour table and data extent. Only then does it allocate the TDIB, read the pixels and
// move the result into Target, so a failure leaves Target unchanged.
void LoadBmp(const TBmpSource& Source, TDIB& Target) {
    const int64_t FileSize = Source.Size();
    if (FileSize < FileHeaderSize + CoreHeaderSize) Fail("Not a BMP file: the file is too short");
    uint8_t H[FileHeaderSize + MaxInfoHeaderSize] = {};
    Source.Read(0, H, size_t(std::min<int64_t>(FileSize, sizeof H)));
    if (H[0] != 'B' || H[1] != 'M') Fail("Not a BMP file: no \"BM\" signature");

    // Kept as int64 so the offset arithmetic below cannot overflow.
    const int64_t OffBits = le::GetU32(H + 10);
    const uint32_t InfoSize = le::GetU32(H + 14);
    // The 12-byte OS/2 header has unsigned 16-bit sides and no compression or colours-used fields.
    const bool Core = InfoSize == CoreHeaderSize;
    if (!Core && InfoSize != 40 && InfoSize != 52 && InfoSize != 56 && InfoSize != 108 &&
        InfoSize != 124)
        Fail("Unsupported BMP header size " + std::to_string(InfoSize));
    if (FileSize < FileHeaderSize + int64_t(InfoSize)) Fail("BMP file is truncated in its header");

    int64_t Width, Height;
    int BitCount;
    uint32_t Compression = BI_RGB, ClrUsed = 0;
    if (Core) {
        Width = le::GetU16(H + 18);
        Height = le::GetU16(H + 20);
        BitCount = le::GetU16(H + 24);
    } else {
        Width = le::GetI32(H + 18);
        Height = le::GetI32(H + 22);
        BitCount = le::GetU16(H + 28);
        Compression = le::GetU32(H + 30);
        ClrUsed = le::GetU32(H + 46);
    }
    const bool TopDown = Height < 0;
    // Height is 64-bit, so negating the lowest 32-bit value cannot overflow.
    if (TopDown) Height = -Height;
    if (Width < 1 || Height < 1 || Width > MaxPictureSide || Height > MaxPictureSide)
        Fail("BMP picture size out of range: " + std::to_string(Width) + "x" +
             std::to_string(Height));
    const bool BitCountOk =
        Core ? (BitCount == 1 || BitCount == 4 || BitCount == 8 || BitCount == 24)
             : (BitCount == 1 || BitCount == 4 || BitCount == 8 || BitCount == 16 ||
                BitCount == 24 || BitCount == 32);
    if (!BitCountOk) Fail("Unsupported BMP bits per pixel: " + std::to_string(BitCount));

    // An OS/2 core header is never run-length encoded; its Compression stays BI_RGB.
    const bool Rle = !Core && (Compression == BI_RLE8 || Compression == BI_RLE4);
    if (Rle) {
        if (BitCount != (Compression == BI_RLE8 ? 8 : 4))
            Fail(std::string(CompressionName(Compression)) + " BMP files need " +
                 (Compression == BI_RLE8 ? "8" : "4") + " bits per pixel, not " +
                 std::to_string(BitCount));
        if (TopDown) Fail("Run-length encoded BMP files cannot be stored top-down");
    } else if (Compression != BI_RGB && Compression != BI_BITFIELDS) {
        if (const char* Name = CompressionName(Compression))
            Fail(std::string(Name) + "-compressed BMP files are not supported");
        Fail("Unsupported BMP compression " + std::to_string(Compression));
    }
    if (Compression == BI_BITFIELDS && BitCount != 16 && BitCount != 32)
        Fail("BMP channel masks need 16 or 32 bits per pixel, not " + std::to_string(BitCount));

    // Channel masks: in the V2..V5 headers themselves, after the 40-byte header otherwise.
    int64_t HeaderEnd = FileHeaderSize + int64_t(InfoSize);
    uint32_t RMask = 0x7C00, GMask = 0x03E0, BMask = 0x001F; // 16 bits BI_RGB is 5-5-5
    if (Compression == BI_BITFIELDS) {
        uint8_t M[12];
        // After a 40-byte header the masks follow it, and HeaderEnd moves past them. Larger
        // headers hold them at offset 40 of the header itself, which H already contains.
        if (InfoSize == InfoHeaderSize) {
            if (FileSize < HeaderEnd + 12) Fail("BMP file is truncated in its channel masks");
            Source.Read(HeaderEnd, M, 12);
            HeaderEnd += 12;
        } else {
            std::memcpy(M, H + FileHeaderSize + 40, 12);
        }
        RMask = le::GetU32(M);
        GMask = le::GetU32(M + 4);
        BMask = le::GetU32(M + 8);
        // Only the 5-5-5 and 5-6-5 word layouts and the 8-8-8 layout of 32 bits are accepted.
        const bool Ok = BitCount == 16 ? ((RMask == 0x7C00 && GMask == 0x03E0 && BMask == 0x001F) ||
                                          (RMask == 0xF800 && GMask == 0x07E0 && BMask == 0x001F))
                                       : (RMask == 0xFF0000 && GMask == 0xFF00 && BMask == 0xFF);
        if (!Ok) {
            char Text[80];
            std::snprintf(Text, sizeof Text, "Unsupported BMP channel masks %X/%X/%X", RMask, GMask,
                          BMask);
            Fail(Text);
        }
    }

    // Colour table: biClrUsed entries (2^bits when 0); short tables leave the rest black.
    int ColorCount = 0;
    const int EntrySize = Core ? 3 : 4;
    if (BitCount <= 8) {
        const int MaxColors = 1 << BitCount;
        // Example: 8 bits with ClrUsed 0 or 300 gives 256 entries. An OS/2 file with 48 bytes
        // before its pixels gives 16.
        int64_t Count = (ClrUsed == 0 || ClrUsed > uint32_t(MaxColors)) ? MaxColors : ClrUsed;
        // OS/2 files may hold fewer entries than 2^bits; the pixel offset tells.
        if (Core && OffBits > HeaderEnd)
            Count = std::min<int64_t>(Count, (OffBits - HeaderEnd) / 3);
        // This happens when an OS/2 file leaves fewer than 3 bytes between its headers and its
        // pixels.
        if (Count < 1) Fail("BMP colour table is empty");
        if (HeaderEnd + Count * EntrySize > FileSize)
            Fail("BMP colour table runs past the end of the file");
        ColorCount = int(Count);
    }
    // The offset must lie at or past the headers and masks; the colour table is not counted here.
    if (OffBits < HeaderEnd)
        Fail("BMP pixel data offset " + std::to_string(OffBits) + " lies inside the headers");
    int64_t DataSize = TDIB::RowBytes(Width, BitCount) * Height;
    if (Rle) {
        // The encoded data: biSizeImage bytes when the header gives a size, else the rest
        // of the file.
        const uint32_t SizeImage = le::GetU32(H + 34);
        if (OffBits >= FileSize) Fail("BMP file is truncated: it holds no pixel data");
        // Example: SizeImage 0 in a 5000-byte file with OffBits 1078 gives 3922 encoded bytes.
        DataSize = SizeImage ? int64_t(SizeImage) : FileSize - OffBits;
    }
    if (OffBits > FileSize || DataSize > FileSize - OffBits)
        Fail("BMP file is truncated: its pixel data run past the end of the file");

    // Allocated only after every check, so a damaged header never triggers a large allocation.
    TDIB D(int(Width), int(Height), BitCount);
    if (ColorCount) {
        uint8_t Table[256 * 4];
        // The buffer fits the largest table, 256 entries of 4 bytes.
        Source.Read(HeaderEnd, Table, size_t(ColorCount * EntrySize));
        for (int I = 0; I < ColorCount; ++I) {
            const uint8_t* E = Table + I * EntrySize;
            // The file's blue, green, red order matches TRGBQuad; OS/2 entries have no fourth
            // byte.
            D.ColorTable()[I] = {E[0], E[1], E[2], uint8_t(Core ? 0 : E[3])};
        }
        D.SetColorCount(ColorCount);
    }
    // 32-bit masks can only be the fixed 8-8-8 layout, so only 16-bit pictures store them.
    if (BitCount == 16) D.SetBitMasks(RMask, GMask, BMask);
    if (Rle) {
        std::vector<uint8_t> Encoded = NewBuffer(DataSize, "the run-length data of a BMP picture");
        Source.Read(OffBits, Encoded.data(), Encoded.size());
        // Zeroed first so that pixels skipped by end-of-line, end-of-picture or delta codes read
        // as index 0.
        std::memset(D.PBits(), 0, D.Size());
        DecodeRle(Encoded.data(), Encoded.size(), D);
        Target = std::move(D);
        return;
    }
    // Uncompressed rows are read in their stored, bottom-up order.
    Source.Read(OffBits, D.PBits(), D.Size());
    if (TopDown) {
        // Memory keeps the bottom row first.
        const size_t Row = size_t(D.WidthBytes());
        // Swaps rows pairwise from both ends to turn a top-down file into bottom-up memory.
        for (int Y = 0, Z = D.Height() - 1; Y < Z; ++Y, --Z)
            std::swap_ranges(D.PBits() + size_t(Y) * Row, D.PBits() + size_t(Y + 1) * Row,
                             D.PBits() + size_t(Z) * Row);
    }
    Target = std::move(D);
}

} // namespace

// Estimates, from header bytes alone, how far a BMP extends and how many bytes its rows take. It
// returns false for anything LoadBmp's header checks would refuse at once, and for pixel offsets
// beyond 1 MiB.
bool BmpExtentOf(const uint8_t* Head, size_t Size, TBmpExtent& Extent) {
    if (Size < size_t(FileHeaderSize + CoreHeaderSize) || Head[0] != 'B' || Head[1] != 'M')
        return false;
    uint8_t H[FileHeaderSize + MaxInfoHeaderSize] = {};
    std::memcpy(H, Head, std::min(Size, sizeof H));
    const int64_t OffBits = le::GetU32(H + 10);
    const uint32_t InfoSize = le::GetU32(H + 14);
    const bool Core = InfoSize == CoreHeaderSize;
    if (!Core && InfoSize != 40 && InfoSize != 52 && InfoSize != 56 && InfoSize != 108 &&
        InfoSize != 124)
        return false;
    if (Size < size_t(FileHeaderSize) + InfoSize) return false;
    const int64_t Width = Core ? le::GetU16(H + 18) : le::GetI32(H + 18);
    int64_t Height = Core ? le::GetU16(H + 20) : le::GetI32(H + 22);
    const int BitCount = le::GetU16(H + (Core ? 24 : 28));
    const uint32_t Compression = Core ? BI_RGB : le::GetU32(H + 30);
    if (Height < 0) Height = -Height;
    if (Width < 1 || Height < 1 || Width > MaxPictureSide || Height > MaxPictureSide) return false;
    if (BitCount != 1 && BitCount != 4 && BitCount != 8 && BitCount != 16 && BitCount != 24 &&
        BitCount != 32)
        return false;
    if (OffBits > (int64_t(1) << 20)) return false;
    const int64_t Rows = TDIB::RowBytes(int(Width), BitCount) * Height;
    int64_t Data = Rows;
    if (Compression == BI_RLE8 || Compression == BI_RLE4) {
        const uint32_t SizeImage = le::GetU32(H + 34);
        // Without a size, run-length data are bounded by a 2-byte run per pixel plus an
        // end-of-line per row and an end-of-picture code. For 10 x 4: 80 + 8 + 2 = 90.
        Data = SizeImage ? int64_t(SizeImage) : 2 * Width * Height + 2 * Height + 2;
    }
    Extent.FileBytes = OffBits + Data;
    Extent.RowBytes = Rows;
    return true;
}

void TDIB::LoadFromFile(const std::string& FileName) {
    TFileStream File(FileName, TFileMode::OpenRead);
    try {
        // Stream errors from opening or reading are not EDIBError and pass through unchanged.
        LoadBmp(TFileSource(File), *this);
    } catch (const EDIBError& E) {
        // The reason names the file it was read from.
        TErrorInfo I = E.Info();
        // A TFileSource error already has its path, so the file name is not added twice.
        if (I.Path.empty()) {
            I.Path = FileName;
            I.What = "\"" + FileName + "\": " + I.What;
        }
        throw EDIBError(std::move(I));
    }
}

void TDIB::LoadFromMemory(const uint8_t* Data, size_t Size) {
    LoadBmp(TMemorySource(Data, Size), *this);
}

std::vector<uint8_t> TDIB::SaveToMemory() const {
    if (FWidth < 1 || FHeight < 1)
        throw EDIBError(
            MakeErrorInfo(TErrorKind::PictureEmpty, "An empty picture cannot be saved as BMP"));
    const bool Fields = FBitCount == 16;
    // A paletted picture always writes at least one entry and at most 2^bits. A colour count of 0
    // writes one.
    const int Colors = FBitCount <= 8 ? std::clamp(FColorCount, 1, 1 << FBitCount) : 0;
    const uint32_t HeaderEnd = FileHeaderSize + InfoHeaderSize + (Fields ? 12 : 0);
    // Example: 8 bits with 256 colours puts the pixels at 14 + 40 + 1024 = 1078. With 16-bit masks
    // the headers end at 66.
    const uint32_t OffBits = HeaderEnd + uint32_t(Colors) * 4;
    const uint64_t Total = uint64_t(OffBits) + FBits.size(); // below 4 GiB for 32767 x 32767

    std::vector<uint8_t> Out(Total);
    uint8_t* P = Out.data();
    P[0] = 'B';
    P[1] = 'M';
    le::PutU32(P + 2, uint32_t(Total));
    le::PutU32(P + 10, OffBits);
    uint8_t* I = P + FileHeaderSize;
    le::PutU32(I, InfoHeaderSize);
    le::PutI32(I + 4, FWidth);
    // A positive height marks the rows as bottom-up, matching FBits.
    le::PutI32(I + 8, FHeight); // bottom-up
    le::PutU16(I + 12, 1);
    le::PutU16(I + 14, uint16_t(FBitCount));
    le::PutU32(I + 16, Fields ? BI_BITFIELDS : BI_RGB);
    // Offset 20 is the pixel data size and offset 32 the number of colours used.
    le::PutU32(I + 20, uint32_t(FBits.size()));
    le::PutU32(I + 32, uint32_t(Colors));
    if (Fields) {
        le::PutU32(I + 40, FRMask);
        le::PutU32(I + 44, FGMask);
        le::PutU32(I + 48, FBMask);
    }
    for (int C = 0; C < Colors; ++C) {
        uint8_t* E = P + HeaderEnd + C * 4;
        const TRGBQuad& Q = FColorTable[C];
        E[0] = Q.rgbBlue;
        E[1] = Q.rgbGreen;
        E[2] = Q.rgbRed;
        E[3] = Q.rgbReserved;
    }
    // The guard avoids memcpy from the data of an empty vector.
    if (!FBits.empty()) std::memcpy(P + OffBits, FBits.data(), FBits.size());
    return Out;
}

void TDIB::SaveToFile(const std::string& FileName) const {
    // The file is written through SaveFileSafely; an empty picture throws before it is touched.
    SaveFileSafely(FileName, SaveToMemory());
}
