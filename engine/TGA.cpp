#include "TGA.h"

#include "LittleEndian.h"
#include "SafeSave.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {
constexpr size_t HeaderSize = 18;
constexpr uint8_t TypeTrueColor = 2;
constexpr uint8_t TypeRLETrueColor = 10;
constexpr uint8_t DescRightToLeft = 0x10;
constexpr uint8_t DescTopDown = 0x20;

void ReversePixelsInRows(TBitmap& Bitmap) {
    Bitmap.SetPixelFormat(pf32bit);
    for (int Y = 0; Y < Bitmap.Height(); ++Y) {
        uint8_t* Row = Bitmap.ScanLine(Y);
        for (int L = 0, R = Bitmap.Width() - 1; L < R; ++L, --R)
            std::swap_ranges(Row + 4 * L, Row + 4 * L + 4, Row + 4 * R);
    }
}

void ReverseRows(TBitmap& Bitmap) {
    Bitmap.SetPixelFormat(pf32bit);
    const size_t RowBytes = size_t(Bitmap.Width()) * 4;
    std::vector<uint8_t> Tmp(RowBytes);
    for (int Top = 0, Bottom = Bitmap.Height() - 1; Top < Bottom; ++Top, --Bottom) {
        std::memcpy(Tmp.data(), Bitmap.ScanLine(Top), RowBytes);
        std::memcpy(Bitmap.ScanLine(Top), Bitmap.ScanLine(Bottom), RowBytes);
        std::memcpy(Bitmap.ScanLine(Bottom), Tmp.data(), RowBytes);
    }
}

// Decodes run-length packets from Src into Dst (Pixels pixels of B bytes). A packet that
// would run past the end of Dst is cut there. Returns the source bytes used, or 0 when Src
// ends before Dst is full.
size_t UnpackRLE(const uint8_t* Src, size_t SrcSize, uint8_t* Dst, size_t Pixels, size_t B) {
    size_t S = 0, P = 0;
    while (P < Pixels) {
        if (S >= SrcSize) return 0;
        const uint8_t Head = Src[S++];
        const size_t N = std::min<size_t>((Head & 0x7F) + 1, Pixels - P);
        if (Head & 0x80) {
            if (SrcSize - S < B) return 0;
            for (size_t i = 0; i < N; ++i)
                std::memcpy(Dst + (P + i) * B, Src + S, B);
            S += B;
        } else {
            if (SrcSize - S < N * B) return 0;
            std::memcpy(Dst + P * B, Src + S, N * B);
            S += N * B;
        }
        P += N;
    }
    return S;
}

bool SamePixel(const uint8_t* Buf, size_t I, size_t J, size_t B) {
    return std::memcmp(Buf + I * B, Buf + J * B, B) == 0;
}

// Writes Buf (Pixels pixels of B bytes) as run-length packets; packets run across rows.
void PackRLE(TWriteBuffer& Out, const uint8_t* Buf, size_t Pixels, size_t B) {
    auto RunOfThreeAt = [&](size_t I) {
        return Pixels - I >= 3 && SamePixel(Buf, I, I + 1, B) && SamePixel(Buf, I, I + 2, B);
    };
    size_t P = 0;
    while (P < Pixels) {
        const size_t Left = Pixels - P;
        size_t N;
        bool Repeat = false;
        if (Left < 3) {
            N = Left;
        } else if (RunOfThreeAt(P)) {
            Repeat = true;
            N = 3;
            while (N < 128 && N < Left && SamePixel(Buf, P, P + N, B))
                ++N;
        } else {
            N = 2;
            while (N < 128 && N < Left - 1 && !RunOfThreeAt(P + N))
                ++N;
        }
        const uint8_t Head = uint8_t((N - 1) | (Repeat ? 0x80 : 0));
        Out.Write(&Head, 1);
        Out.Write(Buf + P * B, (Repeat ? 1 : N) * B);
        P += N;
    }
}
} // namespace

bool LoadTGAFromStream(TStream& Stream, TBitmap& Bitmap) {
    try {
        uint8_t H[HeaderSize];
        if (Stream.Read(H, HeaderSize) != HeaderSize) return false;
        const uint8_t IdLength = H[0], ColorMapType = H[1], ImageType = H[2];
        const int Width = le::GetU16(H + 12), Height = le::GetU16(H + 14);
        const uint8_t Depth = H[16], Descriptor = H[17];
        if ((ImageType != TypeTrueColor && ImageType != TypeRLETrueColor) || ColorMapType != 0 ||
            (Depth != 24 && Depth != 32))
            return false;
        // A picture has 1 to 32767 pixels a side; larger headers are refused before
        // anything is allocated.
        if (Width < 1 || Height < 1 || Width > MaxPictureSide || Height > MaxPictureSide)
            return false;

        const int64_t DataStart = Stream.Position() + IdLength;
        const int64_t Available = Stream.Size() - DataStart;
        const size_t B = Depth / 8;
        const size_t Pixels = size_t(Width) * size_t(Height);
        const size_t Bytes = Pixels * B;
        // The fewest bytes the pixels can take: all of them for type 2, one repeat packet
        // per 128 pixels for type 10. A shorter file cannot hold the picture.
        const size_t MinBytes = ImageType == TypeTrueColor ? Bytes : (Pixels + 127) / 128 * (1 + B);
        if (Available < 0 || uint64_t(Available) < MinBytes) return false;
        // A picture larger than one picture may take is refused before anything is allocated.
        if (TDIB::RowBytes(Width, Depth) * Height > MaxPictureBytes) return false;
        Stream.SetPosition(DataStart);

        std::vector<uint8_t> Buffer(Bytes);
        if (ImageType == TypeTrueColor) {
            if (Stream.Read(Buffer.data(), Bytes) != Bytes) return false;
        } else {
            // Read no more than the packets could ever take, then decode in memory.
            const size_t Take = size_t(std::min<uint64_t>(uint64_t(Available), Pixels * (1 + B)));
            std::vector<uint8_t> Packed(Take);
            if (Stream.Read(Packed.data(), Take) != Take) return false;
            const size_t Used = UnpackRLE(Packed.data(), Take, Buffer.data(), Pixels, B);
            if (Used == 0) return false;
            Stream.SetPosition(DataStart + int64_t(Used));
        }

        TBitmap New(Width, Height, Depth == 32 ? pf32bit : pf24bit);
        const size_t RowBytes = size_t(Width) * B;
        for (int Y = 0; Y < Height; ++Y)
            std::memcpy(New.ScanLine(Y), Buffer.data() + size_t(Y) * RowBytes, RowBytes);
        Buffer = std::vector<uint8_t>();
        if (Descriptor & DescRightToLeft) ReversePixelsInRows(New);
        if (!(Descriptor & DescTopDown)) ReverseRows(New);
        Bitmap = std::move(New);
        return true;
    } catch (const EStreamError&) {
        return false;
    } catch (const EDIBError&) {
        return false;
    } catch (const std::bad_alloc&) {
        // Memory cannot hold the picture (a 32-bit build): it cannot be loaded.
        return false;
    }
}

bool LoadTGAFile(const std::string& FileName, TBitmap& Bitmap) {
    std::unique_ptr<TFileStream> F;
    try {
        F = std::make_unique<TFileStream>(FileName, TFileMode::OpenRead);
    } catch (const EStreamError&) {
        return false;
    }
    return LoadTGAFromStream(*F, Bitmap);
}

bool SaveTGAToStream(TStream& Stream, const TBitmap& Bitmap, uint8_t Flags, TFourthBytes Use) {
    const TPixelFormat Format = Bitmap.PixelFormat();
    if (Format != pf24bit && Format != pf32bit) return false;
    // A 32-bit picture without alpha is written as 24 bits: opaque in every reader, and read
    // back (bottom row first) as the 32-bit picture with fourth bytes 0 it was.
    const uint8_t Depth = WritesAlpha(Bitmap, Use) ? 32 : 24;
    const size_t B = Depth / 8;
    const size_t SrcB = Format == pf32bit ? 4 : 3;
    const int W = Bitmap.Width(), H = Bitmap.Height();
    const size_t RowBytes = size_t(W) * B;

    std::vector<uint8_t> Buffer(RowBytes * size_t(H));
    for (int i = 0; i < H; ++i) {
        const int Y = (Flags & TGA_TOPDOWN) ? i : H - 1 - i;
        const uint8_t* Src = Bitmap.ScanLine(Y);
        uint8_t* Dst = Buffer.data() + size_t(i) * RowBytes;
        if (Flags & TGA_RIGHTTOLEFT) {
            for (int X = 0; X < W; ++X)
                std::memcpy(Dst + size_t(W - 1 - X) * B, Src + size_t(X) * SrcB, B);
        } else if (SrcB == B) {
            std::memcpy(Dst, Src, RowBytes);
        } else {
            for (int X = 0; X < W; ++X)
                std::memcpy(Dst + size_t(X) * B, Src + size_t(X) * SrcB, B);
        }
    }

    uint8_t Header[HeaderSize] = {};
    Header[2] = (Flags & TGA_RLE) ? TypeRLETrueColor : TypeTrueColor;
    le::PutU16(Header + 12, uint16_t(W));
    le::PutU16(Header + 14, uint16_t(H));
    Header[16] = Depth;
    Header[17] = uint8_t(((Flags & TGA_TOPDOWN) ? DescTopDown : 0) |
                         ((Flags & TGA_RIGHTTOLEFT) ? DescRightToLeft : 0));
    try {
        TWriteBuffer Out(Stream);
        Out.Write(Header, HeaderSize);
        if (Flags & TGA_RLE)
            PackRLE(Out, Buffer.data(), size_t(W) * size_t(H), B);
        else
            Out.Write(Buffer.data(), Buffer.size());
        Out.Flush();
        return true;
    } catch (const EStreamError&) {
        return false;
    }
}

bool SaveTGAFile(const std::string& FileName, const TBitmap& Bitmap, uint8_t Flags) {
    try {
        TSafeFile File(FileName);
        if (!SaveTGAToStream(File.Stream(), Bitmap, Flags)) return false;
        File.Commit();
        return true;
    } catch (const EStreamError&) {
        return false;
    }
}
