/*
 * Implements TBitmap as the owner of a single TDIB, to which every size, row and colour query is
 * forwarded. Format changes, PNG assignment and file loading build a complete new TDIB and move it
 * into FDIB only at the end, so a throw leaves the bitmap as it was. SetSize instead reshapes FDIB
 * in place. SetPixelFormat copies bytes between the 24- and 32-bit forms; otherwise it reads each
 * pixel as RGB and re-encodes it, either packing a 16-bit word or looking up the nearest
 * colour-table index. Saving hands the DIB's BMP bytes to SaveFileSafely.
 */
#include "Bitmap.h"

#include "PngImage.h"
#include "SafeSave.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {
// pf15bit and pf16bit both map to 16 bits; MakeDIB tells them apart by their masks. A value
// outside the enumeration throws EDIBError instead of building a picture of unknown depth.
int FormatBits(TPixelFormat Format) {
    switch (Format) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
    case pf16bit:
        return 16;
    case pf24bit:
        return 24;
    case pf32bit:
        return 32;
    }
    throw EDIBError("Unsupported pixel format: " + std::to_string(int(Format)));
}

// Makes DIB a zero-filled picture of the format; its colour table is kept.
void MakeDIB(TDIB& DIB, int Width, int Height, TPixelFormat Format) {
    DIB.SetSize(Width, Height, FormatBits(Format));
    // Only the 5-5-5 format sets masks here; PixelFormat() later relies on Is555 to report pf15bit
    // rather than pf16bit.
    if (Format == pf15bit) DIB.SetBitMasks(0x7C00, 0x03E0, 0x001F);
}

// Index of the colour table entry nearest to RGB (squared distance), among Count entries.
uint8_t NearestIndex(const TColorTable& Table, int Count, uint32_t RGB) {
    int R = int(RGB >> 16) & 255, G = int(RGB >> 8) & 255, B = int(RGB) & 255;
    int Best = 0;
    // The search starts above any real distance (at most 3 x 255 x 255 = 195075), so entry 0 is
    // always taken first. Strict < keeps the lowest index on a tie, and an exact match ends the
    // search. Example: red 0xFF0000 against black and (250,0,0) gives 65025 and 25, so index 1
    // wins.
    int BestDist = INT32_MAX;
    for (int i = 0; i < Count; ++i) {
        const TRGBQuad& Q = Table[i];
        int DR = R - Q.rgbRed, DG = G - Q.rgbGreen, DB = B - Q.rgbBlue;
        int Dist = DR * DR + DG * DG + DB * DB;
        if (Dist < BestDist) {
            BestDist = Dist;
            Best = i;
            if (Dist == 0) break;
        }
    }
    return uint8_t(Best);
}
} // namespace

TBitmap::TBitmap() {
    FDIB.SetSize(0, 0, 24);
}

TBitmap::TBitmap(int AWidth, int AHeight, TPixelFormat AFormat) {
    MakeDIB(FDIB, AWidth, AHeight, AFormat);
}

TPixelFormat TBitmap::PixelFormat() const {
    switch (FDIB.BitCount()) {
    case 1:
        return pf1bit;
    case 4:
        return pf4bit;
    case 8:
        return pf8bit;
    case 16:
        return FDIB.Is555() ? pf15bit : pf16bit;
    case 24:
        return pf24bit;
    default:
        return pf32bit;
    }
}

void TBitmap::SetSize(int AWidth, int AHeight) {
    // The current format is read before MakeDIB rebuilds FDIB, so the new pixels keep the old
    // depth and masks. They are zero, not scaled.
    TPixelFormat Format = PixelFormat();
    MakeDIB(FDIB, AWidth, AHeight, Format);
}

void TBitmap::SetPixelFormat(TPixelFormat AFormat) {
    TPixelFormat Old = PixelFormat();
    // Converting to the same format is a no-op, so the pixels survive untouched.
    if (AFormat == Old) return;
    const int W = Width(), H = Height();
    TDIB New;
    // The table is copied before the pixels are converted, so a paletted target is matched against
    // the bitmap's existing colours.
    New.ColorTable() = FDIB.ColorTable();
    MakeDIB(New, W, H, AFormat);

    // Between 24 and 32 bits only the blue, green and red bytes move. The new fourth byte stays
    // zero from MakeDIB, and going 32 to 24 drops it.
    if ((Old == pf24bit || Old == pf32bit) && (AFormat == pf24bit || AFormat == pf32bit)) {
        // Straight byte copies between the true-colour formats.
        const int SrcB = Old == pf32bit ? 4 : 3, DstB = AFormat == pf32bit ? 4 : 3;
        for (int Y = 0; Y < H; ++Y) {
            const uint8_t* S = FDIB.ScanLine(Y);
            uint8_t* D = New.ScanLine(Y);
            for (int X = 0; X < W; ++X, S += SrcB, D += DstB)
                std::memcpy(D, S, 3);
        }
        FDIB = std::move(New);
        return;
    }

    const int Bits = FormatBits(AFormat);
    // Keyed by 0x00RRGGBB, so each distinct colour is searched for in the table only once per
    // conversion.
    std::unordered_map<uint32_t, uint8_t> Nearest;
    for (int Y = 0; Y < H; ++Y) {
        uint8_t* D = New.ScanLine(Y);
        for (int X = 0; X < W; ++X) {
            uint32_t C = FDIB.PixelRGB(X, Y);
            uint8_t R = uint8_t(C >> 16), G = uint8_t(C >> 8), B = uint8_t(C);
            switch (AFormat) {
            case pf32bit:
                D[4 * X] = B;
                D[4 * X + 1] = G;
                D[4 * X + 2] = R;
                break;
            case pf24bit:
                D[3 * X] = B;
                D[3 * X + 1] = G;
                D[3 * X + 2] = R;
                break;
            case pf16bit:
            case pf15bit: {
                // Example: R=255, G=255, B=0 gives 0xFFE0 as 5-6-5 and 0x7FE0 as 5-5-5. The word
                // is stored low byte first.
                uint16_t P = AFormat == pf16bit
                                 ? uint16_t(((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3))
                                 : uint16_t(((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3));
                D[2 * X] = uint8_t(P);
                D[2 * X + 1] = uint8_t(P >> 8);
                break;
            }
            default: {
                auto It = Nearest.find(C);
                uint8_t Index;
                if (It != Nearest.end()) {
                    Index = It->second;
                } else {
                    // The search covers all 1 << Bits entries (2, 16 or 256), whatever colour
                    // count the table holds.
                    Index = NearestIndex(New.ColorTable(), 1 << Bits, C);
                    Nearest.emplace(C, Index);
                }
                if (Bits == 8) {
                    D[X] = Index;
                } else if (Bits == 4) {
                    // OR-ing is only correct because MakeDIB zero-filled the rows. An even X fills
                    // the high nibble: X = 3 with index 5 sets the low nibble of byte 1.
                    D[X >> 1] |= (X & 1) ? Index : uint8_t(Index << 4);
                } else {
                    // Pixel X lands at bit 7 - (X & 7), so pixel 0 is the most significant bit of
                    // byte 0.
                    D[X >> 3] |= uint8_t(Index << (7 - (X & 7)));
                }
                break;
            }
            }
        }
    }
    FDIB = std::move(New);
}

void TBitmap::Assign(const TDIB& Source) {
    // A plain copy, so depth, colour table and masks all follow the source.
    FDIB = Source;
}

void TBitmap::Assign(const TPngImage& Source) {
    const int W = Source.Width(), H = Source.Height();
    TDIB New;
    if (Source.ColorType() == COLOR_PALETTE) {
        MakeDIB(New, W, H, pf8bit);
        TColorTable& Table = New.ColorTable();
        // Entries the PNG palette lacks stay black.
        Table.fill(TRGBQuad{});
        const std::vector<TRGBQuad>& Palette = Source.Palette();
        // At most 256 entries fit an 8-bit table; extra palette entries are ignored.
        const size_t Count = std::min<size_t>(Palette.size(), 256);
        for (size_t i = 0; i < Count; ++i) {
            Table[i] = Palette[i];
            Table[i].rgbReserved = 0;
        }
        New.SetColorCount(int(Count));
        for (int Y = 0; Y < H; ++Y)
            std::memcpy(New.ScanLine(Y), Source.Scanline(Y), size_t(W));
    } else {
        MakeDIB(New, W, H, pf24bit);
        // A one-byte colour is grey: it is written three times, as blue, green and red.
        const bool Grey = Source.ColorBytes() == 1;
        for (int Y = 0; Y < H; ++Y) {
            const uint8_t* S = Source.Scanline(Y);
            uint8_t* D = New.ScanLine(Y);
            if (Grey) {
                for (int X = 0; X < W; ++X)
                    D[3 * X] = D[3 * X + 1] = D[3 * X + 2] = S[X];
            } else {
                std::memcpy(D, S, size_t(W) * 3);
            }
        }
    }
    FDIB = std::move(New);
}

void TBitmap::LoadFromFile(const std::string& FileName) {
    // Loading into a temporary keeps the bitmap unchanged when the load throws.
    TDIB New;
    New.LoadFromFile(FileName);
    FDIB = std::move(New);
}

void TBitmap::SaveToFile(const std::string& FileName) const {
    // SaveToMemory throws EDIBError for a 0 x 0 bitmap before any file is touched.
    SaveFileSafely(FileName, FDIB.SaveToMemory());
}
