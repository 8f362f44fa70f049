/*
 * Tests for the TGA writer and reader. The writer's run-length packets are compared byte for byte
 * with expected lists, and its files are read back under every flag. The reader gets files that
 * the test builds itself, covering both image types, both depths, all four stored orders and an ID
 * field. It also gets damaged or oversized files, which must be refused and leave the caller's
 * bitmap as it was. Helpers build 18-byte headers and pixels from letters, so an expected file can
 * be written as a short string.
 */
#include "TGA.h"

#include "LittleEndian.h"

#include "TestSupport.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
using Bytes = std::vector<uint8_t>;

// Builds the 18-byte TGA header with everything but ID length, colour-map type, image type, width,
// height, depth and descriptor left 0. Width and height are cut to 16 bits little-endian, so 60000
// still fits.
Bytes Header(uint8_t Type, int W, int H, uint8_t Depth, uint8_t Desc, uint8_t IdLength = 0,
             uint8_t ColorMapType = 0) {
    Bytes B(18, 0);
    B[0] = IdLength;
    B[1] = ColorMapType;
    B[2] = Type;
    le::PutU16(&B[12], uint16_t(W));
    le::PutU16(&B[14], uint16_t(H));
    B[16] = Depth;
    B[17] = Desc;
    return B;
}

// Pixel bytes (blue, green, red[, alpha]) of colour letter C.
Bytes Pix(char C, int Bytes_) {
    // Letter C gives the bytes C, C+1, C+2, C+3, so pixels of different letters differ in every
    // byte. For example 'A' becomes 0x41 0x42 0x43 (0x44), cut to 3 or 4 bytes.
    Bytes P = {uint8_t(C), uint8_t(C + 1), uint8_t(C + 2), uint8_t(C + 3)};
    P.resize(size_t(Bytes_));
    return P;
}

// A one-row bitmap whose pixels are the letters of Row.
TBitmap RowBitmap(const std::string& Row, TPixelFormat Format) {
    // 3 bytes per pixel for pf24bit and 4 for pf32bit; each letter's Pix bytes are copied into row
    // 0 at pixel offset i * B.
    const int B = Format == pf32bit ? 4 : 3;
    TBitmap Bmp(int(Row.size()), 1, Format);
    for (size_t i = 0; i < Row.size(); ++i) {
        Bytes P = Pix(Row[i], B);
        std::copy(P.begin(), P.end(), Bmp.ScanLine(0) + i * size_t(B));
    }
    return Bmp;
}

// One writer case: the row as letters and the packets expected for it. A header byte is 0x80 | (N
// - 1) for a run of N equal pixels (one pixel follows) or N - 1 for N raw pixels.
struct RLECase {
    const char* Name;
    std::string Row;
    std::vector<std::pair<uint8_t, std::string>> Packets; // header byte, pixel letters
};

// A B A B ... of N pixels.
std::string Alternating(size_t N) {
    std::string S;
    for (size_t i = 0; i < N; ++i)
        S += (i % 2) ? 'B' : 'A';
    return S;
}

// Drops the 18-byte header, leaving ID, packets and pixels; these tests write no ID field.
Bytes Body(const Bytes& File) {
    return Bytes(File.begin() + 18, File.end());
}
} // namespace

TEST(TGAWriter, RunLengthPacketsByteForByte) {
    // Worked headers: 0x83 is a run of 4. 0xFF is a run of 128, the longest, so 130 equal pixels
    // leave 2 that go out raw as 0x01 "AA". Two equal pixels never start a run. Raw packets are
    // split so that "ABCD" gives 3 then 1.
    const std::vector<RLECase> Cases = {
        {"one pixel", "A", {{0x00, "A"}}},
        {"four equal", "AAAA", {{0x83, "A"}}},
        {"run then raw", "AAABA", {{0x82, "A"}, {0x01, "BA"}}},
        {"four different", "ABCD", {{0x02, "ABC"}, {0x00, "D"}}},
        {"130 equal", std::string(130, 'A'), {{0xFF, "A"}, {0x01, "AA"}}},
        {"raw stops before a run", "ABCCCD", {{0x01, "AB"}, {0x82, "C"}, {0x00, "D"}}},
        {"two equal are no run", "AABB", {{0x02, "AAB"}, {0x00, "B"}}},
        {"raw packet of 128 at most",
         Alternating(130),
         {{0x7F, Alternating(130).substr(0, 128)}, {0x01, Alternating(130).substr(128)}}},
    };
    for (const RLECase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case runs at 24 and 32 bits, with the expected pixel width B following the format.
        for (TPixelFormat Format : {pf24bit, pf32bit}) {
            const int B = Format == pf32bit ? 4 : 3;
            TMemoryStream S;
            ASSERT_TRUE(SaveTGAToStream(S, RowBitmap(C.Row, Format), TGA_RLE));
            Bytes Expected;
            for (auto& [Head, Letters] : C.Packets) {
                Expected.push_back(Head);
                for (char L : Letters) {
                    Bytes P = Pix(L, B);
                    Expected.insert(Expected.end(), P.begin(), P.end());
                }
            }
            EXPECT_EQ(Body(S.Data()), Expected);
            // The header must say type 10 (run-length), width = row length, height 1, depth 24 or
            // 32, and descriptor 0, that is bottom row first, left to right.
            EXPECT_EQ(Bytes(S.Data().begin(), S.Data().begin() + 18),
                      Header(10, int(C.Row.size()), 1, uint8_t(B * 8), 0));
        }
    }
}

TEST(TGAWriter, PacketsRunAcrossRowsAndCompareAllFourBytes) {
    // Two rows of two equal pixels make one repeat packet.
    TBitmap Square(2, 2, pf24bit);
    TMemoryStream S;
    ASSERT_TRUE(SaveTGAToStream(S, Square, TGA_RLE));
    // The new 2 x 2 bitmap is expected to be all zero bytes; its four pixels form one run of 4
    // even though they span two rows.
    EXPECT_EQ(Body(S.Data()), (Bytes{0x83, 0, 0, 0}));

    // Pixels that differ only in the fourth byte are different pixels.
    TBitmap Alpha(3, 1, pf32bit);
    for (int X = 0; X < 3; ++X)
        Alpha.ScanLine(0)[4 * X + 3] = uint8_t(X);
    TMemoryStream S2;
    ASSERT_TRUE(SaveTGAToStream(S2, Alpha, TGA_RLE));
    // Pixels (0,0,0,0), (0,0,0,1), (0,0,0,2): raw packet of 2 (0x01, 8 bytes), then raw packet of
    // 1 (0x00, 4 bytes), 14 bytes in all.
    EXPECT_EQ(Body(S2.Data()), (Bytes{0x01, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0, 0, 0, 2}));
}

TEST(TGAWriter, A32BitPictureWithoutAlphaIsWrittenAs24BitsAndReadsBackAsItWas) {
    // Fourth bytes all 0: no alpha, written opaque as 24 bits; one value other than 0 makes
    // them all alpha; a caller whose fourth bytes are real alpha keeps them even when all 0.
    const struct {
        const char* Name;
        int Other; // the fourth byte of the last pixel, -1: all 0
        TFourthBytes Use;
        int Depth;
    } Cases[] = {
        {"all 0", -1, TFourthBytes::AlphaUnlessAllZero, 24},
        {"one 1", 1, TFourthBytes::AlphaUnlessAllZero, 32},
        {"one 255", 255, TFourthBytes::AlphaUnlessAllZero, 32},
        {"all 0, real alpha", -1, TFourthBytes::Alpha, 32},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (uint8_t Flags : {uint8_t(0), uint8_t(TGA_RLE), uint8_t(TGA_RLE | TGA_RIGHTTOLEFT),
                              uint8_t(TGA_TOPDOWN)}) {
            SCOPED_TRACE(int(Flags));
            // Each pixel is distinct in its first three bytes: blue X+1, green Y+5, red 9X+Y;
            // fourth bytes stay 0 unless the case sets one.
            TBitmap Src(3, 2, pf32bit);
            for (int Y = 0; Y < 2; ++Y)
                for (int X = 0; X < 3; ++X) {
                    uint8_t* P = Src.ScanLine(Y) + 4 * X;
                    P[0] = uint8_t(X + 1);
                    P[1] = uint8_t(Y + 5);
                    P[2] = uint8_t(9 * X + Y);
                }
            // Byte 11 of row 1 is the fourth byte of its last pixel (X = 2).
            if (C.Other >= 0) Src.ScanLine(1)[11] = uint8_t(C.Other);
            TMemoryStream S;
            ASSERT_TRUE(SaveTGAToStream(S, Src, Flags, C.Use));
            ASSERT_GE(S.Size(), 18);
            EXPECT_EQ(S.Data()[16], C.Depth);
            if (!(Flags & TGA_RLE)) {
                // Uncompressed size is header plus 6 pixels: 18 + 18 = 36 at 24 bits, 18 + 24 = 42
                // at 32 bits.
                EXPECT_EQ(S.Size(), 18 + 6 * C.Depth / 8);
            }
            S.SetPosition(0);
            TBitmap Back;
            ASSERT_TRUE(LoadTGAFromStream(S, Back));
            // A file stored top row first and left to right stays at its own depth.
            if (Flags == TGA_TOPDOWN && C.Depth == 24) {
                ASSERT_EQ(Back.PixelFormat(), pf24bit);
                // The widened copy is compared with Src below, so its added fourth bytes are
                // expected to be 0, as Src's are.
                Back.SetPixelFormat(pf32bit);
            }
            ASSERT_EQ(Back.PixelFormat(), pf32bit);
            // 12 bytes are the 3 pixels of a row at 4 bytes each, fourth byte included, so alpha
            // must survive too.
            for (int Y = 0; Y < 2; ++Y)
                EXPECT_EQ(Bytes(Back.ScanLine(Y), Back.ScanLine(Y) + 12),
                          Bytes(Src.ScanLine(Y), Src.ScanLine(Y) + 12));
        }
    }
}

TEST(TGAWriter, OtherPixelFormatsWriteNothing) {
    // None of these formats can be saved; the writer must refuse before writing even one header
    // byte.
    for (TPixelFormat Format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit}) {
        TBitmap Bmp(2, 2, Format);
        TMemoryStream S;
        EXPECT_FALSE(SaveTGAToStream(S, Bmp, TGA_RLE));
        EXPECT_EQ(S.Size(), 0);
    }
}

namespace {
// Top row A A B, bottom row B C D.
const char Picture[2][3] = {{'A', 'A', 'B'}, {'B', 'C', 'D'}};

// A TGA of Picture in the order the descriptor states, coded as the test's own simple
// packets (a repeat packet for each run of equal pixels, else one-pixel raw packets).
Bytes MakeTGA(uint8_t Type, uint8_t Depth, uint8_t Desc, uint8_t IdLength = 0) {
    const int B = Depth / 8;
    std::string Order;
    for (int i = 0; i < 2; ++i) {
        // Desc bit 0x20 stores the top row first and bit 0x10 stores each row right to left. With
        // Desc 0 the order is row 1 then row 0: "BCD" + "AAB".
        const int Y = (Desc & 0x20) ? i : 1 - i;
        for (int j = 0; j < 3; ++j)
            Order += Picture[Y][(Desc & 0x10) ? 2 - j : j];
    }
    Bytes F = Header(Type, 3, 2, Depth, Desc, IdLength);
    F.insert(F.end(), IdLength, 0xEE);
    // Groups equal neighbours across row ends. With Desc 0x20 the order "AABBCD" gives runs AA and
    // BB (the second spanning both rows), then C and D raw.
    for (size_t i = 0; i < Order.size();) {
        size_t N = 1;
        while (i + N < Order.size() && Order[i + N] == Order[i])
            ++N;
        // Only type 10 gets packet headers; type 2 just repeats each pixel N times.
        if (Type == 10) F.push_back(uint8_t(N > 1 ? 0x80 | (N - 1) : 0));
        Bytes P = Pix(Order[i], B);
        // A repeat packet carries its pixel once; raw data carries all N copies.
        for (size_t k = 0; k < (Type == 10 && N > 1 ? 1 : N); ++k)
            F.insert(F.end(), P.begin(), P.end());
        i += N;
    }
    return F;
}

void ExpectPicture(const TBitmap& Bmp, uint8_t Depth) {
    ASSERT_EQ(Bmp.Width(), 3);
    ASSERT_EQ(Bmp.Height(), 2);
    const int B = Bmp.PixelFormat() == pf32bit ? 4 : 3;
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 3; ++X) {
            Bytes Want = Pix(Picture[Y][X], 4);
            // A 24-bit file has no fourth byte, and the reader is expected to fill it with 0. At
            // 32 bits it keeps letter + 3.
            if (Depth == 24) Want[3] = 0;
            Want.resize(size_t(B));
            Bytes Got(Bmp.ScanLine(Y) + X * B, Bmp.ScanLine(Y) + X * B + B);
            EXPECT_EQ(Got, Want) << "pixel " << X << "," << Y;
        }
}
} // namespace

TEST(TGAReader, BothTypesRowOrdersAndPixelOrders) {
    // 2 types x 2 depths x 4 descriptors = 16 files, each expected to read back as Picture.
    for (uint8_t Type : {2, 10})
        for (uint8_t Depth : {24, 32})
            for (uint8_t Desc : {0x00, 0x10, 0x20, 0x30}) {
                SCOPED_TRACE("type " + std::to_string(Type) + " depth " + std::to_string(Depth) +
                             " desc " + std::to_string(Desc));
                TMemoryStream S(MakeTGA(Type, Depth, Desc));
                TBitmap Bmp;
                ASSERT_TRUE(LoadTGAFromStream(S, Bmp));
                // Only a 24-bit file stored top row first, left to right stays 24 bits.
                EXPECT_EQ(Bmp.PixelFormat(), Depth == 24 && Desc == 0x20 ? pf24bit : pf32bit);
                ExpectPicture(Bmp, Depth);
            }
}

TEST(TGAReader, SkipsTheIdField) {
    TMemoryStream S(MakeTGA(10, 32, 0x20, 7));
    TBitmap Bmp;
    ASSERT_TRUE(LoadTGAFromStream(S, Bmp));
    ExpectPicture(Bmp, 32);
}

TEST(TGAReader, OnePixelBottomUpBecomes32BitsWithFourthByteZero) {
    // Bottom-up 1 x 1, 24 bits, with pixel bytes 10, 20, 30.
    Bytes F = Header(2, 1, 1, 24, 0);
    F.insert(F.end(), {10, 20, 30});
    TMemoryStream S(F);
    TBitmap Bmp;
    ASSERT_TRUE(LoadTGAFromStream(S, Bmp));
    EXPECT_EQ(Bmp.PixelFormat(), pf32bit);
    EXPECT_EQ(Bytes(Bmp.ScanLine(0), Bmp.ScanLine(0) + 4), (Bytes{10, 20, 30, 0}));
}

TEST(TGAReader, RefusedFilesGiveFalseAndKeepTheBitmap) {
    // Appends N filler bytes of 7 so that only the header is at fault, not a missing body.
    auto WithPixels = [](Bytes H, size_t N) {
        H.resize(H.size() + N, 7);
        return H;
    };
    Bytes Good = MakeTGA(2, 24, 0x20);
    Bytes GoodRLE = MakeTGA(10, 32, 0x20);
    // Each file must fail for one reason: truncation, an unsupported type, depth or colour map, a
    // zero side, a size too large, or too few pixel bytes. The last case claims a run of 3 and
    // then a raw packet of 128 with only two bytes behind it.
    const std::vector<std::pair<const char*, Bytes>> Cases = {
        {"empty file", {}},
        {"17 bytes", Bytes(Good.begin(), Good.begin() + 17)},
        {"colour-mapped (type 1)", WithPixels(Header(1, 2, 2, 24, 0), 12)},
        {"grey (type 3)", WithPixels(Header(3, 2, 2, 24, 0), 12)},
        {"run-length grey (type 11)", WithPixels(Header(11, 2, 2, 24, 0), 16)},
        {"16 bits", WithPixels(Header(2, 2, 2, 16, 0), 8)},
        {"8 bits", WithPixels(Header(2, 2, 2, 8, 0), 4)},
        {"colour map present", WithPixels(Header(2, 2, 2, 24, 0, 0, 1), 12)},
        {"width 0", WithPixels(Header(2, 0, 2, 24, 0), 12)},
        {"height 0", WithPixels(Header(2, 2, 0, 24, 0), 12)},
        {"60000 x 60000", WithPixels(Header(2, 60000, 60000, 32, 0), 64)},
        {"60000 x 60000 run-length", WithPixels(Header(10, 60000, 60000, 32, 0), 64)},
        {"32767 x 32767 without pixels", WithPixels(Header(2, 32767, 32767, 32, 0), 64)},
        {"32767 x 32767 run-length, few packets",
         WithPixels(Header(10, 32767, 32767, 32, 0), 5000)},
        {"ends early (type 2)", Bytes(Good.begin(), Good.end() - 1)},
        {"ends early (type 10)", Bytes(GoodRLE.begin(), GoodRLE.end() - 1)},
        {"ends inside the ID field", Bytes(Good.begin(), Good.begin() + 18)},
        {"run-length packets stop short", [] {
             Bytes F = Header(10, 2, 2, 24, 0);
             F.insert(F.end(), {0x82, 1, 2, 3, 0x7F, 1, 2});
             return F;
         }()}};
    for (auto& [Name, Data] : Cases) {
        SCOPED_TRACE(Name);
        TMemoryStream S(Data);
        // The header is kept but the ID length becomes 40 with no bytes after it.
        if (std::string(Name) == "ends inside the ID field") S.Data()[0] = 40;
        // A 1 x 1 pf8bit bitmap holding 42 acts as a marker; any change to its size, format or
        // byte shows that a refused load touched it.
        TBitmap Bmp(1, 1, pf8bit);
        Bmp.ScanLine(0)[0] = 42;
        EXPECT_FALSE(LoadTGAFromStream(S, Bmp));
        EXPECT_EQ(Bmp.Width(), 1);
        EXPECT_EQ(Bmp.PixelFormat(), pf8bit);
        EXPECT_EQ(Bmp.ScanLine(0)[0], 42);
    }
}

TEST(TGAReader, PacketsRunningPastTheEndAreCut) {
    // A 2 x 1 picture whose only packet claims 4 pixels.
    Bytes F = Header(10, 2, 1, 24, 0x20);
    // 0x83 claims a run of 4 with pixel bytes 1, 2, 3; only the 2 pixels the header allows must be
    // filled, and the load still succeeds.
    F.insert(F.end(), {0x83, 1, 2, 3});
    TMemoryStream S(F);
    TBitmap Bmp;
    ASSERT_TRUE(LoadTGAFromStream(S, Bmp));
    // Pixel bytes 1, 2, 3 come back as 0x030201.
    EXPECT_EQ(Bmp.PixelRGB(0, 0), 0x030201u);
    EXPECT_EQ(Bmp.PixelRGB(1, 0), 0x030201u);
}

TEST(TGAWriter, EveryFlagCombinationReadsBackTheSamePicture) {
    for (TPixelFormat Format : {pf24bit, pf32bit}) {
        TBitmap Src(5, 3, Format);
        const int B = Format == pf32bit ? 4 : 3;
        for (int Y = 0; Y < 3; ++Y)
            for (int X = 0; X < 5 * B; ++X) // the first three pixels of a row are equal
                Src.ScanLine(Y)[X] = uint8_t(Y * 40 + (X / B < 3 ? 0 : X / B) + X % B);
        // Flags 0 to 7 cover every combination of the three flag bits.
        for (uint8_t Flags = 0; Flags < 8; ++Flags) {
            SCOPED_TRACE("flags " + std::to_string(Flags));
            TMemoryStream S;
            ASSERT_TRUE(SaveTGAToStream(S, Src, Flags));
            EXPECT_EQ(S.Data()[2], (Flags & TGA_RLE) ? 10 : 2);
            // TGA_TOPDOWN must set descriptor bit 0x20 and TGA_RIGHTTOLEFT bit 0x10.
            EXPECT_EQ(S.Data()[17],
                      ((Flags & TGA_TOPDOWN) ? 0x20 : 0) | ((Flags & TGA_RIGHTTOLEFT) ? 0x10 : 0));
            if (!(Flags & TGA_RLE)) {
                EXPECT_EQ(S.Size(), 18 + 5 * 3 * B);
            }
            S.SetPosition(0);
            TBitmap Back;
            ASSERT_TRUE(LoadTGAFromStream(S, Back));
            ASSERT_EQ(Back.Width(), 5);
            ASSERT_EQ(Back.Height(), 3);
            for (int Y = 0; Y < 3; ++Y)
                for (int X = 0; X < 5; ++X) {
                    EXPECT_EQ(Back.PixelRGB(X, Y), Src.PixelRGB(X, Y));
                    if (Format == pf32bit) {
                        EXPECT_EQ(Back.ScanLine(Y)[4 * X + 3], Src.ScanLine(Y)[4 * X + 3]);
                    }
                }
        }
    }
}

TEST(TGAFile, SaveAndLoadThroughFiles) {
    TTempDir D;
    // Eight 4-byte pixels (32 bytes); letter fourth bytes are not 0, so they stay alpha at 32
    // bits.
    TBitmap Src = RowBitmap("AABCDDDD", pf32bit);
    ASSERT_TRUE(SaveTGAFile(D / "a.tga", Src, TGA_RLE));
    TBitmap Back;
    ASSERT_TRUE(LoadTGAFile(D / "a.tga", Back));
    EXPECT_EQ(Bytes(Back.ScanLine(0), Back.ScanLine(0) + 32),
              Bytes(Src.ScanLine(0), Src.ScanLine(0) + 32));
    // A failed load of a missing file must leave Back as loaded before, still 8 wide.
    EXPECT_FALSE(LoadTGAFile(D / "missing.tga", Back));
    EXPECT_EQ(Back.Width(), 8);
}

TEST(TGAFile, FailedSaveLeavesNoFileAndKeepsAnOldOne) {
    TTempDir D;
    TBitmap Bmp16(4, 4, pf16bit);
    EXPECT_FALSE(SaveTGAFile(D / "new.tga", Bmp16, TGA_RLE));
    EXPECT_FALSE(fs::exists(D / "new.tga"));
    WriteBytes(D / "old.tga", {1, 2, 3});
    // A failed save over an existing file must leave its three bytes as they were.
    EXPECT_FALSE(SaveTGAFile(D / "old.tga", Bmp16, 0));
    EXPECT_EQ(FileBytes(D / "old.tga"), (Bytes{1, 2, 3}));
    EXPECT_FALSE(SaveTGAFile(D / "no-such-folder/a.tga", TBitmap(2, 2, pf24bit), 0));
    // Only old.tga may remain: no partial or temporary file from the three failed saves.
    EXPECT_EQ(std::distance(fs::directory_iterator(D.Path), fs::directory_iterator()), 1);
}

// A complete 32767 x 32767 run-length file (every packet present) needs more than one picture
// may take, at 24 and at 32 bits: refused in every build alike, before anything is allocated.
TEST(TGAReader, ACompleteFileOf32767x32767IsRefusedAsTooLarge) {
    // Repeated at both depths, so the size limit holds for 3- and 4-byte pixels.
    for (uint8_t Depth : {uint8_t(24), uint8_t(32)}) {
        SCOPED_TRACE(int(Depth));
        const size_t B = Depth / 8;
        const size_t Pixels = size_t(32767) * 32767;
        Bytes F = Header(10, 32767, 32767, Depth, 0x20);
        // 32767 * 32767 = 1073676289 pixels make 8388097 packets: 8388096 runs of 128 and a last
        // run of 1. That is about 33.6 MB of packets at 24 bits and 41.9 MB at 32.
        const size_t Packets = (Pixels + 127) / 128;
        F.reserve(F.size() + Packets * (1 + B));
        for (size_t P = 0; P < Packets; ++P) {
            const size_t N = std::min<size_t>(128, Pixels - P * 128);
            F.push_back(uint8_t(0x80 | (N - 1)));
            for (size_t K = 0; K < B; ++K)
                F.push_back(uint8_t(K + 1));
        }
        TMemoryStream S(std::move(F));
        TBitmap Bmp(1, 1, pf8bit);
        // The bitmap marker must survive: the refusal comes from the header and packets, not from
        // a failed allocation.
        EXPECT_FALSE(LoadTGAFromStream(S, Bmp));
        EXPECT_EQ(Bmp.Width(), 1);
    }
}
