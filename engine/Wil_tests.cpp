/*
 * Tests the WIL picture archive and its WIX index through TWil and TGameImages, checking the
 * archive's results and the files' bytes against layouts worked out by hand. The helpers in the
 * anonymous namespace either build pictures in memory (24-bit palette colours, 8-bit indexes) or
 * write a data/index pair byte by byte with BuildPair, so a test can damage chosen fields before
 * opening the pair. Each test works in a TTempDir and opens files with Initialize. Pictures change
 * only between BeginUpdate and EndUpdate, and EndUpdate saves them, while SetPoint writes a saved
 * picture's header in place. BruteNearest is the reference that the archive's nearest-colour
 * lookup must match.
 */
#include "Wil.h"

#include "ArchiveTestSupport.h"
#include "DepthConversion.h"
#include "FileFind.h"
#include "LittleEndian.h"
#include "OtherProgramTestSupport.h"
#include "TestSupport.h"
#include "Wzl.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Packs default palette entry e as 0xRRGGBB, the form NearestDefaultPaletteIndex takes and
// BruteNearest unpacks.
uint32_t RGBOf(int e) {
    const TRGBQuad& Q = g_DefaultPalette[size_t(e)];
    return (uint32_t(Q.rgbRed) << 16) | (uint32_t(Q.rgbGreen) << 8) | Q.rgbBlue;
}

// Scans all 256 entries by squared RGB distance. The strict less-than keeps the first entry found,
// so a tie goes to the lowest index; a colour equal to an entry scores 0 there.
uint8_t BruteNearest(uint32_t C) {
    int R = int(C >> 16) & 255, G = int(C >> 8) & 255, B = int(C) & 255;
    int Best = INT32_MAX, BestE = 0;
    for (int e = 0; e < 256; ++e) {
        const TRGBQuad& Q = g_DefaultPalette[size_t(e)];
        int dr = R - Q.rgbRed, dg = G - Q.rgbGreen, db = B - Q.rgbBlue;
        int D = dr * dr + dg * dg + db * db;
        if (D < Best) {
            Best = D;
            BestE = e;
        }
    }
    return uint8_t(BestE);
}

// A 24-bit picture whose pixel (x, y) has the colour of palette entry (x + 7 * y) mod 256.
TDIB PalettePicture24(int W, int H) {
    TDIB D(W, H, 24);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // For the 30x20 picture of the first test the largest index is 29 + 7 * 19 = 162, so
            // the modulo never wraps there and every pixel has a distinct row pattern.
            uint32_t C = RGBOf((x + 7 * y) % 256);
            uint8_t* P = D.ScanLine(y) + 3 * x;
            // Each 3-byte pixel is stored blue, green, red, so the low byte of C comes first.
            P[0] = uint8_t(C);
            P[1] = uint8_t(C >> 8);
            P[2] = uint8_t(C >> 16);
        }
    return D;
}

// An 8-bit picture with index (x + 3 * y) mod 256, never 0 unless Zero is set.
TDIB Picture8(int W, int H, bool Zero = false) {
    auto D = NewArchiveDIB(W, H, 8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            D->ScanLine(y)[x] = Zero ? 0 : uint8_t(1 + (x + 3 * y) % 255);
    return *D;
}

std::vector<uint8_t> TitleField() {
    // A 44-byte title field: a length byte of 25, the 25 characters, then zero padding. Both the
    // data file and the index begin with it.
    std::vector<uint8_t> T(44, 0);
    const char* S = "Image Archive Library v1.";
    T[0] = 25;
    std::memcpy(T.data() + 1, S, 25);
    return T;
}

// Builds a WIL/WIX pair by hand: version (true: older), colour count, depth, pictures.
struct PictureSpec {
    int W, H, X, Y;
    uint8_t Fill;
};
void BuildPair(const std::string& Wil, bool Older, uint32_t ColorCount, int Bits,
               const std::vector<PictureSpec>& Pictures, int32_t IndexOffset = 1) {
    // The older layout has a 56-byte file header, 8-byte image headers and a 48-byte index header.
    // The newer one adds four bytes (the value at 56) to the file and index headers and makes
    // image headers 16 bytes.
    const int FileHead = Older ? 56 : 60, ImageHead = Older ? 8 : 16, IndexHead = Older ? 48 : 52;
    // The header is followed by a 1024-byte palette of 256 four-byte entries, so pictures start at
    // 1080 (older) or 1084 (newer).
    std::vector<uint8_t> D(size_t(FileHead) + 1024, 0);
    auto T = TitleField();
    std::copy(T.begin(), T.end(), D.begin());
    // Picture count at 44, colour count at 48 and the value 1080 at 52, as CreateFile writes them.
    le::PutI32(D.data() + 44, int32_t(Pictures.size()));
    le::PutU32(D.data() + 48, ColorCount);
    le::PutI32(D.data() + 52, 1080);
    if (!Older) le::PutI32(D.data() + 56, IndexOffset);
    // A palette of our own; entry 0 stays black, as the older version needs.
    for (int e = 1; e < 256; ++e)
        D[size_t(FileHead + e * 4)] = uint8_t(255 - e);
    std::vector<uint8_t> X(size_t(IndexHead), 0);
    std::copy(T.begin(), T.end(), X.begin());
    le::PutI32(X.data() + 44, int32_t(Pictures.size()));
    for (const auto& P : Pictures) {
        uint8_t Off[4];
        // The data size before the picture is appended is the picture's offset: 1080 or 1084 for
        // the first picture, then growing by each record's size.
        le::PutI32(Off, int32_t(D.size()));
        X.insert(X.end(), Off, Off + 4);
        std::vector<uint8_t> H(size_t(ImageHead), 0);
        le::PutI16(H.data(), P.W);
        le::PutI16(H.data() + 2, P.H);
        le::PutI16(H.data() + 4, P.X);
        le::PutI16(H.data() + 6, P.Y);
        D.insert(D.end(), H.begin(), H.end());
        // Rows are padded to whole 4-byte groups (2 pixels at 8 bits take 4 bytes, 30 take 32),
        // and all H rows are filled with Fill.
        D.insert(D.end(), size_t(TDIB::RowBytes(P.W, Bits) * P.H), P.Fill);
    }
    WriteBytes(Wil, D);
    WriteBytes(IndexPathFor(Wil, ".WIX"), X);
}

// Reads a little-endian int32 at byte offset At.
int32_t I32At(const std::vector<uint8_t>& B, size_t At) {
    return le::GetI32(B.data() + At);
}
} // namespace

TEST(Wil, NewPairHoldsTwoPicturesAndAnEmptyEntry) {
    TTempDir Dir;
    const std::string Name = Dir / "new.wil";
    {
        TGameImages Maker(Name, t_Wil);
        // The maker is scoped so its files are finished before TWil opens them.
        ASSERT_TRUE(Maker.CreateFile(8, ""));
    }
    auto Fresh = FileBytes(Name);
    // An empty 8-bit archive is 56 header bytes plus the 1024-byte palette, and its index is the
    // 48-byte header alone.
    ASSERT_EQ(Fresh.size(), 1080u);
    ASSERT_EQ(FileBytes(Dir / "new.WIX").size(), 48u);

    TWil A(Name);
    A.Initialize();
    ASSERT_TRUE(A.Initialized());
    EXPECT_EQ(A.Version(), 1);
    EXPECT_EQ(A.BitCount(), 8);
    TDIB P = PalettePicture24(30, 20);
    A.BeginUpdate(-1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(A.Add(P, 10 + i, -5 - i, 0, nullptr));
    A.EndUpdate();
    // Fill on entry 1, after the save, turns it into the empty entry checked at 1728, while the
    // count stays 3.
    ASSERT_TRUE(A.Fill(1, 1, nullptr));

    auto D = FileBytes(Name), X = FileBytes(Dir / "new.WIX");
    // 2388 = 1080 + 648 (an 8-byte header plus 20 rows of 32) + 12 (the empty entry) + 648. The
    // index is 60 = 48 + 3 offsets of 4 bytes.
    ASSERT_EQ(D.size(), 2388u);
    ASSERT_EQ(X.size(), 60u);
    auto T = TitleField();
    EXPECT_TRUE(std::equal(T.begin(), T.end(), D.begin()));
    EXPECT_TRUE(std::equal(T.begin(), T.end(), X.begin()));
    EXPECT_EQ(I32At(D, 44), 3);
    EXPECT_EQ(le::GetU32(D.data() + 48), 256u);
    EXPECT_EQ(I32At(D, 52), 1080);
    // Palette entries are stored blue, green, red, then a zero byte.
    for (int e = 0; e < 256; ++e) {
        const TRGBQuad& Q = g_DefaultPalette[size_t(e)];
        const uint8_t* P = D.data() + 56 + e * 4;
        ASSERT_EQ(P[0], Q.rgbBlue);
        ASSERT_EQ(P[1], Q.rgbGreen);
        ASSERT_EQ(P[2], Q.rgbRed);
        ASSERT_EQ(P[3], 0);
    }
    EXPECT_EQ(I32At(X, 44), 3);
    EXPECT_EQ(I32At(X, 48), 1080);
    // 1728 = 1080 + 648, and 1740 = 1728 + 12, the size of the empty entry.
    EXPECT_EQ(I32At(X, 52), 1728);
    EXPECT_EQ(I32At(X, 56), 1740);
    // Picture 0: 30x20 at (10, -5), rows of 32 bytes; the empty entry is a 1x1 black record.
    EXPECT_EQ(le::GetI16(D.data() + 1080), 30);
    EXPECT_EQ(le::GetI16(D.data() + 1082), 20);
    EXPECT_EQ(le::GetI16(D.data() + 1084), 10);
    EXPECT_EQ(le::GetI16(D.data() + 1086), -5);
    // The empty entry is a 1x1 header at (0, 0) plus one 4-byte zero row.
    const std::vector<uint8_t> EmptyRecord = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(EmptyRecord.begin(), EmptyRecord.end(), D.begin() + 1728));
    // Byte 1744 is the X field of picture 2's header at 1740: 10 + 2 = 12.
    EXPECT_EQ(le::GetI16(D.data() + 1744), 12);

    // Reopened, every stored pixel is the palette index of its exact colour.
    TWil B(Name);
    B.Initialize();
    ASSERT_EQ(B.ImageCount(), 3);
    // Only entries 0 and 2 hold pictures; entry 1 is the empty one.
    for (int i : {0, 2}) {
        int px = 0, py = 0;
        auto G = B.Get(i, px, py);
        auto* Pic = dynamic_cast<TDIB*>(G.get());
        ASSERT_NE(Pic, nullptr);
        ASSERT_EQ(Pic->Width(), 30);
        ASSERT_EQ(Pic->Height(), 20);
        EXPECT_EQ(Pic->BitCount(), 8);
        EXPECT_EQ(px, 10 + i);
        EXPECT_EQ(py, -5 - i);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ(Pic->ScanLine(y)[x], (x + 7 * y) % 256) << x << "," << y;
    }
    int px = 99, py = 99;
    // Get on the empty entry returns a 1x1 picture but leaves px and py at 99, while GetPoint
    // reports (0, 0).
    auto Empty = B.Get(1, px, py);
    ASSERT_NE(Empty, nullptr);
    EXPECT_EQ(Empty->Width(), 1);
    EXPECT_EQ(px, 99);
    EXPECT_EQ(B.GetPoint(1), (TPoint{0, 0}));
}

TEST(Wil, CreateFileWritesTheColourCountOfEachDepth) {
    TTempDir Dir;
    struct Case {
        int Bits;
        uint32_t ColorCount;
    } Cases[] = {{8, 256}, {16, 0x10000}, {24, 0x1000000}, {32, 0xFFFFFFFF}};
    for (const auto& C : Cases) {
        const std::string Name = Dir / ("d" + std::to_string(C.Bits) + ".wil");
        TGameImages Maker(Name, t_Wil);
        ASSERT_TRUE(Maker.CreateFile(uint8_t(C.Bits), ""));
        auto D = FileBytes(Name);
        ASSERT_EQ(D.size(), 1080u);
        EXPECT_EQ(le::GetU32(D.data() + 48), C.ColorCount);
        EXPECT_EQ(I32At(D, 52), 1080);
        EXPECT_EQ(I32At(D, 44), 0);
        auto X = FileBytes(IndexPathFor(Name, ".WIX"));
        ASSERT_EQ(X.size(), 48u);
        EXPECT_EQ(I32At(X, 44), 0);
        TWil A(Name);
        A.Initialize();
        EXPECT_TRUE(A.Initialized());
        EXPECT_EQ(A.BitCount(), C.Bits);
        EXPECT_FALSE(A.ReadOnly());
    }
    TGameImages Odd(Dir / "odd.wil", t_Wil);
    // A depth outside 8, 16, 24 and 32 fails, and no data file is left behind.
    EXPECT_FALSE(Odd.CreateFile(12, ""));
    EXPECT_FALSE(FileExists(Dir / "odd.wil"));
}

TEST(Wil, VersionFromBytes56To59AndDepthFromColourCount) {
    struct Case {
        bool Older;          // how the file is laid out
        int32_t IndexOffset; // bytes 56..59 of a newer file
        uint32_t ColorCount;
        int Bits; // 0: does not open
    } Cases[] = {
        {true, 0, 256, 8},           {true, 0, 0, 8},
        {true, 0, 255, 8},           {true, 0, 0xFFFF, 8},
        {true, 0, 0x10000, 16},      {true, 0, 0x1000000, 24},
        {true, 0, 0xFFFFFFFF, 32},   {false, 1, 256, 8},
        {false, 1, 0x10000, 16},     {false, 1084, 0x1000000, 24},
        {false, -2, 0xFFFFFFFF, 32}, {true, 0, 0x10001, 0},
        {true, 0, 0xFFFFFFFE, 0},    {true, 0, 0x1000001, 0},
    };
    TTempDir Dir;
    int n = 0;
    // Bytes 56..59 decide the version. In an older file they hold palette entry 0, black and so
    // zero, giving version 1. Any nonzero value, here 1, 1084 or -2, means the newer layout,
    // version 0. Colour counts 0, 255, 256 and 0xFFFF all give 8 bits, and near misses such as
    // 0x10001 or 0x1000001 do not open.
    for (const auto& C : Cases) {
        const std::string Name = Dir / ("v" + std::to_string(n++) + ".wil");
        // A pair that must fail still needs a depth to size its rows, so 8 bits is used.
        const int Bits = C.Bits ? C.Bits : 8;
        BuildPair(Name, C.Older, C.ColorCount, Bits, {{6, 3, 4, -4, 0x11}, {9, 2, -1, 7, 0x22}},
                  C.IndexOffset);
        TWil A(Name);
        A.Initialize();
        SCOPED_TRACE(Name);
        if (C.Bits == 0) {
            EXPECT_FALSE(A.Initialized());
            EXPECT_EQ(A.ImageCount(), 0);
            int px = 0, py = 0;
            // A pair that did not open reports no images, and Get returns null.
            EXPECT_EQ(A.Get(0, px, py), nullptr);
            continue;
        }
        ASSERT_TRUE(A.Initialized());
        EXPECT_EQ(A.BitCount(), C.Bits);
        EXPECT_EQ(A.Version(), C.Older ? 1 : 0);
        EXPECT_EQ(A.FileHeaderSize(), C.Older ? 56 : 60);
        EXPECT_EQ(A.IndexHeaderSize(), C.Older ? 48 : 52);
        EXPECT_EQ(A.ImageHeaderSize(), C.Older ? 8 : 16);
        ASSERT_EQ(A.ImageCount(), 2);
        ASSERT_NE(A.Record(0), nullptr);
        // The first picture follows the palette: at 1080 in the older layout and 1084 in the newer
        // one.
        EXPECT_EQ(A.Record(0)->OffSet, C.Older ? 1080 : 1084);
        EXPECT_EQ(A.GetPoint(1), (TPoint{-1, 7}));
        int px = 0, py = 0;
        auto G = A.Get(1, px, py);
        auto* P = dynamic_cast<TDIB*>(G.get());
        ASSERT_NE(P, nullptr);
        EXPECT_EQ(P->Width(), 9);
        EXPECT_EQ(P->BitCount(), C.Bits);
        EXPECT_EQ(P->ScanLine(1)[0], 0x22);
        // The stored palette is read, kept, and written back unchanged.
        EXPECT_EQ(A.Palette()[4], 254);
        A.BeginUpdate(-1);
        A.EndUpdate();
        auto D = FileBytes(Name);
        // After an empty save the same byte sits at header size + 4, so the palette went back
        // unchanged.
        EXPECT_EQ(D[size_t(A.FileHeaderSize() + 4)], 254);
        if (!C.Older) {
            EXPECT_EQ(I32At(D, 56), C.IndexOffset);
        }
        // Two 4-byte offsets follow the index header, 48 + 8 or 52 + 8 bytes.
        EXPECT_EQ(FileBytes(IndexPathFor(Name, ".WIX")).size(), size_t(A.IndexHeaderSize() + 8));
    }
}

TEST(Wil, NearestPaletteColourIsExactWithLowestIndexOnTies) {
    for (int e = 0; e < 256; ++e)
        ASSERT_EQ(NearestDefaultPaletteIndex(RGBOf(e)), BruteNearest(RGBOf(e)));
    // Midpoints of pairs of entries are where ties lie.
    for (int a = 0; a < 256; ++a)
        for (int b = a + 1; b < 256; ++b) {
            uint32_t A = RGBOf(a), B = RGBOf(b), M = 0;
            for (int s : {0, 8, 16})
                M |= ((((A >> s) & 255) + ((B >> s) & 255)) / 2) << s;
            ASSERT_EQ(NearestDefaultPaletteIndex(M), BruteNearest(M)) << std::hex << M;
        }
    // The fixed seed 7 makes the 200000 random colours the same on every run.
    std::mt19937 Gen(7);
    for (int i = 0; i < 200000; ++i) {
        uint32_t C = Gen() & 0xFFFFFF;
        ASSERT_EQ(NearestDefaultPaletteIndex(C), BruteNearest(C)) << std::hex << C;
    }
}

TEST(Wil, PicturesAreStoredAtTheArchiveDepth) {
    TTempDir Dir;
    // An 8-bit picture with the default palette into 16-, 24- and 32-bit archives.
    TDIB P8 = Picture8(7, 3);
    for (int Bits : {16, 24, 32}) {
        const std::string Name = Dir / ("a" + std::to_string(Bits) + ".wil");
        TGameImages(Name, t_Wil).CreateFile(uint8_t(Bits), "");
        TWil A(Name);
        A.Initialize();
        A.BeginUpdate(-1);
        ASSERT_TRUE(A.Add(P8, 0, 0, 0, nullptr));
        // A picture without pixels becomes 1x1 at these depths.
        ASSERT_TRUE(A.Add(TDIB(0, 0, 8), 0, 0, 0, nullptr));
        A.EndUpdate();
        // Add converts its own copy, so the source stays at 8 bits.
        EXPECT_EQ(P8.BitCount(), 8); // the caller's picture is left alone
        auto* Pic = dynamic_cast<TDIB*>(A.GetBitmap(0));
        ASSERT_NE(Pic, nullptr);
        ASSERT_EQ(Pic->BitCount(), Bits);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                uint32_t C = P8.PixelRGB(x, y);
                const uint8_t* Px = Pic->ScanLine(y) + x * (Bits / 8);
                if (Bits == 16) {
                    uint32_t R = C >> 16 & 255, G = C >> 8 & 255, B = C & 255;
                    // 5-6-5 keeps the top 5 bits of red, 6 of green and 5 of blue. Pure white
                    // 0xFFFFFF, for example, becomes 0xFFFF.
                    ASSERT_EQ(le::GetU16(Px), ((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3));
                } else {
                    ASSERT_EQ(Px[0], C & 255);
                    ASSERT_EQ(Px[1], C >> 8 & 255);
                    ASSERT_EQ(Px[2], C >> 16 & 255);
                }
            }
        // A record's Image starts with the image header, so its first two int16 values are width
        // and height.
        EXPECT_EQ(le::GetI16(A.Record(1)->Image.data()), 1);
        EXPECT_EQ(le::GetI16(A.Record(1)->Image.data() + 2), 1);
    }
    // A 16-bit picture of 5-5-5 is stored as 5-6-5.
    const std::string Name = Dir / "b16.wil";
    TGameImages(Name, t_Wil).CreateFile(16, "");
    TWil A(Name);
    A.Initialize();
    TDIB P555(5, 1, 16);
    P555.SetBitMasks(0x7C00, 0x03E0, 0x001F);
    for (int x = 0; x < 5; ++x)
        le::PutU16(P555.ScanLine(0) + 2 * x, 0x7C00); // pure red
    A.BeginUpdate(-1);
    ASSERT_TRUE(A.Add(P555, 0, 0, 0, nullptr));
    A.EndUpdate();
    auto* Pic = dynamic_cast<TDIB*>(A.GetBitmap(0));
    ASSERT_NE(Pic, nullptr);
    // 0x7C00 is full red in 5-5-5. Moving red's five bits to the top of 5-6-5 gives 0xF800, with
    // green and blue zero.
    EXPECT_EQ(le::GetU16(Pic->ScanLine(0)), 0xF800);
}

TEST(Wil, SmallPicturesAreStoredButReadBackEmpty) {
    TTempDir Dir;
    const std::string Name = Dir / "s.wil";
    TGameImages(Name, t_Wil).CreateFile(8, "");
    {
        TWil A(Name);
        A.Initialize();
        A.BeginUpdate(-1);
        // 2x2 is 4 pixels and 5x1 is 5, the two sides of the header-only limit seen on reopening.
        ASSERT_TRUE(A.Add(Picture8(2, 2), 3, 4, 0, nullptr));
        ASSERT_TRUE(A.Add(Picture8(5, 1), 5, 6, 0, nullptr));
        A.EndUpdate();
        // While the writing archive is open, the record still holds its 8-byte header plus 2 rows
        // of 4 bytes.
        EXPECT_EQ(A.Record(0)->DataSize, 8 + 8);
    }
    TWil B(Name);
    B.Initialize();
    ASSERT_EQ(B.RecordCount(), 2);
    // On reopening, the 4-pixel picture is held as its header alone and shows as a 1x1 picture at
    // (0, 0). The 5-pixel picture keeps its size and point.
    EXPECT_EQ(B.Record(0)->DataSize, 8); // the image header alone
    EXPECT_EQ(B.GetPoint(0), (TPoint{0, 0}));
    auto* P = B.GetBitmap(0);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->Width(), 1);
    EXPECT_EQ(B.GetPoint(1), (TPoint{5, 6}));
    EXPECT_EQ(B.GetBitmap(1)->Width(), 5);
    // Written back as it was loaded: a header of 1x1 at (0, 0).
    B.BeginUpdate(-1);
    B.EndUpdate();
    auto D = FileBytes(Name);
    // 1080 + 8 (the header-only picture) + 8 + 8 (the 5x1 picture: an 8-byte header and one padded
    // row of 8 bytes).
    EXPECT_EQ(D.size(), 1080u + 8 + 8 + 8);
    EXPECT_EQ(le::GetI16(D.data() + 1080), 1);
    EXPECT_EQ(le::GetI16(D.data() + 1082), 1);
}

TEST(Wil, SetPointWritesTheHeaderOfSavedPicturesOnly) {
    TTempDir Dir;
    const std::string Name = Dir / "p.wil";
    TGameImages(Name, t_Wil).CreateFile(8, "");
    TWil A(Name);
    A.Initialize();
    A.BeginUpdate(-1);
    ASSERT_TRUE(A.Add(Picture8(6, 6), 1, 2, 0, nullptr));
    A.SetPoint(0, {50, 60}); // not saved yet: nothing changes
    EXPECT_EQ(A.GetPoint(0), (TPoint{1, 2}));
    A.EndUpdate();
    auto Before = FileBytes(Name);
    // Once the picture is saved, SetPoint writes into the file. 70000 does not fit an int16 and is
    // stored as 70000 - 65536 = 4464.
    A.SetPoint(0, {70000, -3});
    EXPECT_EQ(A.GetPoint(0), (TPoint{4464, -3}));
    auto After = FileBytes(Name);
    ASSERT_EQ(Before.size(), After.size());
    EXPECT_EQ(le::GetI16(After.data() + 1084), 4464);
    EXPECT_EQ(le::GetI16(After.data() + 1086), -3);
    // Only bytes 1084..1087, the X and Y fields of the header at 1080, may differ.
    for (size_t i = 0; i < After.size(); ++i)
        if (i < 1084 || i >= 1088) {
            ASSERT_EQ(Before[i], After[i]) << i;
        }
    TWil B(Name);
    B.Initialize();
    EXPECT_EQ(B.GetPoint(0), (TPoint{4464, -3}));
    // An index past the last entry gives (0, 0).
    EXPECT_EQ(B.GetPoint(5), (TPoint{0, 0}));
}

TEST(Wil, ReadsAreRefusedDuringAnUpdate) {
    TTempDir Dir;
    const std::string Name = Dir / "u.wil";
    TGameImages(Name, t_Wil).CreateFile(8, "");
    TWil A(Name);
    A.Initialize();
    A.BeginUpdate(-1);
    ASSERT_TRUE(A.Add(Picture8(6, 6), 0, 0, 0, nullptr));
    int px = 0, py = 0;
    // Between BeginUpdate and EndUpdate, Get and GetBitmap return null; they work again after the
    // save.
    EXPECT_EQ(A.Get(0, px, py), nullptr);
    EXPECT_EQ(A.GetBitmap(0), nullptr);
    A.EndUpdate();
    EXPECT_NE(A.GetBitmap(0), nullptr);
}

TEST(Wil, TrimKeepsAOnePixelMargin) {
    TTempDir Dir;
    const std::string Name = Dir / "t.wil";
    TGameImages(Name, t_Wil).CreateFile(8, "");
    TWil A(Name);
    A.Initialize();
    // All zero except a 2x2 block of 200 at x 4..5, y 6..7.
    TDIB P = Picture8(10, 10, true);
    for (int y = 6; y <= 7; ++y)
        for (int x = 4; x <= 5; ++x)
            P.ScanLine(y)[x] = 200;
    TDIB Full = Picture8(10, 10);
    A.BeginUpdate(-1);
    ASSERT_TRUE(A.Add(P, 10, 20, 0, nullptr));
    ASSERT_TRUE(A.Add(Full, 0, 0, 0, nullptr));
    ASSERT_TRUE(A.Add(Picture8(4, 4), 0, 0, 0, nullptr));
    A.EndUpdate();
    A.BeginUpdate(0);
    // Trimming keeps the block's box plus a one-pixel margin: x 3..6 and y 5..8, a 4x4 picture.
    // The point moves by (3, 5), from (10, 20) to (13, 25).
    EXPECT_TRUE(A.AutoChange(0));
    // Pictures 1 and 2 have no zero border, so there is nothing to trim and AutoChange returns
    // false.
    EXPECT_FALSE(A.AutoChange(1));
    EXPECT_FALSE(A.AutoChange(2));
    A.EndUpdate();
    auto* T = dynamic_cast<TDIB*>(A.GetBitmap(0));
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->Width(), 4);
    EXPECT_EQ(T->Height(), 4);
    // The block now starts at (1, 1), and (0, 0) is margin.
    EXPECT_EQ(T->ScanLine(1)[1], 200);
    EXPECT_EQ(T->ScanLine(0)[0], 0);
    EXPECT_EQ(A.GetPoint(0), (TPoint{13, 25}));
}

TEST(Wil, WithoutItsIndexTheArchiveIsReadOnly) {
    TTempDir Dir;
    const std::string Name = Dir / "r.wil";
    BuildPair(Name, true, 256, 8, {{6, 3, 0, 0, 1}});
    std::filesystem::remove(IndexPathFor(Name, ".WIX"));
    auto Before = FileBytes(Name);
    TWil A(Name);
    A.Initialize();
    ASSERT_TRUE(A.Initialized());
    EXPECT_TRUE(A.ReadOnly());
    // Without an index there are no records, while ImageCount still reports the data file's count
    // of 1.
    EXPECT_EQ(A.RecordCount(), 0);
    EXPECT_EQ(A.ImageCount(), 1);
    A.BeginUpdate(-1);
    EXPECT_FALSE(A.Add(Picture8(6, 6), 0, 0, 0, nullptr));
    A.EndUpdate();
    EXPECT_FALSE(A.AutoChange(0));
    // Neither the refused Add nor the save writes anything, and no index is created.
    EXPECT_EQ(FileBytes(Name), Before);
    EXPECT_FALSE(FileExists(IndexPathFor(Name, ".WIX")));
}

TEST(Wil, TheIndexIsFoundWhateverTheCaseOfItsName) {
    TTempDir Dir;
    const std::string Name = Dir / "Mixed.Wil";
    BuildPair(Name, true, 256, 8, {{6, 3, 2, 3, 1}});
    // The index now differs from the expected name only in letter case.
    std::filesystem::rename(IndexPathFor(Name, ".WIX"), Dir / "MIXED.wix");
    TWil A(Name);
    A.Initialize();
    EXPECT_FALSE(A.ReadOnly());
    EXPECT_EQ(A.IndexFileName(), Dir / "MIXED.wix");
    EXPECT_EQ(A.GetPoint(0), (TPoint{2, 3}));
    A.BeginUpdate(-1);
    ASSERT_TRUE(A.Add(Picture8(6, 6), 0, 0, 0, nullptr));
    A.EndUpdate();
    // The save updates the index that was found and does not create one under the default name.
    EXPECT_EQ(I32At(FileBytes(Dir / "MIXED.wix"), 44), 2);
    EXPECT_FALSE(FileExists(IndexPathFor(Name, ".WIX")));
}

TEST(Wil, TheIndexPathReplacesOnlyTheLastExtension) {
    const struct {
        const char *Data, *Index;
    } Cases[] = {{"/d/a.wil", "/d/a.WIX"},
                 {"/d/a.wil.old.wil", "/d/a.wil.old.WIX"},
                 {"/d/a.wil.wil", "/d/a.wil.WIX"},
                 {"/d.x/a", "/d.x/a.WIX"},
                 {"C:\\g\\A.WIL.wil", "C:\\g\\A.WIL.WIX"}};
    // Only the extension of the last path component is replaced. A dot in a directory name is
    // ignored, and a name without an extension gets ".WIX" appended.
    for (const auto& C : Cases)
        EXPECT_EQ(IndexPathFor(C.Data, ".WIX"), C.Index) << C.Data;

    // A copy named after the archive opens with its own index, never the archive's.
    TTempDir Dir;
    BuildPair(Dir / "a.wil", true, 256, 8, {{6, 3, 2, 3, 1}});
    // Both pairs exist side by side, and the copy's own index holds two entries against the
    // archive's one.
    BuildPair(Dir / "a.wil.old.wil", true, 256, 8, {{4, 4, 7, 8, 2}, {5, 5, 1, 1, 3}});
    EXPECT_TRUE(FileExists(Dir / "a.wil.old.WIX"));
    TWil A(Dir / "a.wil.old.wil");
    A.Initialize();
    EXPECT_EQ(A.IndexFileName(), Dir / "a.wil.old.WIX");
    EXPECT_EQ(A.RecordCount(), 2);
    EXPECT_EQ(A.GetPoint(0), (TPoint{7, 8}));
}

TEST(Wil, AFailedSaveLeavesBothFilesAsTheyWere) {
    TTempDir Dir;
    const std::string Name = Dir / "f.wil";
    BuildPair(Name, true, 256, 8, {{6, 3, 2, 3, 1}});
    const auto Data = FileBytes(Name), Index = FileBytes(IndexPathFor(Name, ".WIX"));
    TWil A(Name);
    A.Initialize();
    A.BeginUpdate(-1);
    // A 200x200 8-bit picture adds 40000 pixel bytes, far past the 4096-byte limit set below.
    ASSERT_TRUE(A.Add(Picture8(200, 200), 0, 0, 0, nullptr));
    // Writes past 4 KiB fail while the limit holds.
    struct rlimit Old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
    // Exceeding the file size limit normally raises SIGXFSZ, which ends the process. Ignoring it
    // makes the write fail instead, and EndUpdate reports that as EStreamError.
    auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Small = Old;
    // Only the soft limit is lowered, so setting it back to Old afterwards works.
    Small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    EXPECT_THROW(A.EndUpdate(), EStreamError);
    ::setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);
    EXPECT_EQ(FileBytes(Name), Data);
    EXPECT_EQ(FileBytes(IndexPathFor(Name, ".WIX")), Index);
    // No temporary file is left behind.
    int Files = 0;
    for (auto& E : std::filesystem::directory_iterator(Dir.Path)) {
        (void)E;
        ++Files;
    }
    // Only the data file and the index remain in the directory.
    EXPECT_EQ(Files, 2);
    // The archive is still usable and the next save succeeds.
    A.EndUpdate();
    TWil B(Name);
    B.Initialize();
    EXPECT_EQ(B.ImageCount(), 2);
}

TEST(Wil, ShortIndexAndOffsetsOutsideTheFileGiveEmptyEntries) {
    TTempDir Dir;
    const std::string Name = Dir / "h.wil";
    BuildPair(Name, true, 256, 8, {{6, 3, 2, 3, 1}, {6, 3, 4, 5, 2}});
    auto X = FileBytes(IndexPathFor(Name, ".WIX"));
    // The count says 5, but the index holds only three offsets once -8 is appended.
    le::PutI32(X.data() + 44, 5);
    le::PutI32(X.data() + 52, 1 << 30); // picture 1 lies far past the end
    uint8_t More[4];
    le::PutI32(More, -8);
    X.insert(X.end(), More, More + 4); // picture 2 has a negative offset; 3 and 4 are missing
    WriteBytes(IndexPathFor(Name, ".WIX"), X);
    TWil A(Name);
    A.Initialize();
    ASSERT_EQ(A.RecordCount(), 5);
    EXPECT_EQ(A.GetPoint(0), (TPoint{2, 3}));
    for (int i = 1; i < 5; ++i) {
        // Each bad entry opens as an empty one: no data, point (0, 0) and a 1x1 bitmap.
        EXPECT_EQ(A.Record(i)->DataSize, 0) << i;
        EXPECT_EQ(A.GetPoint(i), (TPoint{0, 0}));
        ASSERT_NE(A.GetBitmap(i), nullptr);
        EXPECT_EQ(A.GetBitmap(i)->Width(), 1);
    }
}

TEST(Wil, HostileFilesOpenOrFailCleanly) {
    // Each case damages a sound two-picture pair (older version, 8 bits) in one place.
    using Edit = void (*)(std::vector<uint8_t> & Wil, std::vector<uint8_t> & Wix);
    // Changes: why an empty save may change the files' bytes (the entries stay the same);
    // none: the files stay byte-identical.
    const char* const CountRewritten = "every save sets the data file's count to the entries";
    const char* const NoPicture = "a header of no picture is written back as the 1x1 empty entry, "
                                  "without the bytes behind it, which no picture holds";
    struct Case {
        const char* What;
        Edit Damage;
        const char* Changes = nullptr;
    } Cases[] = {
        {"wil count huge", [](auto& D, auto&) { le::PutI32(D.data() + 44, 0x7FFFFFFF); },
         CountRewritten},
        {"wil count negative", [](auto& D, auto&) { le::PutI32(D.data() + 44, -5); },
         CountRewritten},
        {"wix count huge", [](auto&, auto& X) { le::PutI32(X.data() + 44, 0x7FFFFFFF); }},
        {"wix count negative", [](auto&, auto& X) { le::PutI32(X.data() + 44, INT32_MIN); }},
        {"offset at end", [](auto& D, auto& X) { le::PutI32(X.data() + 48, int32_t(D.size())); }},
        {"offset last byte",
         [](auto& D, auto& X) { le::PutI32(X.data() + 48, int32_t(D.size()) - 1); }},
        {"offset into header", [](auto&, auto& X) { le::PutI32(X.data() + 48, 3); }},
        {"offset max", [](auto&, auto& X) { le::PutI32(X.data() + 48, INT32_MAX); }},
        {"width zero", [](auto& D, auto&) { le::PutI16(D.data() + 1080, 0); }, NoPicture},
        {"width negative", [](auto& D, auto&) { le::PutI16(D.data() + 1080, -6); }, NoPicture},
        {"both negative",
         [](auto& D, auto&) {
             le::PutI16(D.data() + 1080, -300);
             le::PutI16(D.data() + 1082, -300);
         },
         NoPicture},
        {"huge picture",
         [](auto& D, auto&) {
             le::PutI16(D.data() + 1080, 32767);
             le::PutI16(D.data() + 1082, 32767);
         }},
        {"every entry huge",
         [](auto& D, auto& X) {
             le::PutI16(D.data() + 1080, 20000);
             le::PutI16(D.data() + 1082, 20000);
             le::PutI32(X.data() + 44, 1000);
             for (int i = 0; i < 1000; ++i) {
                 uint8_t O[4];
                 le::PutI32(O, 1080);
                 X.insert(X.end(), O, O + 4);
             }
         }},
        {"truncated wil header", [](auto& D, auto&) { D.resize(40); }},
        {"wil without palette", [](auto& D, auto&) { D.resize(58); }},
        {"truncated record", [](auto& D, auto&) { D.resize(1085); }},
        {"truncated wix header", [](auto&, auto& X) { X.resize(30); }},
        {"empty wix", [](auto&, auto& X) { X.clear(); }},
        {"empty wil", [](auto& D, auto&) { D.clear(); }},
    };
    TTempDir Dir;
    int n = 0;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Name = Dir / ("x" + std::to_string(n++) + ".wil");
        BuildPair(Name, true, 256, 8, {{6, 3, 2, 3, 1}, {9, 4, 4, 5, 2}});
        auto D = FileBytes(Name);
        auto X = FileBytes(IndexPathFor(Name, ".WIX"));
        // Each case damages fresh copies of both files and writes them back before opening.
        C.Damage(D, X);
        WriteBytes(Name, D);
        WriteBytes(IndexPathFor(Name, ".WIX"), X);
        TWil A(Name);
        // Opening either fails with EStreamError, leaving the archive uninitialized, or succeeds
        // with usable entries.
        try {
            A.Initialize();
        } catch (const EStreamError&) {
            EXPECT_FALSE(A.Initialized());
            continue;
        }
        // The largest index here holds 1002 offsets, so counts within 1100 show the damaged count
        // fields were bounded by what the files hold.
        EXPECT_LE(A.RecordCount(), 1100);
        EXPECT_LE(A.ImageCount(), 1100);
        // The reads on the first four entries are not checked; they only have to return.
        for (int i = 0; i < std::min(A.RecordCount(), 4); ++i) {
            int px = 0, py = 0;
            A.Get(i, px, py);
            A.GetBitmap(i);
            A.GetPoint(i);
        }
        // Cases with a note only need to keep the entries across a save and reopen; all the others
        // must leave both files byte-identical.
        if (C.Changes) {
            EXPECT_TRUE(EmptySaveKeepsEntries(A, [&] {
                auto B = std::make_unique<TWil>(Name);
                B->Initialize();
                return B;
            })) << C.Changes;
        } else {
            EXPECT_TRUE(EmptySaveKeepsFiles(A));
        }
    }
}

TEST(Wil, AFailedSaveEndsTheUpdate) {
    TTempDir Dir;
    const std::string Name = Dir / "f.wil";
    BuildPair(Name, true, 256, 8, {{6, 3, 2, 3, 1}});
    TWil A(Name);
    A.Initialize();
    A.BeginUpdate(-1);
    ASSERT_TRUE(A.Add(Picture8(200, 200), 0, 0, 0, nullptr));
    struct rlimit Old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
    auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Small = Old;
    Small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    EXPECT_THROW(A.EndUpdate(), EStreamError);
    ::setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);
    // Reads work again; the added picture waits in memory for the next save.
    EXPECT_NE(A.GetBitmap(0), nullptr);
    EXPECT_EQ(A.RecordCount(), 2);
}

// A picture of 4 pixels or fewer is held as a 1 x 1 header at (0, 0): its offset edit writes
// the new offsets into the file's own header and changes nothing else of it, so the file keeps
// its picture (both editors open it editable, the other editor with its size and the new
// offsets), and the archive shows what a reopening shows.
TEST(Wil, AnOffsetEditOfAPictureHeldAsItsHeaderAloneChangesOnlyItsOffsetsInTheFile) {
    TArchiveRules Other = SaldrevikRules;
    Other.WilHeaderOnlyBelow = 2; // the other editor keeps pictures of 2 pixels and more
    // These sizes hold 4, 3, 4 and 1 pixels, all header-only for this archive. Only 1x1 is also
    // below the other editor's limit of 2.
    for (const auto& [W, H] : std::vector<std::pair<int, int>>{{2, 2}, {3, 1}, {1, 4}, {1, 1}}) {
        SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
        TTempDir Dir;
        const std::string Name = Dir / "s.wil";
        TGameImages(Name, t_Wil).CreateFile(8, "");
        int32_t At = 0;
        {
            TWil A(Name);
            A.Initialize();
            A.BeginUpdate(-1);
            ASSERT_TRUE(A.Add(Picture8(W, H), 3, 4, 0, nullptr));
            ASSERT_TRUE(A.Add(Picture8(6, 6), 5, 6, 0, nullptr));
            A.EndUpdate();
            // At is picture 0's offset in the data file, where its header starts.
            At = A.Record(0)->OffSet;
        }
        const std::vector<uint8_t> Before = FileBytes(Name);
        {
            TWil B(Name);
            B.Initialize();
            ASSERT_FALSE(B.ReadOnly()) << B.ReadOnlyReason();
            // Shown is the (0, 0) the archive reports for a picture held as its header alone.
            const TPoint Shown = B.GetPoint(0);
            EXPECT_NO_THROW(B.SetPoint(0, {9, 9}));
            EXPECT_NO_THROW(B.SetPoint(0, {8, 8}));
            // The edits reach the file, but the archive keeps showing what a reopening would show.
            EXPECT_EQ(B.GetPoint(0), Shown);
            EXPECT_NO_THROW(B.SetPoint(1, {7, 7}));
        }
        // Only the offsets of the two headers changed in the file.
        std::vector<uint8_t> Expected = Before;
        // The last edit, (8, 8), lands in the X and Y fields at At + 4 and At + 6. Picture 1's
        // header lies after At + 8 and is checked by reopening instead.
        le::PutI16(Expected.data() + At + 4, 8);
        le::PutI16(Expected.data() + At + 6, 8);
        const std::vector<uint8_t> After = FileBytes(Name);
        ASSERT_EQ(After.size(), Before.size());
        EXPECT_TRUE(std::equal(After.begin(), After.begin() + At + 8, Expected.begin()));
        for (const TArchiveRules* R :
             {&SaldrevikRules, static_cast<const TArchiveRules*>(&Other)}) {
            TWil C(Name, *R);
            C.Initialize();
            EXPECT_FALSE(C.ReadOnly()) << C.ReadOnlyReason();
            EXPECT_TRUE(C.OpenWarning().empty()) << C.OpenWarning();
            EXPECT_EQ(C.GetPoint(1), (TPoint{7, 7}));
            // The other editor keeps pictures of 2 pixels and more, so it reads their real size
            // and the edited point. The default rules and the 1x1 picture show (0, 0).
            if (R == &Other && W * H >= 2) {
                EXPECT_EQ(C.GetPoint(0), (TPoint{8, 8}));
                const uint8_t* Head = C.Record(0)->Image.data();
                EXPECT_EQ(le::GetI16(Head), W);
                EXPECT_EQ(le::GetI16(Head + 2), H);
            } else {
                EXPECT_EQ(C.GetPoint(0), (TPoint{0, 0}));
            }
        }
    }
}

// Where the file's header differs from the record's (a picture held as its header alone), an
// offset edit takes only the file's header as the archive read it: another program's header
// equal to the record's own 1 x 1 at (0, 0) is refused, with the file's identity vouching for
// the file.
TEST(Wil, AnOffsetEditTakesOnlyTheFilesHeaderWhereTheRecordHoldsAnother) {
    TTempDir Dir;
    const std::string Name = Dir / "s.wil";
    TGameImages(Name, t_Wil).CreateFile(8, "");
    {
        TWil A(Name);
        A.Initialize();
        A.BeginUpdate(-1);
        ASSERT_TRUE(A.Add(Picture8(2, 2), 3, 4, 0, nullptr));
        ASSERT_TRUE(A.Add(Picture8(6, 6), 5, 6, 0, nullptr));
        A.EndUpdate();
    }
    for (const bool EditedFirst : {false, true}) {
        SCOPED_TRACE(EditedFirst ? "after an edit of its own" : "right after opening");
        TWil B(Name);
        B.Initialize();
        ASSERT_FALSE(B.ReadOnly()) << B.ReadOnlyReason();
        // With EditedFirst set, the archive has already written this header once before the file
        // is changed under it.
        if (EditedFirst) B.SetPoint(0, {3, 4});
        const int32_t At = B.Record(0)->OffSet;
        std::vector<uint8_t> Other = FileBytes(Name);
        // The file's header is replaced by the record's own 1x1 at (0, 0), as another program
        // might write it.
        std::memcpy(Other.data() + At, B.Record(0)->Image.data(), size_t(B.ImageHeaderSize()));
        OverwriteInPlace(Name, Other);
        TArchiveFilesTestAccess::VouchForFilesAsTheyAre(B);
        // Those bytes differ from the header the archive read, so the edit is refused with
        // EFileChanged and the file is left as the other program wrote it.
        EXPECT_THROW(B.SetPoint(0, {7, 7}), EFileChanged);
        EXPECT_EQ(FileBytes(Name), Other);
        // The header is put back to 2x2 at (3, 4) so the next pass starts from the same file.
        B.Finalize();
        std::vector<uint8_t> Back = Other;
        le::PutI16(Back.data() + At, 2);
        le::PutI16(Back.data() + At + 2, 2);
        le::PutI16(Back.data() + At + 4, 3);
        le::PutI16(Back.data() + At + 6, 4);
        WriteBytes(Name, Back);
    }
}

// Two index entries at one offset share one record: an offset edit of each is the archive's
// own write, whichever was written first.
TEST(Wil, OffsetEditsOfEntriesSharingARecordGoThrough) {
    TTempDir Dir;
    const std::string Name = Dir / "sh.wil";
    BuildPair(Name, false, 256, 8, {{20, 20, 1, 2, 7}});
    auto D = FileBytes(Name);
    auto X = FileBytes(IndexPathFor(Name, ".WIX"));
    // Both counts become 2, and the second index entry repeats the first offset.
    le::PutI32(D.data() + 44, 2);
    le::PutI32(X.data() + 44, 2);
    // The last four index bytes are the one picture's offset.
    const int32_t Off = le::GetI32(X.data() + X.size() - 4);
    uint8_t O[4];
    le::PutI32(O, Off);
    X.insert(X.end(), O, O + 4);
    WriteBytes(Name, D);
    WriteBytes(IndexPathFor(Name, ".WIX"), X);
    TWil A(Name);
    A.Initialize();
    ASSERT_EQ(A.RecordCount(), 2);
    ASSERT_FALSE(A.ReadOnly()) << A.ReadOnlyReason();
    // Each edit rewrites the one shared header, and none is refused, although the previous edit
    // came through the other entry.
    EXPECT_NO_THROW(A.SetPoint(0, {5, 5}));
    EXPECT_NO_THROW(A.SetPoint(1, {6, 6}));
    EXPECT_NO_THROW(A.SetPoint(0, {7, 7}));
    TWil Again(Name);
    Again.Initialize();
    // Entry 1 reads the shared header, so it shows the last edit, made through entry 0.
    EXPECT_EQ(Again.GetPoint(1), (TPoint{7, 7}));
}
