/*
 * Tests TBitmap's layout and conversions. Row 0 is last in the DIB's bottom-up memory. A trip
 * through each pixel format keeps red, green and blue as closely as the format allows. The 24- and
 * 32-bit forms copy bytes and zero or drop the fourth one. Resizing keeps the format, and
 * assigning a DIB takes its depth and palette.
 */
#include "Bitmap.h"

#include <gtest/gtest.h>

namespace {
// A 3 x 1 bitmap of the format holding red, green and blue (as near as the format allows).
TBitmap Primaries(TPixelFormat Format) {
    // Every case starts at 24 bits, so each format is reached through SetPixelFormat's conversion
    // from pf24bit.
    TBitmap Bmp(3, 1, pf24bit);
    uint8_t* Row = Bmp.ScanLine(0);
    // Pixels are blue, green, red: byte 2 is pixel 0's red, byte 4 is pixel 1's green and byte 6
    // is pixel 2's blue.
    Row[2] = 255; // red
    Row[4] = 255; // green
    Row[6] = 255; // blue
    if (Format <= pf8bit) {
        // The entries hold 250 rather than 255, so the expected 0xFA values prove that the nearest
        // entry was chosen.
        Bmp.ColorTable()[0] = TRGBQuad{0, 0, 0, 0};
        Bmp.ColorTable()[1] = TRGBQuad{0, 0, 250, 0};
        Bmp.ColorTable()[2] = TRGBQuad{0, 250, 0, 0};
        Bmp.ColorTable()[3] = TRGBQuad{250, 0, 0, 0};
    }
    Bmp.SetPixelFormat(Format);
    return Bmp;
}
} // namespace

TEST(Bitmap, RowZeroIsOnTopOfTheDIB) {
    TBitmap Bmp(2, 3, pf8bit);
    Bmp.ScanLine(0)[0] = 7;
    // A DIB keeps its rows bottom-up: the top row is the last in memory.
    EXPECT_EQ(Bmp.DIB().PBits()[2 * Bmp.WidthBytes()], 7);
    EXPECT_EQ(Bmp.WidthBytes(), 4);
}

TEST(Bitmap, PixelFormatConversionsKeepColours) {
    struct Case {
        TPixelFormat Format;
        int Bits;
        uint32_t Red, Green, Blue;
    };
    const std::vector<Case> Cases = {
        {pf32bit, 32, 0xFF0000, 0x00FF00, 0x0000FF}, {pf16bit, 16, 0xFF0000, 0x00FF00, 0x0000FF},
        {pf15bit, 16, 0xFF0000, 0x00FF00, 0x0000FF}, {pf8bit, 8, 0xFA0000, 0x00FA00, 0x0000FA},
        {pf4bit, 4, 0xFA0000, 0x00FA00, 0x0000FA},   {pf1bit, 1, 0xFA0000, 0x000000, 0x000000},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(int(C.Format));
        TBitmap Bmp = Primaries(C.Format);
        EXPECT_EQ(Bmp.PixelFormat(), C.Format);
        EXPECT_EQ(Bmp.BitCount(), C.Bits);
        EXPECT_EQ(Bmp.PixelRGB(0, 0), C.Red);
        EXPECT_EQ(Bmp.PixelRGB(1, 0), C.Green);
        EXPECT_EQ(Bmp.PixelRGB(2, 0), C.Blue);
        // Back to 24 bits the colours stay.
        Bmp.SetPixelFormat(pf24bit);
        EXPECT_EQ(Bmp.PixelRGB(0, 0), C.Red);
        EXPECT_EQ(Bmp.PixelRGB(2, 0), C.Blue);
    }
}

TEST(Bitmap, TrueColourConversionsAndTheFourthByte) {
    TBitmap Bmp(2, 1, pf24bit);
    for (int i = 0; i < 6; ++i)
        Bmp.ScanLine(0)[i] = uint8_t(i + 1);
    Bmp.SetPixelFormat(pf32bit);
    const uint8_t* Row = Bmp.ScanLine(0);
    EXPECT_EQ(std::vector<uint8_t>(Row, Row + 8), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
    // A non-zero fourth byte shows that 32 to 24 bits drops it instead of mixing it into the
    // colour.
    Bmp.ScanLine(0)[3] = 99;
    Bmp.SetPixelFormat(pf24bit);
    Row = Bmp.ScanLine(0);
    EXPECT_EQ(std::vector<uint8_t>(Row, Row + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(Bitmap, SizeAndAssign) {
    TBitmap Bmp;
    EXPECT_EQ(Bmp.Width(), 0);
    EXPECT_EQ(Bmp.PixelFormat(), pf24bit);
    Bmp.SetPixelFormat(pf15bit);
    Bmp.SetSize(5, 2);
    EXPECT_EQ(Bmp.PixelFormat(), pf15bit);
    // Five 16-bit pixels take 10 bytes, padded to 12.
    EXPECT_EQ(Bmp.WidthBytes(), 12);
    // 32768 is one past the largest side.
    EXPECT_THROW(Bmp.SetSize(32768, 1), EDIBError);

    TDIB Dib(3, 3, 8);
    // TRGBQuad holds blue, green, red, so {1,2,3} reads back as 0x030201.
    Dib.ColorTable()[9] = TRGBQuad{1, 2, 3, 0};
    Dib.ScanLine(2)[1] = 9;
    Bmp.Assign(Dib);
    EXPECT_EQ(Bmp.PixelFormat(), pf8bit);
    EXPECT_EQ(Bmp.PixelRGB(1, 2), 0x030201u);
    // Row 2 is the bottom of 3 rows and so comes first in memory: pixel 1 is PBits()[1].
    EXPECT_EQ(Bmp.DIB().PBits()[1], 9);
}
