/*
 * Checks a picture's sides, depth and byte count, sizes its pixel buffer, records the matching
 * geometry, and reads single pixels back as 0x00RRGGBB. SetSize and SetSizeUninitialized both call
 * PixelBytes first, so a refused request raises EDIBError before anything changes. Only after the
 * buffer is in hand do they call SetGeometry, which fixes the row stride that ScanLine and
 * PixelRGB use. PixelRGB also relies on the colour table or masks the picture holds.
 */
#include "DIB.h"

#include <algorithm>
#include <new>

namespace {
std::string SizeText(int AWidth, int AHeight, int ABitCount) {
    return std::to_string(AWidth) + "x" + std::to_string(AHeight) + " at " +
           std::to_string(ABitCount) + " bits";
}

// A picture that cannot be made, with its kind and size.
[[noreturn]] void DibFail(TErrorKind Kind, std::string What, int64_t Width, int64_t Height) {
    TErrorInfo I = MakeErrorInfo(Kind, std::move(What));
    I.Width = Width;
    I.Height = Height;
    throw EDIBError(std::move(I));
}

// Checks a picture's geometry and gives the bytes of its pixels; raises EDIBError.
size_t PixelBytes(int AWidth, int AHeight, int ABitCount) {
    if (AWidth < 0 || AHeight < 0 || AWidth > MaxPictureSide || AHeight > MaxPictureSide)
        DibFail(TErrorKind::PictureSize,
                "Picture size out of range: " + std::to_string(AWidth) + "x" +
                    std::to_string(AHeight),
                AWidth, AHeight);
    switch (ABitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        DibFail(TErrorKind::PictureUnsupported,
                "Unsupported bits per pixel: " + std::to_string(ABitCount), AWidth, AHeight);
    }
    // RowBytes works in 64 bits, so 32767 x 32767 at 32 bits gives 131068 x 32767 = 4294705156
    // without overflow, and that is then refused as over MaxPictureBytes.
    const int64_t Bytes = TDIB::RowBytes(AWidth, ABitCount) * AHeight;
    if (Bytes > MaxPictureBytes)
        DibFail(TErrorKind::PictureTooLarge,
                "Picture too large: " + SizeText(AWidth, AHeight, ABitCount) + " needs " +
                    std::to_string(Bytes) + " bytes, more than one picture may take",
                AWidth, AHeight);
    return size_t(Bytes);
}
} // namespace

void TDIB::SetSize(int AWidth, int AHeight, int ABitCount) {
    // The pixels are built in a separate vector, so a refused size or allocation leaves FBits
    // untouched.
    decltype(FBits) Bits;
    try {
        Bits.assign(PixelBytes(AWidth, AHeight, ABitCount), 0);
    } catch (const std::bad_alloc&) {
        DibFail(TErrorKind::OutOfMemory,
                "Not enough memory for a picture of " + SizeText(AWidth, AHeight, ABitCount),
                AWidth, AHeight);
    }
    // Geometry is set only once the allocation has succeeded, so a failure leaves width, height
    // and depth as they were.
    SetGeometry(AWidth, AHeight, ABitCount);
    FBits = std::move(Bits);
}

void TDIB::SetSizeUninitialized(int AWidth, int AHeight, int ABitCount, size_t Room) {
    // Room can only enlarge the buffer: 3 pixels at 8 bits need 4 bytes, so Room 10 gives 10 bytes
    // and Room 0 gives 4.
    const size_t Need = std::max(PixelBytes(AWidth, AHeight, ABitCount), Room);
    if (Need <= FBits.capacity()) {
        FBits.clear(); // nothing of the old pixels is copied
        // resize constructs through TNoInitAllocator, so the bytes are not zeroed.
        FBits.resize(Need);
    } else {
        // A new block, so a refused allocation leaves the picture as it was.
        decltype(FBits) Bits;
        try {
            Bits.resize(Need);
        } catch (const std::bad_alloc&) {
            DibFail(TErrorKind::OutOfMemory,
                    "Not enough memory for a picture of " + SizeText(AWidth, AHeight, ABitCount),
                    AWidth, AHeight);
        }
        FBits = std::move(Bits);
    }
    SetGeometry(AWidth, AHeight, ABitCount);
}

// Sets the geometry PixelBytes accepted.
void TDIB::SetGeometry(int AWidth, int AHeight, int ABitCount) {
    FWidth = AWidth;
    FHeight = AHeight;
    FBitCount = ABitCount;
    // The stride is rounded up to 4 bytes: width 10 at 1 bit gives ((10 + 31) / 32) * 4 = 4.
    FWidthBytes = int(RowBytes(AWidth, ABitCount));
    // Only 16 bits resets the masks to 5-6-5; other depths keep the masks already set.
    if (ABitCount == 16) SetBitMasks(0xF800, 0x07E0, 0x001F);
    // Paletted depths reset the count to 2^bits, so 4 bits gives 16; deeper pictures keep the old
    // count.
    if (ABitCount <= 8) FColorCount = 1 << ABitCount;
}

namespace {
// Scales a masked channel to 8 bits.
uint32_t Channel(uint32_t Pixel, uint32_t Mask) {
    if (Mask == 0) return 0;
    int Shift = 0;
    // The mask is non-zero here, so the search for its lowest set bit ends.
    while (!((Mask >> Shift) & 1))
        ++Shift;
    uint32_t Max = Mask >> Shift;
    uint32_t V = (Pixel & Mask) >> Shift;
    // Rounded scaling to 0..255: mask 0x07E0 gives Shift 5 and Max 63, so V 63 gives 255 and V 1
    // gives (255 + 31) / 63 = 4.
    return (V * 255 + Max / 2) / Max;
}
} // namespace

uint32_t TDIB::PixelRGB(int X, int Y) const {
    // ScanLine turns the top-based Y into the bottom-up row in memory.
    const uint8_t* Row = ScanLine(Y);
    auto FromTable = [&](unsigned Index) {
        const TRGBQuad& Q = FColorTable[Index & 255];
        return (uint32_t(Q.rgbRed) << 16) | (uint32_t(Q.rgbGreen) << 8) | Q.rgbBlue;
    };
    switch (FBitCount) {
    case 1:
        // The leftmost pixel sits in the high bit: X 9 reads byte 1, bit 6.
        return FromTable((Row[X >> 3] >> (7 - (X & 7))) & 1);
    case 4:
        // Even X takes the high nibble, odd X the low one.
        return FromTable((X & 1) ? (Row[X >> 1] & 15) : (Row[X >> 1] >> 4));
    case 8:
        return FromTable(Row[X]);
    case 16: {
        // The two bytes form a little-endian word, which the masks then split into channels.
        uint32_t P = uint32_t(Row[2 * X]) | (uint32_t(Row[2 * X + 1]) << 8);
        return (Channel(P, FRMask) << 16) | (Channel(P, FGMask) << 8) | Channel(P, FBMask);
    }
    case 24:
        return (uint32_t(Row[3 * X + 2]) << 16) | (uint32_t(Row[3 * X + 1]) << 8) | Row[3 * X];
    default:
        // At 32 bits the fourth byte of each pixel is not read.
        return (uint32_t(Row[4 * X + 2]) << 16) | (uint32_t(Row[4 * X + 1]) << 8) | Row[4 * X];
    }
}
