/*
 * Converts pictures between bit depths and moves palette pictures onto the default palette. Every
 * nearest-colour look-up goes through one cell table, built on first use by NearestTable and
 * shared by NearestDefaultPaletteIndex and ConvertToWilDepth. ConvertDIBBitCount picks a path by
 * the target depth: 8 to 16 bits goes through the colour table, anything to 8 bits takes nearest
 * default entries on a padded width, and the rest goes to ConvertToWilDepth. ToDefaultPalette maps
 * each colour-table entry once, so a palette picture costs one table read per pixel.
 */
#include "DepthConversion.h"

#include "GameImages.h"
#include "ImageFileHeader.h"
#include "LittleEndian.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
// Nearest-colour look-up for the default palette. The colour cube is cut into 32x32x32
// cells; each cell lists, in index order, only the entries that can be nearest to some
// colour inside it (those whose least distance to the cell does not exceed the smallest
// greatest distance of any entry). A look-up then measures a handful of entries instead
// of 256, and the answer is exactly the brute-force one.
class TNearestColorTable {
public:
    // Red is Cell >> 10, green (Cell >> 5) & 31 and blue Cell & 31, each scaled by 8 to give the
    // cell's lowest corner. Every colour in the cell lies within Best of the entry that set Best.
    // So an entry whose least distance to the cell is above Best can never be the nearest one.
    // Entries are pushed in index order, and this is what lets Nearest keep the lowest index on
    // ties.
    TNearestColorTable() {
        int Pal[256][3];
        for (int e = 0; e < 256; ++e) {
            Pal[e][0] = g_DefaultPalette[size_t(e)].rgbRed;
            Pal[e][1] = g_DefaultPalette[size_t(e)].rgbGreen;
            Pal[e][2] = g_DefaultPalette[size_t(e)].rgbBlue;
        }
        FStart.resize(CellCount + 1);
        int MinD[256];
        for (int Cell = 0; Cell < CellCount; ++Cell) {
            // Example: Cell 1057 is 1*1024 + 1*32 + 1, so Lo is {8, 8, 8} and each channel spans 8
            // to 15.
            const int Lo[3] = {(Cell >> 10) * 8, ((Cell >> 5) & 31) * 8, (Cell & 31) * 8};
            int Best = INT32_MAX;
            for (int e = 0; e < 256; ++e) {
                int DMin = 0, DMax = 0;
                for (int c = 0; c < 3; ++c) {
                    int V = Pal[e][c], L = Lo[c], H = Lo[c] + 7;
                    // Example with L 8 and H 15: V 20 gives 5, V 10 gives 0 because it lies inside
                    // the span, and V 3 gives 5.
                    int Near = V < L ? L - V : (V > H ? V - H : 0);
                    // The farther end of the span, e.g. V 20 with L 8 and H 15 gives 12.
                    int Far = std::max(std::abs(V - L), std::abs(V - H));
                    DMin += Near * Near;
                    DMax += Far * Far;
                }
                MinD[e] = DMin;
                Best = std::min(Best, DMax);
            }
            FStart[size_t(Cell)] = uint32_t(FEntries.size());
            // The entry that set Best has DMin at most its DMax, which equals Best, so no cell's
            // list is ever empty.
            for (int e = 0; e < 256; ++e)
                if (MinD[e] <= Best) FEntries.push_back(uint8_t(e));
        }
        // A closing offset, so cell k's list always runs from FStart[k] to FStart[k + 1], the last
        // cell included.
        FStart[CellCount] = uint32_t(FEntries.size());
        for (int e = 0; e < 256; ++e)
            for (int c = 0; c < 3; ++c)
                FPal[e][c] = Pal[e][c];
    }

    // R, G and B must be 0 to 255. Example: 200, 100, 50 falls in cell 25 << 10 | 12 << 5 | 6 =
    // 25990. The strict < keeps the first, lowest-numbered entry among equal distances.
    uint8_t Nearest(int R, int G, int B) const {
        const int Cell = ((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3);
        int BestD = INT32_MAX;
        uint8_t BestE = 0;
        for (uint32_t k = FStart[size_t(Cell)]; k < FStart[size_t(Cell) + 1]; ++k) {
            const uint8_t e = FEntries[k];
            const int dr = R - FPal[e][0], dg = G - FPal[e][1], db = B - FPal[e][2];
            const int D = dr * dr + dg * dg + db * db;
            if (D < BestD) {
                BestD = D;
                BestE = e;
            }
        }
        return BestE;
    }

private:
    static constexpr int CellCount = 32 * 32 * 32;
    // CellCount + 1 offsets into FEntries.
    std::vector<uint32_t> FStart;
    // Every cell's candidate indices, one cell after another.
    std::vector<uint8_t> FEntries;
    int FPal[256][3] = {};
};

const TNearestColorTable& NearestTable() {
    // Built once on the first call; C++ makes that initialisation thread-safe.
    static const TNearestColorTable Table;
    return Table;
}

// Compares the colour alone; rgbReserved is ignored.
bool SameRGB(const TRGBQuad& A, const TRGBQuad& B) {
    return A.rgbRed == B.rgbRed && A.rgbGreen == B.rgbGreen && A.rgbBlue == B.rgbBlue;
}

// The 16-bit value of an 8-bit picture's colour-table entry: 0 only for an entry that is 0
// as a whole, otherwise at least red 1, green 2 and blue 1.
uint16_t Entry565(const TRGBQuad& Q) {
    // V includes rgbReserved, so an entry whose colour is black but whose reserved byte is not 0
    // still takes the raised minimum: red 1, green 2 and blue 1 give 2048 + 64 + 1 = 2113.
    const uint32_t V = uint32_t(Q.rgbBlue) | uint32_t(Q.rgbGreen) << 8 | uint32_t(Q.rgbRed) << 16 |
                       uint32_t(Q.rgbReserved) << 24;
    if (V == 0) return 0;
    uint32_t R8 = Q.rgbRed & 0xF8u;
    // R8 is a multiple of 8, so below 9 means 0 or 8; both become field value 1. Green works the
    // same way in steps of 4, and its 0, 4 and 8 become field value 2.
    if (R8 < 9) R8 = 8;
    uint32_t G8 = Q.rgbGreen & 0xFCu;
    if (G8 < 9) G8 = 8;
    const uint32_t B8 = Q.rgbBlue < 16 ? 8u : (Q.rgbBlue & 0xF8u);
    // The multipliers put red at bit 11 and green at bit 5, e.g. red 200, green 100, blue 50 gives
    // 25*2048 + 25*32 + 6.
    return uint16_t((R8 >> 3) * 2048 + (G8 >> 2) * 32 + (B8 >> 3));
}

} // namespace

void ConvertDIBBitCount(TDIB& DIB, uint8_t BitCount) {
    const int W = DIB.Width(), H = DIB.Height();
    // Each pixel takes its colour-table entry's 16-bit value, stored low byte first.
    if (BitCount == 16 && DIB.BitCount() == 8) {
        TDIB Out(W, H, 16);
        Out.SetBitMasks(0xF800, 0x07E0, 0x001F);
        for (int y = 0; y < H; ++y) {
            const uint8_t* Src = DIB.ScanLine(y);
            uint8_t* Dst = Out.ScanLine(y);
            for (int x = 0; x < W; ++x) {
                const uint16_t V = Entry565(DIB.ColorTable()[Src[x]]);
                Dst[2 * x] = uint8_t(V);
                Dst[2 * x + 1] = uint8_t(V >> 8);
            }
        }
        DIB = std::move(Out);
        return;
    }
    if (BitCount == 8) {
        // An 8-bit picture whose width is already a multiple of 4 is left untouched, palette
        // included.
        if (DIB.BitCount() == 8 && W % 4 == 0) return;
        // Width 5 becomes 8, and only the first W columns of each row are written.
        TDIB Out((W + 3) / 4 * 4, H, 8);
        Out.ColorTable() = g_DefaultPalette;
        Out.SetColorCount(256);
        for (int y = 0; y < H; ++y) {
            uint8_t* Dst = Out.ScanLine(y);
            for (int x = 0; x < W; ++x)
                Dst[x] = NearestDefaultPaletteIndex(DIB.PixelRGB(x, y));
        }
        DIB = std::move(Out);
        return;
    }
    // Depths other than 8, 16, 24 and 32 leave the picture unchanged.
    if (BitCount != 16 && BitCount != 24 && BitCount != 32) return;
    // A picture without pixels is only resized to at least 1x1 at the new depth; no pixels are
    // converted.
    if (W == 0 || H == 0) {
        DIB.SetSize(std::max(W, 1), std::max(H, 1), BitCount);
        if (BitCount == 16) DIB.SetBitMasks(0xF800, 0x07E0, 0x001F);
        return;
    }
    const bool Is565 =
        DIB.RBitMask() == 0xF800 && DIB.GBitMask() == 0x07E0 && DIB.BBitMask() == 0x001F;
    // A 16-bit picture with other masks is still converted, so it ends up as 5-6-5.
    if (DIB.BitCount() == BitCount && (BitCount != 16 || Is565)) return;
    DIB = std::move(*ConvertToWilDepth(DIB, BitCount));
}

uint8_t NearestDefaultPaletteIndex(uint32_t RGB) {
    // Splits 0xRRGGBB into its channels for the cell table.
    return NearestTable().Nearest(int((RGB >> 16) & 255), int((RGB >> 8) & 255), int(RGB & 255));
}

std::unique_ptr<TDIB> ConvertToWilDepth(const TDIB& Src, int BitCount) {
    int W = Src.Width(), H = Src.Height();
    // Only the 16-, 24- and 32-bit cases are raised to 1x1; an 8-bit target keeps the zero size,
    // and the loop below writes nothing.
    if (BitCount != 8 && (W == 0 || H == 0)) {
        W = std::max(W, 1);
        H = std::max(H, 1);
        return NewArchiveDIB(W, H, BitCount);
    }
    auto Out = NewArchiveDIB(W, H, BitCount);
    const TNearestColorTable& Table = NearestTable();
    const int SrcBits = Src.BitCount();
    for (int y = 0; y < H; ++y) {
        const uint8_t* In = Src.ScanLine(y);
        uint8_t* Row = Out->ScanLine(y);
        for (int x = 0; x < W; ++x) {
            int R, G, B;
            // 24- and 32-bit rows are read directly, in blue, green, red byte order; other depths
            // go through PixelRGB.
            if (SrcBits == 24 || SrcBits == 32) {
                const uint8_t* P = In + x * (SrcBits / 8);
                B = P[0];
                G = P[1];
                R = P[2];
            } else {
                const uint32_t C = Src.PixelRGB(x, y);
                R = int((C >> 16) & 255);
                G = int((C >> 8) & 255);
                B = int(C & 255);
            }
            switch (BitCount) {
            case 8:
                Row[x] = Table.Nearest(R, G, B);
                break;
            case 16:
                // Example: 200, 100, 50 gives 25 << 11 | 25 << 5 | 6 = 52006, written low byte
                // first.
                le::PutU16(Row + 2 * x, uint16_t(((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3)));
                break;
            default: {
                // At 32 bits the fourth byte of each pixel is not written.
                uint8_t* P = Row + x * (BitCount / 8);
                P[0] = uint8_t(B);
                P[1] = uint8_t(G);
                P[2] = uint8_t(R);
            }
            }
        }
    }
    return Out;
}

bool UsedColorsAreDefault(const TDIB& DIB) {
    // Row[x] is read as one byte per pixel, so the picture must be 8-bit.
    bool Used[256] = {};
    for (int y = 0; y < DIB.Height(); ++y) {
        const uint8_t* Row = DIB.ScanLine(y);
        for (int x = 0; x < DIB.Width(); ++x)
            Used[Row[x]] = true;
    }
    for (int i = 0; i < 256; ++i)
        if (Used[i] && !SameRGB(DIB.ColorTable()[size_t(i)], g_DefaultPalette[size_t(i)]))
            return false;
    return true;
}

// Each 8-bit colour-table entry is mapped once, so a colour is looked up once rather than once per
// pixel that uses it.
TDIB ToDefaultPalette(const TDIB& Source) {
    const int W = Source.Width(), H = Source.Height();
    TDIB Out(W, H, 8);
    Out.ColorTable() = g_DefaultPalette;
    Out.SetColorCount(256);
    if (Source.BitCount() == 8) {
        uint8_t Map[256];
        for (int i = 0; i < 256; ++i) {
            const TRGBQuad& C = Source.ColorTable()[size_t(i)];
            Map[i] = SameRGB(C, g_DefaultPalette[size_t(i)])
                         ? uint8_t(i)
                         : NearestDefaultPaletteIndex(uint32_t(C.rgbRed) << 16 |
                                                      uint32_t(C.rgbGreen) << 8 | C.rgbBlue);
        }
        for (int y = 0; y < H; ++y) {
            const uint8_t* In = Source.ScanLine(y);
            uint8_t* Row = Out.ScanLine(y);
            for (int x = 0; x < W; ++x)
                Row[x] = Map[In[x]];
        }
        return Out;
    }
    // Pictures of other depths are looked up pixel by pixel.
    for (int y = 0; y < H; ++y) {
        uint8_t* Row = Out.ScanLine(y);
        for (int x = 0; x < W; ++x)
            Row[x] = NearestDefaultPaletteIndex(Source.PixelRGB(x, y));
    }
    return Out;
}
