#pragma once
// TDIB: a device-independent bitmap kept exactly as Windows keeps one in memory: rows
// bottom-up, each padded to a multiple of 4 bytes; 1, 4, 8, 16, 24 or 32 bits per pixel;
// a 256-entry colour table for paletted depths and channel masks for 16 bits.
#include "EngineError.h"
#include "Graphic.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct TRGBQuad {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
    bool operator==(const TRGBQuad&) const = default;
};
using TColorTable = std::array<TRGBQuad, 256>;

class EDIBError : public EEngineError {
public:
    using EEngineError::EEngineError;
};

// An allocator whose resize leaves new bytes as they are instead of zeroing them, for buffers
// that are written whole right after they are sized.
template <class T> struct TNoInitAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = TNoInitAllocator<U>; };
    using std::allocator<T>::allocator;
    template <class U> void construct(U* P) noexcept { ::new (static_cast<void*>(P)) U; }
    template <class U, class... A> void construct(U* P, A&&... Args) {
        ::new (static_cast<void*>(P)) U(std::forward<A>(Args)...);
    }
};

// Largest width or height a picture may have.
constexpr int MaxPictureSide = 32767;
// Largest pixel buffer one picture may take: what a 32-bit build can hold in one block. The
// 64-bit build keeps the same limit, so both programs take and refuse the same pictures.
constexpr int64_t MaxPictureBytes = INT32_MAX;

class TDIB : public TGraphic {
public:
    TDIB() = default;
    TDIB(int AWidth, int AHeight, int ABitCount) { SetSize(AWidth, AHeight, ABitCount); }

    // Allocates zeroed pixels. Width and height 0..32767 (0 gives an empty picture);
    // bit counts 1, 4, 8, 16, 24, 32; anything else raises EDIBError, and so do pixels of
    // more than MaxPictureBytes or that memory cannot hold (the picture is then unchanged).
    // 16 bits gets 5-6-5 masks; the colour table is kept.
    void SetSize(int AWidth, int AHeight, int ABitCount);
    // As SetSize, but the pixels are not initialised: for a decoder that writes them all.
    // Room, when larger than the pixel bytes, makes PBits() writable for Room bytes (Size()
    // is Room then) until TrimToPixels drops what lies past the pixels.
    void SetSizeUninitialized(int AWidth, int AHeight, int ABitCount, size_t Room = 0);
    void TrimToPixels() { FBits.resize(size_t(FWidthBytes) * size_t(FHeight)); }

    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    int BitCount() const { return FBitCount; }
    // Bytes per padded row.
    int WidthBytes() const { return FWidthBytes; }
    static int64_t RowBytes(int64_t Width, int BitCount) {
        return ((Width * BitCount + 31) / 32) * 4;
    }
    // All pixel bytes, bottom row first; Size() bytes.
    uint8_t* PBits() { return FBits.data(); }
    const uint8_t* PBits() const { return FBits.data(); }
    size_t Size() const { return FBits.size(); }
    // Row Y counted from the top of the picture.
    uint8_t* ScanLine(int Y) {
        return FBits.data() + size_t(FHeight - 1 - Y) * size_t(FWidthBytes);
    }
    const uint8_t* ScanLine(int Y) const {
        return FBits.data() + size_t(FHeight - 1 - Y) * size_t(FWidthBytes);
    }

    TColorTable& ColorTable() { return FColorTable; }
    const TColorTable& ColorTable() const { return FColorTable; }
    // Number of colour-table entries that are meaningful (from a file: biClrUsed or 2^bits).
    int ColorCount() const { return FColorCount; }
    void SetColorCount(int Count) { FColorCount = Count; }

    // Channel masks of 16-bit pictures (5-6-5 by default, 5-5-5 from some files).
    uint32_t RBitMask() const { return FRMask; }
    uint32_t GBitMask() const { return FGMask; }
    uint32_t BBitMask() const { return FBMask; }
    void SetBitMasks(uint32_t R, uint32_t G, uint32_t B) {
        FRMask = R;
        FGMask = G;
        FBMask = B;
    }
    bool Is555() const { return FRMask == 0x7C00 && FGMask == 0x03E0 && FBMask == 0x001F; }
    bool Is565() const { return FRMask == 0xF800 && FGMask == 0x07E0 && FBMask == 0x001F; }

    // Colour of pixel (X, Y) (Y from the top) as 0x00RRGGBB, through the palette or masks.
    uint32_t PixelRGB(int X, int Y) const;

    std::unique_ptr<TDIB> Clone() const { return std::make_unique<TDIB>(*this); }

    // BMP files. Load raises EDIBError on a damaged or unsupported file; the headers
    // are checked before anything is allocated. Save raises EStreamError on write errors.
    void LoadFromFile(const std::string& FileName);
    void LoadFromMemory(const uint8_t* Data, size_t Size);
    void SaveToFile(const std::string& FileName) const;
    std::vector<uint8_t> SaveToMemory() const;

private:
    int FWidth = 0;
    int FHeight = 0;
    int FBitCount = 8;
    int FWidthBytes = 0;
    int FColorCount = 256;
    uint32_t FRMask = 0xF800, FGMask = 0x07E0, FBMask = 0x001F;
    TColorTable FColorTable{};
    std::vector<uint8_t, TNoInitAllocator<uint8_t>> FBits;
    void SetGeometry(int AWidth, int AHeight, int ABitCount);
};

// The bytes at the start of a BMP file that hold its headers: the file header and the largest
// info header.
constexpr int BmpHeadBytes = 14 + 124;
// What the headers of a BMP file say of it: the bytes of the whole file (the pixel offset and
// the pixel data after it) and the bytes of its rows once loaded.
struct TBmpExtent {
    int64_t FileBytes = 0;
    int64_t RowBytes = 0;
};
// Reads the headers at the start of a BMP file (Size bytes at Head, at most BmpHeadBytes are
// looked at). False when they are no BMP headers of a picture of 1 to MaxPictureSide pixels a
// side, or put the pixels more than 1 MiB into the file. Run-length data without a size in
// its header are taken at their largest, two bytes per pixel and an end code per row. The
// rest of the file is checked when it is loaded.
bool BmpExtentOf(const uint8_t* Head, size_t Size, TBmpExtent& Extent);
