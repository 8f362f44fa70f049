/*
 * Checks Tormalune's picture routines through their public calls. These cover TrimDIB's box at
 * each depth and with symmetric widening, and CropDIB's copying, padding and errors. They also
 * cover the kind codes of loading and saving, placement files, folder scanning and the text
 * routines under Tormalune's limits. Small helpers write raw stored bytes, so each test sets
 * exactly the values TrimDIB compares against background.
 */
#include "TormPictures.h"

#include "PngImage.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using torm::TRect;

namespace {

std::string ReadText(const std::string& Name) {
    const std::vector<uint8_t> B = FileBytes(Name);
    return std::string(B.begin(), B.end());
}

// Sets pixel (X, Y) of a 24- or 32-bit picture to the stored bytes blue, green, red(, fourth).
void Put(TDIB& D, int X, int Y, std::initializer_list<uint8_t> Bytes) {
    // Pixels start at X times the bytes per pixel, so Put also serves 8- and 16-bit pictures;
    // packed depths are written through ScanLine by hand.
    uint8_t* P = D.ScanLine(Y) + X * (D.BitCount() / 8);
    for (uint8_t B : Bytes)
        *P++ = B;
}

void Fill(TDIB& D, std::initializer_list<uint8_t> Bytes) {
    for (int Y = 0; Y < D.Height(); ++Y)
        for (int X = 0; X < D.Width(); ++X)
            Put(D, X, Y, Bytes);
}

TRect Trim(const TDIB& D, bool Symmetric = false) {
    // Starting from -1 everywhere makes a TrimDIB that left Rect unwritten show in the comparison.
    TRect R{-1, -1, -1, -1};
    torm::TrimDIB(D, Symmetric, R);
    return R;
}

} // namespace

TEST(TrimDIB, OneContentPixelGivesItsBoxAndTheCropKeepsIt) {
    TDIB D(20, 12, 24);
    Put(D, 5, 7, {1, 2, 3});
    const TRect R = Trim(D);
    // Right and Bottom are exclusive, so the single pixel at (5, 7) gives 6 and 8.
    EXPECT_EQ(R, (TRect{5, 7, 6, 8}));
    torm::CropDIB(&D, R);
    ASSERT_EQ(D.Width(), 1);
    ASSERT_EQ(D.Height(), 1);
    EXPECT_EQ(D.BitCount(), 24);
    EXPECT_EQ(D.PixelRGB(0, 0), 0x030201u);
}

TEST(TrimDIB, BackgroundOnlyGivesTheWholePicture) {
    for (bool Grey : {false, true}) {
        TDIB D(7, 5, 24);
        if (Grey) Fill(D, {0x7B, 0x7D, 0x7B});
        const TDIB Before = D;
        const TRect R = Trim(D);
        EXPECT_EQ(R, (TRect{0, 0, 7, 5})) << Grey;
        EXPECT_EQ(Trim(D, true), (TRect{0, 0, 7, 5})) << Grey;
        torm::CropDIB(&D, R);
        EXPECT_EQ(D.Width(), 7);
        EXPECT_EQ(D.Height(), 5);
        // A box of the whole picture must leave every byte, row padding included, as it was.
        EXPECT_TRUE(std::equal(D.PBits(), D.PBits() + D.Size(), Before.PBits()));
    }
    EXPECT_EQ(Trim(TDIB(0, 0, 24)), (TRect{0, 0, 0, 0}));
}

TEST(TrimDIB, SymmetricWidensAboutTheCentre) {
    TDIB D(100, 10, 24);
    for (int X = 30; X <= 70; ++X)
        Put(D, X, 4, {9, 9, 9});
    EXPECT_EQ(Trim(D), (TRect{30, 4, 71, 5}));
    EXPECT_EQ(Trim(D, true), (TRect{29, 4, 71, 5})); // d = max(20, 21)
    // Widening stops at the picture's edges.
    TDIB E(100, 3, 24);
    Put(E, 1, 0, {9, 9, 9});
    Put(E, 60, 2, {9, 9, 9});
    // Content spans columns 1..60 (Right 61), so C 50 gives D = max(49, 11) = 49, and C + D = 99
    // stays below the width.
    EXPECT_EQ(Trim(E, true), (TRect{1, 0, 99, 3}));
    TDIB F(11, 1, 24); // centre 5
    Put(F, 9, 0, {9, 9, 9});
    EXPECT_EQ(Trim(F, true), (TRect{0, 0, 10, 1})); // d = max(4, 5)
}

// What counts as background at each depth: the stored value 0, and 0x7B7D7B where a pixel
// can hold it.
TEST(TrimDIB, BackgroundByDepth) {
    // Pixel bytes are given in stored order. At 24 bits, {0x7D, 0x7B, 0x7B} has blue 0x7D and the
    // value 0x7D7B7B. At 16 bits, {0x7B, 0x7D} is the word 0x7D7B. Neither is background.
    struct Case {
        int Bits;
        std::initializer_list<uint8_t> Pixel;
        bool Content;
    } Cases[] = {
        {32, {0x7B, 0x7D, 0x7B, 0x00}, false},
        {32, {0x7B, 0x7D, 0x7B, 0xFF}, true},
        {32, {0x00, 0x00, 0x00, 0x00}, false},
        {32, {0x00, 0x00, 0x00, 0x01}, true},
        {24, {0x7B, 0x7D, 0x7B}, false},
        {24, {0x7B, 0x7D, 0x7C}, true},
        {24, {0x7D, 0x7B, 0x7B}, true},
        {16, {0x00, 0x00}, false},
        {16, {0x7B, 0x7D}, true},
        {16, {0x01, 0x00}, true},
        {8, {0x00}, false},
        {8, {0x7B}, true},
    };
    for (const Case& C : Cases) {
        TDIB D(6, 4, C.Bits);
        Put(D, 2, 1, C.Pixel);
        Put(D, 4, 3, C.Pixel);
        // Content at (2, 1) and (4, 3) gives the box 2..5 by 1..4; background alone gives the
        // whole 6 x 4.
        const TRect Want = C.Content ? TRect{2, 1, 5, 4} : TRect{0, 0, 6, 4};
        EXPECT_EQ(Trim(D), Want) << C.Bits << " " << int(*C.Pixel.begin());
    }
    // Index 0 is background whatever colour the palette gives it.
    TDIB P(4, 4, 8);
    P.ColorTable()[0] = {200, 100, 50, 0};
    EXPECT_EQ(Trim(P), (TRect{0, 0, 4, 4}));
    // Packed pixels count by their index.
    TDIB Q(9, 2, 4);
    // Byte 3 holds columns 6 and 7, and 0x05 sits in the low nibble.
    Q.ScanLine(1)[3] = 0x05; // column 7
    EXPECT_EQ(Trim(Q), (TRect{7, 1, 8, 2}));
    TDIB M(17, 2, 1);
    // Byte 1 holds columns 8 to 15 from its top bit down, and 0x20 is its third bit.
    M.ScanLine(0)[1] = 0x20; // column 10
    EXPECT_EQ(Trim(M), (TRect{10, 0, 11, 1}));
}

TEST(CropDIB, ARectangleBeyondThePictureIsBlackOutside) {
    TDIB D(4, 3, 32);
    for (int Y = 0; Y < 3; ++Y)
        for (int X = 0; X < 4; ++X)
            Put(D, X, Y, {uint8_t(X + 1), uint8_t(Y + 1), 0x50, 0xFF});
    struct Case {
        TRect R;
    } Cases[] = {{{-2, -1, 6, 5}}, {{2, 1, 7, 9}}, {{-3, -3, -1, 2}}, {{4, 0, 6, 3}}};
    // {-3, -3, -1, 2} lies wholly left and {4, 0, 6, 3} wholly right of the 4-column picture. No
    // column overlaps, so the whole result must be zero.
    for (const Case& C : Cases) {
        TDIB Out = D;
        torm::CropDIB(&Out, C.R);
        ASSERT_EQ(Out.Width(), C.R.Right - C.R.Left);
        ASSERT_EQ(Out.Height(), C.R.Bottom - C.R.Top);
        for (int Y = 0; Y < Out.Height(); ++Y)
            for (int X = 0; X < Out.Width(); ++X) {
                const int SX = X + C.R.Left, SY = Y + C.R.Top;
                const bool Inside = SX >= 0 && SX < 4 && SY >= 0 && SY < 3;
                const uint8_t* P = Out.ScanLine(Y) + 4 * X;
                const uint32_t Got = uint32_t(P[0]) | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24;
                const uint32_t Want =
                    Inside ? uint32_t(SX + 1) | uint32_t(SY + 1) << 8 | 0x50u << 16 | 0xFFu << 24
                           : 0;
                EXPECT_EQ(Got, Want) << X << "," << Y;
            }
    }
}

TEST(CropDIB, KeepsDepthPaletteAndMasks) {
    TDIB P(10, 3, 8);
    P.ColorTable()[7] = {1, 2, 3, 0};
    P.SetColorCount(16);
    P.ScanLine(2)[9] = 7;
    // The 3 x 2 result maps source (9, 2) to (1, 1). Its column 2 lies past the source's width of
    // 10 and must be 0.
    torm::CropDIB(&P, {8, 1, 11, 3});
    EXPECT_EQ(P.BitCount(), 8);
    EXPECT_EQ(P.ColorCount(), 16);
    EXPECT_EQ(P.ColorTable()[7], (TRGBQuad{1, 2, 3, 0}));
    EXPECT_EQ(P.ScanLine(1)[1], 7);
    EXPECT_EQ(P.ScanLine(1)[2], 0);

    TDIB W(5, 1, 16);
    W.SetBitMasks(0x7C00, 0x03E0, 0x001F);
    W.ScanLine(0)[6] = 0x34;
    W.ScanLine(0)[7] = 0x12;
    torm::CropDIB(&W, {3, 0, 4, 1});
    EXPECT_TRUE(W.Is555());
    EXPECT_EQ(W.ScanLine(0)[0], 0x34);
    EXPECT_EQ(W.ScanLine(0)[1], 0x12);

    // Packed pixels move to their new column.
    TDIB Q(9, 1, 4);
    Q.ScanLine(0)[1] = 0xAB; // columns 2 and 3
    Q.ScanLine(0)[4] = 0xC0; // column 8
    // Source column 3 (nibble B of byte 1) lands in column 0 as 0xB0. Column 8 (nibble C of byte
    // 4) lands in column 5, the low nibble of byte 2.
    torm::CropDIB(&Q, {3, 0, 10, 1});
    EXPECT_EQ(Q.ScanLine(0)[0], 0xB0);
    EXPECT_EQ(Q.ScanLine(0)[2], 0x0C);
    EXPECT_EQ(Q.ScanLine(0)[3], 0x00);
}

TEST(CropDIB, EdgeCases) {
    torm::CropDIB(nullptr, {0, 0, 1, 1});
    TDIB D(3, 3, 24);
    // Right < Left gives width 0, and the empty width makes the height 0 too.
    torm::CropDIB(&D, {2, 2, 1, 5});
    EXPECT_EQ(D.Width(), 0);
    EXPECT_EQ(D.Height(), 0);
    TDIB E(3, 3, 24);
    // The width of 2^32 - 1 must be refused, and E must keep its 3 x 3 picture after the throw.
    EXPECT_THROW(torm::CropDIB(&E, {INT32_MIN, 0, INT32_MAX, 1}), EDIBError);
    EXPECT_EQ(E.Width(), 3);
}

TEST(TormPictures, KindCodes) {
    // Only the name's last component counts: "x.png/a" has no extension, and a JPEG name falls
    // back to BMP (0).
    const std::pair<const char*, uint8_t> Cases[] = {
        {"a.PNG", 1}, {"a.png", 1}, {"a.Tga", 2},   {"a.jpg", 0},
        {"a", 0},     {"a.bmp", 0}, {"x.png/a", 0},
    };
    for (auto [Name, Kind] : Cases)
        EXPECT_EQ(torm::GetImageFileType(Name), Kind) << Name;
}

TEST(TormPictures, LoadAndSaveByTormaluneCodes) {
    TTempDir D;
    TBitmap Src(3, 2, pf32bit);
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 3; ++X) {
            uint8_t* P = Src.ScanLine(Y) + 4 * X;
            P[0] = uint8_t(10 * X);
            P[1] = uint8_t(50 * Y);
            P[2] = 7;
            P[3] = uint8_t(200 + X);
        }
    // The ".dat" names show an explicit kind overriding the extension. IMAGE_BY_EXTENSION lets the
    // name choose, and ".jpg" yields BMP.
    struct Case {
        std::string Name;
        uint8_t Kind;
        std::vector<uint8_t> Magic;
    } Cases[] = {
        {"a.dat", torm::IMAGE_BMP, {'B', 'M'}},
        {"b.dat", torm::IMAGE_PNG, {0x89, 'P', 'N', 'G'}},
        {"c.dat", torm::IMAGE_TGA, {0, 0, 10}}, // run-length true colour
        {"d.PNG", torm::IMAGE_BY_EXTENSION, {0x89, 'P', 'N', 'G'}},
        {"e.tga", torm::IMAGE_BY_EXTENSION, {0, 0, 10}},
        {"f.jpg", torm::IMAGE_BY_EXTENSION, {'B', 'M'}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(torm::SaveImageFile(D / C.Name, Src, C.Kind));
        const std::vector<uint8_t> Bytes = FileBytes(D / C.Name);
        ASSERT_GE(Bytes.size(), C.Magic.size());
        EXPECT_TRUE(std::equal(C.Magic.begin(), C.Magic.end(), Bytes.begin()));
        TBitmap Back;
        ASSERT_TRUE(torm::LoadImageFile(D / C.Name, Back, C.Kind));
        // Every format reads back at 32 bits, so the 12 bytes of each 3-pixel row compare
        // directly.
        ASSERT_EQ(Back.PixelFormat(), pf32bit);
        for (int Y = 0; Y < 2; ++Y)
            EXPECT_TRUE(std::equal(Src.ScanLine(Y), Src.ScanLine(Y) + 12, Back.ScanLine(Y)));
    }
    TBitmap Any;
    // Code 4 is no Tormalune kind: EngineKind turns it into 0xFF and nothing is written. A PNG
    // file read as TGA is refused.
    EXPECT_FALSE(torm::SaveImageFile(D / "g.png", Src, 4));
    EXPECT_FALSE(fs::exists(D / "g.png"));
    EXPECT_FALSE(torm::LoadImageFile(D / "b.dat", Any, 4));
    EXPECT_FALSE(torm::LoadImageFile(D / "b.dat", Any, torm::IMAGE_TGA));
}

TEST(TormPictures, PlacementFilesBesideThePicture) {
    TTempDir D;
    ASSERT_TRUE(torm::SavePlacement(D / "00003.png", {-12, 40}));
    EXPECT_TRUE(fs::is_directory(D / "Placements"));
    EXPECT_EQ(ReadText(D / "Placements/00003.txt"), "-12\r\n40\r\n");
    EXPECT_EQ(torm::LoadPlacement(D / "00003.png"), (TPoint{-12, 40}));
    // The stem is cut at the extension as spelled.
    ASSERT_TRUE(torm::SavePlacement(D / "A.PNG.png", {5, 6}));
    EXPECT_EQ(ReadText(D / "Placements/A.PNG.txt"), "5\r\n6\r\n");
    EXPECT_EQ(torm::LoadPlacement(D / "A.PNG.png"), (TPoint{5, 6}));

    // A folder and file of another letter case are written to, not doubled.
    TTempDir E;
    // A lower-case folder and an upper-case file already exist. The save must reuse both, leaving
    // one entry in each directory.
    fs::create_directories(E.Path / "placements");
    WriteBytes(E / "placements/HUM.TXT", {'1'});
    ASSERT_TRUE(torm::SavePlacement(E / "HUM.bmp", {1, -2}));
    EXPECT_EQ(ReadText(E / "placements/HUM.TXT"), "1\r\n-2\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(E.Path), fs::directory_iterator()), 1);
    EXPECT_EQ(
        std::distance(fs::directory_iterator(E.Path / "placements"), fs::directory_iterator()), 1);

    // Failures are reported: a file where the folder should be, a missing picture folder.
    TTempDir F;
    // A plain file named Placements blocks the folder, and the save must not create a missing
    // picture folder.
    WriteBytes(F / "Placements", {'x'});
    EXPECT_FALSE(torm::SavePlacement(F / "00001.png", {1, 1}));
    EXPECT_FALSE(torm::SavePlacement(F / "missing/00001.png", {1, 1}));
    EXPECT_FALSE(fs::exists(F / "missing"));
}

TEST(TormPictures, ScanAddsTheSeparator) {
    TTempDir D;
    WriteBytes(D / "1.bmp", {1});
    WriteBytes(D / "x.txt", {1});
    for (const std::string& Folder : {D.Path.string(), D.Path.string() + "/"}) {
        TStringList L;
        EXPECT_TRUE(torm::ScanImageFiles(Folder, L));
        ASSERT_EQ(L.Count(), 1);
        EXPECT_EQ(L[0], D / "1.bmp");
    }
}

TEST(TormPictures, TextRoutinesWithTormalunesRules) {
    EXPECT_EQ(torm::ExtractNameNoExt("A.WIL.wil"), "A.WIL");
    EXPECT_EQ(torm::ExtractNameNoExt("d/Mon1.Wil"), "Mon1");
    std::string Dest;
    // 20476 characters plus "|b" make 20478, under the limit, so the split works. With "|bc" the
    // text reaches 20479, which gives two empty results.
    const std::string Long(20476, 'a');
    EXPECT_EQ(torm::SplitAtSeparators(Long + "|b", Dest, "|"), "b");
    EXPECT_EQ(Dest, Long);
    EXPECT_EQ(torm::SplitAtSeparators(Long + "|bc", Dest, "|"), "");
    EXPECT_EQ(Dest, "");
}
