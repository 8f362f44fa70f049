/*
 * Tests BMP writing and reading and TDIB's size limits. Pictures are saved, loaded from memory or
 * from files in a temporary directory, and compared byte for byte or pixel for pixel. MakeBmp
 * assembles headers by hand so that unusual and malformed files can be given to LoadFromMemory.
 * RleBmp and Indices do the same for run-length data and read the raw palette indices back. Each
 * failure test checks that EDIBError is raised and that the target picture keeps its earlier width
 * and pixel bytes.
 */
#include "DIB.h"
#include "LittleEndian.h"
#include "SafeSave.h"
#include "Streams.h"

#include "TestSupport.h"
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
using TempDir = TTempDir;

// A hand-built BMP: file header, info header of InfoSize bytes (12 = OS/2 core), then
// Extra (masks), the colour table and the pixels. OffBits 0 means "right after the table".
struct TBmpSpec {
    // 12 selects the core layout with 16-bit sides in MakeBmp; any other value uses the 32-bit
    // field layout.
    uint32_t InfoSize = 40;
    // A negative Height writes a top-down file.
    int32_t Width = 1, Height = 1;
    uint16_t Bits = 24;
    uint32_t Compression = 0;
    uint32_t ClrUsed = 0;
    std::vector<uint32_t> HeaderMasks; // written into V4/V5 headers at offset 40
    std::vector<uint8_t> Extra;
    std::vector<uint8_t> Palette;
    std::vector<uint8_t> Pixels;
    uint32_t OffBits = 0;
};

std::vector<uint8_t> MakeBmp(const TBmpSpec& S) {
    // The buffer first takes room for the largest, 124-byte header, so every field write fits even
    // when InfoSize is shorter.
    std::vector<uint8_t> F(14 + std::max<uint32_t>(S.InfoSize, 124), 0);
    F[0] = 'B';
    F[1] = 'M';
    uint8_t* I = F.data() + 14;
    le::PutU32(I, S.InfoSize);
    // The core header stores width, height, planes and bits as 16-bit fields.
    if (S.InfoSize == 12) {
        le::PutU16(I + 4, uint16_t(S.Width));
        le::PutU16(I + 6, uint16_t(S.Height));
        le::PutU16(I + 8, 1);
        le::PutU16(I + 10, S.Bits);
    } else {
        le::PutI32(I + 4, S.Width);
        le::PutI32(I + 8, S.Height);
        le::PutU16(I + 12, 1);
        le::PutU16(I + 14, S.Bits);
        // Compression sits at offset 16 and biClrUsed at 32 of the info header.
        le::PutU32(I + 16, S.Compression);
        le::PutU32(I + 32, S.ClrUsed);
        for (size_t K = 0; K < S.HeaderMasks.size(); ++K)
            le::PutU32(I + 40 + 4 * K, S.HeaderMasks[K]);
    }
    F.resize(14 + S.InfoSize); // the fields beyond a short header are cut off
    F.insert(F.end(), S.Extra.begin(), S.Extra.end());
    F.insert(F.end(), S.Palette.begin(), S.Palette.end());
    // Written before the pixels are appended, so F.size() is exactly where they will start unless
    // OffBits overrides it.
    le::PutU32(F.data() + 10, S.OffBits ? S.OffBits : uint32_t(F.size()));
    F.insert(F.end(), S.Pixels.begin(), S.Pixels.end());
    // The file size goes in last, once the pixels are appended.
    le::PutU32(F.data() + 2, uint32_t(F.size()));
    return F;
}

// Three little-endian masks, red then green then blue, meant to follow a 40-byte header when
// Compression is 3.
std::vector<uint8_t> Masks(uint32_t R, uint32_t G, uint32_t B) {
    std::vector<uint8_t> M(12);
    le::PutU32(M.data(), R);
    le::PutU32(M.data() + 4, G);
    le::PutU32(M.data() + 8, B);
    return M;
}

TDIB Load(const std::vector<uint8_t>& F) {
    TDIB D;
    D.LoadFromMemory(F.data(), F.size());
    return D;
}
} // namespace

// Three pixels take 9 bytes, padded to 12, so two rows make 54 + 24 = 78 bytes, with pixels at
// offset 54.
TEST(BmpFile, Writes24BitsWithPaddedRowsExactly) {
    TDIB D(3, 2, 24);
    // Top row: red, green, blue; bottom row: white, black, grey.
    const uint8_t Top[9] = {0, 0, 255, 0, 255, 0, 255, 0, 0};
    const uint8_t Bottom[9] = {255, 255, 255, 0, 0, 0, 128, 128, 128};
    // ScanLine(0) is the top row, which the file stores last.
    std::memcpy(D.ScanLine(0), Top, 9);
    std::memcpy(D.ScanLine(1), Bottom, 9);
    const std::vector<uint8_t> Expected = {
        'B', 'M', 78,  0, 0,   0, 0,   0,   0,   0, 54, 0, 0, 0, // file header
        40,  0,   0,   0, 3,   0, 0,   0,   2,   0, 0,  0, 1, 0,
        24,  0, // size, width, height, planes, bits
        0,   0,   0,   0, 24,  0, 0,   0,   0,   0, 0,  0, 0, 0,
        0,   0,                                            // BI_RGB, image size, resolution
        0,   0,   0,   0, 0,   0, 0,   0,                  // colours used, important
        255, 255, 255, 0, 0,   0, 128, 128, 128, 0, 0,  0, // bottom row first, padded
        0,   0,   255, 0, 255, 0, 255, 0,   0,   0, 0,  0, // top row
    };
    EXPECT_EQ(D.SaveToMemory(), Expected);
    TDIB R = Load(Expected);
    // Row 0 is the top row, whose first pixel is stored as bytes 0, 0, 255, which is red.
    EXPECT_EQ(R.PixelRGB(0, 0), 0xFF0000u);
    EXPECT_EQ(R.PixelRGB(2, 0), 0x0000FFu);
    EXPECT_EQ(R.PixelRGB(2, 1), 0x808080u);
}

TEST(BmpFile, RoundTripsEveryDepth) {
    struct Case {
        int Bits;
        int Colors;
        uint32_t R, G, B;
    };
    // The 8-bit case with 16 colours checks a table shorter than 256 entries; the two 16-bit cases
    // check both mask layouts.
    const Case Cases[] = {{1, 2, 0, 0, 0},
                          {4, 16, 0, 0, 0},
                          {8, 256, 0, 0, 0},
                          {8, 16, 0, 0, 0},
                          {16, 0, 0x7C00, 0x3E0, 0x1F},
                          {16, 0, 0xF800, 0x7E0, 0x1F},
                          {24, 0, 0, 0, 0},
                          {32, 0, 0, 0, 0}};
    TempDir Dir;
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Bits) + " bits, " + std::to_string(C.Colors) + " colours");
        TDIB D(7, 5, C.Bits);
        // The pattern fills the padding bytes too, so the comparison below also covers them.
        for (size_t I = 0; I < D.Size(); ++I)
            D.PBits()[I] = uint8_t(I * 37 + 11);
        if (C.Bits <= 8) {
            for (int I = 0; I < 256; ++I)
                D.ColorTable()[I] = I < C.Colors
                                        ? TRGBQuad{uint8_t(I), uint8_t(255 - I), uint8_t(I * 3), 0}
                                        : TRGBQuad{};
            D.SetColorCount(C.Colors);
        }
        if (C.Bits == 16) D.SetBitMasks(C.R, C.G, C.B);
        const std::vector<uint8_t> F = D.SaveToMemory();
        EXPECT_EQ(le::GetI32(F.data() + 22), 5); // bottom-up
        // Compression at offset 30 is 3 (bit fields) for 16 bits and 0 otherwise.
        EXPECT_EQ(le::GetU32(F.data() + 30), C.Bits == 16 ? 3u : 0u);
        if (C.Bits <= 8) {
            EXPECT_EQ(le::GetU32(F.data() + 46), uint32_t(C.Colors));
            // The pixels follow 54 header bytes and 4 bytes per colour: 16 colours put them at
            // 118.
            EXPECT_EQ(le::GetU32(F.data() + 10), 54u + 4u * C.Colors);
        }
        if (C.Bits == 16) {
            // The masks follow the 40-byte header at file offset 54.
            EXPECT_EQ(le::GetU32(F.data() + 54), C.R);
            EXPECT_EQ(le::GetU32(F.data() + 58), C.G);
            EXPECT_EQ(le::GetU32(F.data() + 62), C.B);
        }

        const std::string Name = Dir / ("d" + std::to_string(C.Bits) + ".bmp");
        D.SaveToFile(Name);
        // SaveToFile must write the same bytes as SaveToMemory.
        EXPECT_EQ(ReadWholeFile(Name), F);
        TDIB R;
        R.LoadFromFile(Name);
        EXPECT_EQ(R.BitCount(), C.Bits);
        EXPECT_EQ(R.Width(), 7);
        EXPECT_EQ(R.Height(), 5);
        EXPECT_EQ(std::vector<uint8_t>(R.PBits(), R.PBits() + R.Size()),
                  std::vector<uint8_t>(D.PBits(), D.PBits() + D.Size()));
        if (C.Bits <= 8) {
            EXPECT_EQ(R.ColorCount(), C.Colors);
            EXPECT_EQ(R.ColorTable(), D.ColorTable());
        }
        if (C.Bits == 16) {
            EXPECT_EQ(R.RBitMask(), C.R);
            EXPECT_EQ(R.GBitMask(), C.G);
            EXPECT_EQ(R.BBitMask(), C.B);
        }
        for (int Y = 0; Y < 5; ++Y)
            for (int X = 0; X < 7; ++X)
                ASSERT_EQ(R.PixelRGB(X, Y), D.PixelRGB(X, Y));
    }
}

TEST(BmpFile, TopDownFileBecomesBottomUp) {
    TBmpSpec S;
    S.Width = 1;
    S.Height = -3;
    // File rows top first: red, green, blue (each padded to 4 bytes).
    S.Pixels = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    TDIB D = Load(MakeBmp(S));
    EXPECT_EQ(D.Height(), 3);
    EXPECT_EQ(D.PixelRGB(0, 0), 0xFF0000u);
    EXPECT_EQ(D.PixelRGB(0, 1), 0x00FF00u);
    EXPECT_EQ(D.PixelRGB(0, 2), 0x0000FFu);
    // The bottom row is blue, whose first stored byte, blue, is 255.
    EXPECT_EQ(D.PBits()[0], 255); // memory keeps the bottom (blue) row first
}

TEST(BmpFile, ReadsOneAndFourBitPixels) {
    TBmpSpec S;
    S.Width = 10;
    S.Height = 2;
    S.Bits = 1;
    S.Palette = {0, 0, 0, 0, 255, 255, 255, 0};
    // Bottom row 1000000001, top row 0101010101; each row padded to 4 bytes.
    S.Pixels = {0x80, 0x40, 0, 0, 0x55, 0x40, 0, 0};
    TDIB D = Load(MakeBmp(S));
    // With ClrUsed 0, the count is 2^1.
    EXPECT_EQ(D.ColorCount(), 2);
    for (int X = 0; X < 10; ++X) {
        EXPECT_EQ(D.PixelRGB(X, 0), X % 2 ? 0xFFFFFFu : 0u) << X;
        EXPECT_EQ(D.PixelRGB(X, 1), (X == 0 || X == 9) ? 0xFFFFFFu : 0u) << X;
    }

    // 4 bits with a three-entry table: the rest of the table stays black.
    TBmpSpec F;
    F.Width = 3;
    F.Height = 1;
    F.Bits = 4;
    F.ClrUsed = 3;
    F.Palette = {1, 2, 3, 0, 10, 20, 30, 0, 100, 110, 120, 0};
    // 0x21 holds index 2 for pixel 0 and index 1 for pixel 1; the zero byte gives index 0 to pixel
    // 2.
    F.Pixels = {0x21, 0x00, 0, 0};
    D = Load(MakeBmp(F));
    EXPECT_EQ(D.ColorCount(), 3);
    // Entry 2 is stored as blue 100, green 110, red 120, which reads as 0x786E64.
    EXPECT_EQ(D.PixelRGB(0, 0), 0x786E64u); // high nibble first
    EXPECT_EQ(D.PixelRGB(1, 0), 0x1E140Au);
    EXPECT_EQ(D.PixelRGB(2, 0), 0x030201u);
    for (int I = 3; I < 256; ++I)
        EXPECT_EQ(D.ColorTable()[I], TRGBQuad{});
}

TEST(BmpFile, ReadsOtherHeaderForms) {
    // 16 bits BI_RGB is 5-5-5.
    TBmpSpec S;
    S.Bits = 16;
    // Read as the little-endian word 0x7C00, which is all red bits in 5-5-5.
    S.Pixels = {0x00, 0x7C, 0, 0};
    TDIB D = Load(MakeBmp(S));
    EXPECT_TRUE(D.Is555());
    EXPECT_EQ(D.PixelRGB(0, 0), 0xFF0000u);

    // 40-byte header with 5-6-5 masks after it.
    S.Compression = 3;
    S.Extra = Masks(0xF800, 0x07E0, 0x001F);
    // The word 0x07E0 fills the 5-6-5 green mask, so green reads 255.
    S.Pixels = {0xE0, 0x07, 0, 0};
    D = Load(MakeBmp(S));
    EXPECT_EQ(D.RBitMask(), 0xF800u);
    EXPECT_EQ(D.PixelRGB(0, 0), 0x00FF00u);

    // V5 header, 32 bits with the standard masks inside the header.
    TBmpSpec V;
    V.InfoSize = 124;
    V.Bits = 32;
    V.Compression = 3;
    // The fourth mask in the header is the alpha one.
    V.HeaderMasks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    V.Pixels = {0x10, 0x20, 0x30, 0x40};
    D = Load(MakeBmp(V));
    EXPECT_EQ(D.BitCount(), 32);
    // The bytes are blue 0x10, green 0x20, red 0x30; the fourth byte is dropped.
    EXPECT_EQ(D.PixelRGB(0, 0), 0x302010u);

    // OS/2 core header, 8 bits, three-byte table entries of which only two are present.
    TBmpSpec O;
    O.InfoSize = 12;
    O.Width = 2;
    O.Bits = 8;
    O.Palette = {1, 2, 3, 4, 5, 6};
    O.Pixels = {1, 0, 0, 0};
    D = Load(MakeBmp(O));
    // Only two three-byte entries lie before the pixels, and the test expects the count to be two.
    EXPECT_EQ(D.ColorCount(), 2);
    EXPECT_EQ(D.PixelRGB(0, 0), 0x060504u);
    // Index 0 is entry 1, 2, 3 in blue-green-red order, giving 0x030201.
    EXPECT_EQ(D.PixelRGB(1, 0), 0x030201u);
}

TEST(BmpFile, HostileFilesFailCleanly) {
    auto Spec = [](auto Change) {
        TBmpSpec S;
        S.Width = 2;
        S.Height = 2;
        // Two 24-bit pixels take 6 bytes, padded to 8, so 16 bytes cover both rows.
        S.Pixels.assign(16, 7);
        Change(S);
        return MakeBmp(S);
    };
    std::vector<uint8_t> Valid = Spec([](TBmpSpec&) {});
    std::vector<uint8_t> Truncated(Valid.begin(), Valid.end() - 1);
    std::vector<uint8_t> NoSignature = Valid;
    NoSignature[0] = 'X';
    std::vector<uint8_t> OffPastEnd = Valid;
    // Offset 10 is bfOffBits.
    le::PutU32(OffPastEnd.data() + 10, 0xFFFFFFF0u);
    std::vector<uint8_t> OffInHeader = Valid;
    le::PutU32(OffInHeader.data() + 10, 20);
    // 256 colours are claimed, but only 16 bytes of table follow and no pixels.
    std::vector<uint8_t> PaletteCut = Spec([](TBmpSpec& S) {
        S.Bits = 8;
        S.ClrUsed = 256;
        S.Palette.assign(16, 0);
        S.Pixels.clear();
    });
    // The "huge claimed size" case at 24 bits needs 98304 x 32767 = 3221127168 bytes, over
    // MaxPictureBytes. In the RLE cases the bytes of 7 read as runs of seven pixels, wider than
    // the two-pixel rows.
    const struct {
        const char* Name;
        std::vector<uint8_t> File;
    } Cases[] = {
        {"width 0", Spec([](TBmpSpec& S) { S.Width = 0; })},
        {"width -5", Spec([](TBmpSpec& S) { S.Width = -5; })},
        {"width 40000", Spec([](TBmpSpec& S) { S.Width = 40000; })},
        {"height 40000", Spec([](TBmpSpec& S) { S.Height = 40000; })},
        {"height -40000", Spec([](TBmpSpec& S) { S.Height = -40000; })},
        {"height INT_MIN", Spec([](TBmpSpec& S) { S.Height = INT32_MIN; })},
        {"huge claimed size", Spec([](TBmpSpec& S) { S.Width = S.Height = 32767; })},
        {"huge claimed 32 bits", Spec([](TBmpSpec& S) {
             // At 32 bits a row takes 131068 bytes.
             S.Width = S.Height = 32767;
             S.Bits = 32;
         })},
        {"bfOffBits past the end", OffPastEnd},
        {"bfOffBits inside the headers", OffInHeader},
        {"RLE8", Spec([](TBmpSpec& S) {
             S.Bits = 8;
             S.Compression = 1;
         })},
        {"RLE4", Spec([](TBmpSpec& S) {
             S.Bits = 4;
             S.Compression = 2;
         })},
        {"JPEG", Spec([](TBmpSpec& S) { S.Compression = 4; })},
        {"7 bits", Spec([](TBmpSpec& S) { S.Bits = 7; })},
        {"0 bits", Spec([](TBmpSpec& S) { S.Bits = 0; })},
        {"bit fields on 24 bits", Spec([](TBmpSpec& S) {
             S.Compression = 3;
             S.Extra = Masks(0xFF0000, 0xFF00, 0xFF);
         })},
        {"odd 16-bit masks", Spec([](TBmpSpec& S) {
             S.Bits = 16;
             S.Compression = 3;
             // These 4-4-4 masks are neither 5-5-5 nor 5-6-5, and the test expects them refused.
             S.Extra = Masks(0xF000, 0x0F00, 0x00F0);
         })},
        {"odd 32-bit masks", Spec([](TBmpSpec& S) {
             S.Bits = 32;
             S.Compression = 3;
             S.Extra = Masks(0xFF, 0xFF00, 0xFF0000);
         })},
        {"masks cut off", Spec([](TBmpSpec& S) {
             S.Bits = 16;
             S.Compression = 3;
             S.Pixels.clear();
         })},
        {"header size 20", Spec([](TBmpSpec& S) { S.InfoSize = 20; })},
        {"colour table past the end", PaletteCut},
        {"truncated pixels", Truncated},
        {"truncated header", std::vector<uint8_t>(Valid.begin(), Valid.begin() + 30)},
        {"ten bytes", std::vector<uint8_t>(Valid.begin(), Valid.begin() + 10)},
        {"empty", {}},
        {"no signature", NoSignature},
    };
    TempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A known picture and byte let the test see that a failed load changes nothing.
        TDIB D(1, 1, 8);
        D.PBits()[0] = 42;
        EXPECT_THROW(D.LoadFromMemory(C.File.data(), C.File.size()), EDIBError);
        // A failed load leaves the picture as it was.
        EXPECT_EQ(D.Width(), 1);
        EXPECT_EQ(D.PBits()[0], 42);
        // The same bytes are written to a file to check that LoadFromFile also raises EDIBError.
        SaveFileSafely(Dir / "bad.bmp", C.File);
        EXPECT_THROW(D.LoadFromFile(Dir / "bad.bmp"), EDIBError);
    }
}

TEST(BmpFile, EmptyPictureIsNotSaved) {
    TDIB D;
    // A default TDIB is 0 x 0.
    EXPECT_THROW(D.SaveToMemory(), EDIBError);
    TempDir Dir;
    EXPECT_THROW(D.SaveToFile(Dir / "e.bmp"), EDIBError);
    // A refused save leaves no file behind.
    EXPECT_FALSE(FileExists(Dir / "e.bmp"));
}

TEST(BmpFile, MissingFileRaisesOpenError) {
    TempDir Dir;
    TDIB D;
    // A missing file raises the open error, not EDIBError.
    EXPECT_THROW(D.LoadFromFile(Dir / "none.bmp"), EFOpenError);
}

// A picture whose pixels take more than one picture may (what a 32-bit build can hold in one
// block) is refused in every build alike, and the picture keeps what it had.
TEST(DIB, PicturesLargerThanOnePictureMayTakeAreRefusedInEveryBuild) {
    const struct {
        int W, H, Bits;
    } Cases[] = {{32767, 32767, 32}, {32767, 32767, 24}, {23171, 23170, 32}, {32767, 21846, 24}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.W) + "x" + std::to_string(C.H) + "x" +
                     std::to_string(C.Bits));
        ASSERT_GT(TDIB::RowBytes(C.W, C.Bits) * C.H, MaxPictureBytes);
        TDIB D(2, 1, 8);
        D.PBits()[1] = 42;
        try {
            D.SetSize(C.W, C.H, C.Bits);
            ADD_FAILURE() << "no error";
        } catch (const EDIBError& E) {
            // PixelBytes puts "too large" in its message.
            EXPECT_NE(std::string(E.what()).find("too large"), std::string::npos) << E.what();
        }
        EXPECT_EQ(D.Width(), 2);
        EXPECT_EQ(D.BitCount(), 8);
        EXPECT_EQ(D.PBits()[1], 42);
    }
    // 16 bits needs 65536 x 32767 = 2147418112 bytes, still within the limit; 8 bits needs half as
    // much.
    EXPECT_LE(TDIB::RowBytes(32767, 16) * 32767, MaxPictureBytes);
    EXPECT_LE(TDIB::RowBytes(32767, 8) * 32767, MaxPictureBytes);
}

// A real 32767 x 32767 BMP at 24 bits (a sparse file of 3 GiB) is refused as too large, in
// the 32-bit build as in the 64-bit one, before its pixels are read.
TEST(BmpFile, A32767x32767FileAt24BitsIsRefusedAsTooLarge) {
    TempDir Dir;
    const std::string Name = Dir / "huge.bmp";
    const std::vector<uint8_t> Head = MakeBmp([] {
        TBmpSpec S;
        S.Width = S.Height = 32767;
        return S;
    }());
    {
        TFileStream F(Name, TFileMode::Create);
        F.WriteAt(0, Head.data(), Head.size());
        // Extends the file to the full pixel size without writing the pixels.
        F.SetSize(int64_t(Head.size()) + TDIB::RowBytes(32767, 24) * 32767);
    }
    TDIB D(1, 1, 8);
    try {
        D.LoadFromFile(Name);
        ADD_FAILURE() << "no error";
    } catch (const EDIBError& E) {
        EXPECT_NE(std::string(E.what()).find("too large"), std::string::npos) << E.what();
    }
    // The width is unchanged, so the refusal came before anything was replaced.
    EXPECT_EQ(D.Width(), 1);
}

namespace {
// A bottom-up picture of W x H at Bits (4 or 8) whose pixels are the given run-length codes.
std::vector<uint8_t> RleBmp(int W, int H, uint16_t Bits, std::vector<uint8_t> Codes) {
    TBmpSpec S;
    S.Width = W;
    S.Height = H;
    S.Bits = Bits;
    S.Compression = Bits == 8 ? 1 : 2;
    // 4 << Bits bytes is 2^Bits four-byte entries: 256 for 8 bits, 16 for 4 bits.
    S.Palette.assign(size_t(4) << Bits, 0);
    S.Pixels = std::move(Codes);
    return MakeBmp(S);
}

// The palette indices of D, rows from the bottom as stored.
std::vector<std::vector<int>> Indices(const TDIB& D) {
    std::vector<std::vector<int>> Rows;
    for (int Y = 0; Y < D.Height(); ++Y) {
        // Rows are read straight from the buffer, bottom first, one stride apart.
        const uint8_t* R = D.PBits() + size_t(Y) * size_t(D.WidthBytes());
        std::vector<int> Row;
        for (int X = 0; X < D.Width(); ++X)
            Row.push_back(D.BitCount() == 8 ? R[X] : (X & 1 ? R[X / 2] & 15 : R[X / 2] >> 4));
        Rows.push_back(Row);
    }
    return Rows;
}
} // namespace

TEST(BmpFile, DecodesRunLengthPictures) {
    using Rows = std::vector<std::vector<int>>;
    // In the first case, 3,9 and 1,5 fill the bottom row with 9, 9, 9, 5; 0,0 ends the line; 2,7
    // writes two 7s; 0,1 ends the picture. Pixels no code reaches stay 0. An absolute run 0,n is
    // padded to an even byte count, and a delta 0,2,dx,dy moves right by dx and up by dy.
    const struct {
        const char* Name;
        int W, H;
        uint16_t Bits;
        std::vector<uint8_t> Codes;
        Rows Expected; // bottom row first
    } Cases[] = {
        {"RLE8 runs and end of line",
         4,
         2,
         8,
         {3, 9, 1, 5, 0, 0, 2, 7, 0, 1},
         {{9, 9, 9, 5}, {7, 7, 0, 0}}},
        {"RLE8 absolute run, padded", 5, 1, 8, {0, 3, 1, 2, 3, 0, 2, 4, 0, 1}, {{1, 2, 3, 4, 4}}},
        {"RLE8 delta skips pixels",
         4,
         3,
         8,
         {1, 6, 0, 2, 2, 1, 1, 8, 0, 0, 4, 3, 0, 1},
         {{6, 0, 0, 0}, {0, 0, 0, 8}, {3, 3, 3, 3}}},
        {"RLE8 without end of picture after the last row", 2, 1, 8, {2, 4, 0, 0}, {{4, 4}}},
        {"RLE4 alternating nibbles", 5, 1, 4, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}},
        {"RLE4 absolute run of odd length",
         5,
         2,
         4,
         {0, 3, 0xAB, 0xC0, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1},
         {{10, 11, 12, 0, 0}, {1, 2, 3, 4, 5}}},
        {"RLE4 delta", 4, 2, 4, {0, 2, 3, 1, 1, 0x70, 0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 7}}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TDIB D = Load(RleBmp(C.W, C.H, C.Bits, C.Codes));
        EXPECT_EQ(D.BitCount(), C.Bits);
        // Indices lists rows bottom first, matching Expected.
        EXPECT_EQ(Indices(D), C.Expected);
    }
}

TEST(BmpFile, DamagedRunLengthPicturesFailCleanly) {
    const struct {
        const char* Name;
        std::vector<uint8_t> File;
    } Cases[] = {
        {"run past the right edge", RleBmp(2, 1, 8, {3, 1, 0, 1})},
        {"run past the top row", RleBmp(2, 1, 8, {0, 0, 1, 1, 0, 1})},
        {"absolute run past the edge", RleBmp(2, 1, 8, {0, 3, 1, 2, 3, 0, 0, 1})},
        {"delta past the edge", RleBmp(2, 2, 8, {0, 2, 3, 0, 0, 1})},
        {"delta above the picture", RleBmp(2, 2, 8, {0, 2, 0, 3, 0, 1})},
        {"truncated in a run", RleBmp(4, 2, 8, {2, 1, 0})},
        {"truncated in an absolute run", RleBmp(4, 2, 8, {0, 4, 1, 2})},
        {"truncated in a delta", RleBmp(4, 2, 8, {0, 2, 1})},
        {"no end of picture with rows left", RleBmp(4, 2, 8, {4, 1, 0, 0})},
        {"RLE4 run past the edge", RleBmp(3, 1, 4, {4, 0x11, 0, 1})},
        {"RLE8 on 4 bits",
         [] {
             auto F = RleBmp(2, 1, 4, {2, 1, 0, 1});
             // Offset 30 set to 1 asks for RLE8 on a 4-bit picture.
             le::PutU32(F.data() + 30, 1);
             return F;
         }()},
        {"top-down RLE8",
         [] {
             auto F = RleBmp(2, 1, 8, {2, 1, 0, 1});
             // Offset 22 set to -1 makes the run-length picture top-down.
             le::PutI32(F.data() + 22, -1);
             return F;
         }()},
        {"size image past the end",
         [] {
             auto F = RleBmp(2, 1, 8, {2, 1, 0, 1});
             // Offset 34 is biSizeImage; 1000 bytes run past the end of the file.
             le::PutU32(F.data() + 34, 1000);
             return F;
         }()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TDIB D(1, 1, 8);
        D.PBits()[0] = 42;
        EXPECT_THROW(D.LoadFromMemory(C.File.data(), C.File.size()), EDIBError);
        EXPECT_EQ(D.Width(), 1);
        // The picture keeps its earlier pixel byte after each refused load.
        EXPECT_EQ(D.PBits()[0], 42);
    }
}

TEST(BmpFile, TheHeadersGiveTheFilesExtent) {
    for (int Bits : {1, 4, 8, 16, 24, 32}) {
        TDIB D(7, 5, Bits);
        const std::vector<uint8_t> F = D.SaveToMemory();
        TBmpExtent E;
        // Only the head bytes are passed, as a caller probing a file would have them.
        ASSERT_TRUE(BmpExtentOf(F.data(), std::min<size_t>(F.size(), BmpHeadBytes), E)) << Bits;
        EXPECT_EQ(E.FileBytes, int64_t(F.size())) << Bits;
        // RowBytes in the extent covers all rows: stride times 5.
        EXPECT_EQ(E.RowBytes, TDIB::RowBytes(7, Bits) * 5) << Bits;
    }
    TDIB D(7, 5, 8);
    std::vector<uint8_t> F = D.SaveToMemory();
    TBmpExtent E;
    // Too short, no signature, sides out of range, pixels far into the file: no extent.
    EXPECT_FALSE(BmpExtentOf(F.data(), 20, E));
    std::vector<uint8_t> G = F;
    G[0] = 'X';
    EXPECT_FALSE(BmpExtentOf(G.data(), G.size(), E));
    G = F;
    // Offset 18 is the width; 40000 exceeds MaxPictureSide.
    le::PutI32(G.data() + 18, 40000);
    EXPECT_FALSE(BmpExtentOf(G.data(), G.size(), E));
    G = F;
    // A bfOffBits far beyond 1 MiB is refused.
    le::PutU32(G.data() + 10, 0xFFFFFF00u);
    EXPECT_FALSE(BmpExtentOf(G.data(), G.size(), E));
    // Run-length data take the size their header gives.
    G = F;
    le::PutU32(G.data() + 30, 1);
    le::PutU32(G.data() + 34, 300);
    ASSERT_TRUE(BmpExtentOf(G.data(), G.size(), E));
    // With compression 1 and biSizeImage 300, the extent is the pixel offset plus 300.
    EXPECT_EQ(E.FileBytes, int64_t(le::GetU32(G.data() + 10)) + 300);
}
