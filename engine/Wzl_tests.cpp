/*
 * Tests a picture archive kept as a data file and an index file, checking the exact bytes written,
 * edits, opening rules, failed saves and damaged input. Both files start with a title header whose
 * picture count sits at byte 44: 64 bytes in the data file, and 48 in the index file, which then
 * holds one 4-byte record offset per picture. Each record is a 16-byte head (format byte, 16-bit
 * width, height, x and y, then a 32-bit stream length) followed by raw rows or a zlib stream.
 * Changes are made between BeginUpdate, which sets the edit position, and EndUpdate, which writes
 * both files.
 */
#include "Wzl.h"

#include "ArchiveTestSupport.h"
#include "LittleEndian.h"
#include "PngImage.h"
#include "TestSupport.h"
#include "ZLibEx.h"

#include <cstring>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

namespace {

// A picture whose pixel bytes are a simple pattern, at any depth.
TDIB Pattern(int W, int H, int Bits, uint8_t Seed = 1) {
    // Fills every byte of the buffer, row padding included, so with Seed 1 the bytes run 1, 8, 15,
    // 22 and wrap modulo 256.
    TDIB D = *NewArchiveDIB(W, H, Bits);
    for (size_t i = 0; i < D.Size(); ++i)
        D.PBits()[i] = uint8_t(Seed + i * 7);
    return D;
}

// Truncates each int to a byte, so a negative offset can be written as its two's-complement bytes,
// for example 0xFD, 0xFF for -3.
std::vector<uint8_t> ByteList(std::initializer_list<int> L) {
    std::vector<uint8_t> V;
    for (int b : L)
        V.push_back(uint8_t(b));
    return V;
}

// A fresh empty archive in its own temporary directory; each Open call builds an independent
// reader over the same two files.
struct WzlPair {
    TTempDir Dir;
    std::string Wzl = Dir / "test.wzl";
    std::string Wzx = Dir / "test.wzx";

    WzlPair() {
        TGameImages Maker(Wzl, t_Wzl);
        EXPECT_TRUE(Maker.CreateFile(8, ""));
    }
    std::unique_ptr<TWzl> Open() {
        auto A = std::make_unique<TWzl>(Wzl);
        A->Initialize();
        return A;
    }
};

// The title header as written: zeros, the title text, then the title's last character repeated
// once; the title must be shorter than Size.
std::vector<uint8_t> ExpectedTitle(size_t Size) {
    std::vector<uint8_t> H(Size, 0);
    size_t T = std::strlen(WzlTitleText);
    std::memcpy(H.data(), WzlTitleText, T);
    H[T] = uint8_t(WzlTitleText[T - 1]);
    return H;
}

} // namespace

// A new pair is only headers, 64 and 48 bytes, with a count of zero.
TEST(WzlLayout, NewPairHoldsTitleAndEmptyHeaders) {
    WzlPair P;
    EXPECT_LE(std::strlen(WzlTitleText), 40u);
    EXPECT_EQ(FileBytes(P.Wzl), ExpectedTitle(64));
    EXPECT_EQ(FileBytes(P.Wzx), ExpectedTitle(48));
    auto A = P.Open();
    EXPECT_TRUE(A->Initialized());
    EXPECT_FALSE(A->ReadOnly());
    EXPECT_EQ(A->ImageCount(), 0);
}

// A 5x1 8-bit row is padded to 8 bytes, so the record is a 16-byte head plus 8 pixel bytes: 64 +
// 16 + 8 = 88 in all.
TEST(WzlLayout, RawEightBitRecordBytes) {
    WzlPair P;
    auto A = P.Open();
    TDIB Pic = Pattern(5, 1, 8);
    A->BeginUpdate(-1);
    ASSERT_TRUE(A->Add(Pic, -3, 7, 0, nullptr));
    A->EndUpdate();

    std::vector<uint8_t> Wzl = FileBytes(P.Wzl);
    ASSERT_EQ(Wzl.size(), 64u + 16 + 8);
    EXPECT_EQ(le::GetI32(Wzl.data() + 44), 1);
    std::vector<uint8_t> Head(Wzl.begin() + 64, Wzl.begin() + 80);
    // Format 3, width 5, height 1, x -3 as 0xFD 0xFF, y 7, and stream length 0 because the rows
    // are stored raw.
    EXPECT_EQ(Head, ByteList({3, 0, 0, 0, 5, 0, 1, 0, 0xFD, 0xFF, 7, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::memcmp(Wzl.data() + 80, Pic.PBits(), 8), 0);

    std::vector<uint8_t> Wzx = FileBytes(P.Wzx);
    ASSERT_EQ(Wzx.size(), 52u);
    // Only 44 bytes are compared, since the count overwrites the header from byte 44.
    std::vector<uint8_t> Title(Wzx.begin(), Wzx.begin() + 44), Want = ExpectedTitle(44);
    EXPECT_EQ(Title, Want);
    EXPECT_EQ(le::GetI32(Wzx.data() + 44), 1);
    // The single index entry points just past the 64-byte data header.
    EXPECT_EQ(le::GetI32(Wzx.data() + 48), 64);

    auto B = P.Open();
    int x = 0, y = 0;
    auto G = B->Get(0, x, y);
    auto* D = dynamic_cast<TDIB*>(G.get());
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->Width(), 5);
    EXPECT_EQ(D->BitCount(), 8);
    EXPECT_EQ(std::memcmp(D->PBits(), Pic.PBits(), 8), 0);
    EXPECT_EQ(D->ColorTable(), g_DefaultPalette);
    EXPECT_EQ(x, -3);
    EXPECT_EQ(y, 7);
}

// A 3x1 picture is stored as an empty entry with index offset 0 and no record, so the 5x1 picture
// that follows takes offset 64.
TEST(WzlLayout, TinyPicturesAreEmptyEntries) {
    WzlPair P;
    auto A = P.Open();
    A->BeginUpdate(-1);
    ASSERT_TRUE(A->Add(Pattern(3, 1, 8), 4, 4, 0, nullptr));
    ASSERT_TRUE(A->Add(Pattern(5, 1, 8), 0, 0, 0, nullptr));
    A->EndUpdate();
    std::vector<uint8_t> Wzx = FileBytes(P.Wzx);
    EXPECT_EQ(le::GetI32(Wzx.data() + 48), 0);
    EXPECT_EQ(le::GetI32(Wzx.data() + 52), 64);

    auto B = P.Open();
    int x = 99, y = 99;
    auto G = B->Get(0, x, y);
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->Width(), 1);
    EXPECT_EQ(G->Height(), 1);
    EXPECT_EQ(x, 99); // an empty entry leaves the offsets alone
    // An empty entry has no record to supply a point or image info.
    EXPECT_EQ(B->GetPoint(0), (TPoint{0, 0}));
    EXPECT_EQ(B->GetImageInfo(0), nullptr);
    ASSERT_NE(B->GetImageInfo(1), nullptr);
}

// Pictures 2 and 5 are 1x1 and get offset 0; the other five are 6x2 16-bit pictures with 12-byte
// rows, so each record takes 16 + 24 = 40 bytes.
TEST(WzlLayout, EmptyPicturesTakeNoRoom) {
    WzlPair P;
    auto A = P.Open();
    A->BeginUpdate(-1);
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(A->Add(i == 2 || i == 5 ? Pattern(1, 1, 8) : Pattern(6, 2, 16, uint8_t(i)), i,
                           -i, 0, nullptr));
    A->EndUpdate();
    std::vector<uint8_t> Wzx = FileBytes(P.Wzx);
    ASSERT_EQ(Wzx.size(), 48u + 7 * 4);
    const int Rec = 16 + 12 * 2;
    // Offsets grow by 40 only past stored records: 64, 104, 0, 144, 184, 0, 224, and the data file
    // ends at 64 + 5 * 40 = 264.
    std::vector<int> Want = {64, 64 + Rec, 0, 64 + 2 * Rec, 64 + 3 * Rec, 0, 64 + 4 * Rec};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(le::GetI32(Wzx.data() + 48 + 4 * i), Want[size_t(i)]) << i;
    EXPECT_EQ(FileBytes(P.Wzl).size(), size_t(64 + 5 * Rec));
    auto B = P.Open();
    EXPECT_EQ(B->ImageCount(), 7);
    EXPECT_EQ(B->GetPoint(6), (TPoint{6, -6}));
}

// With compression asked for, a zero picture keeps its shorter zlib stream, while noise that would
// not shrink is stored raw with length 0.
TEST(WzlLayout, CompressionKeptOnlyWhenShorter) {
    WzlPair P;
    auto A = P.Open();
    TDIB Flat = *NewArchiveDIB(64, 64, 24); // all zero: compresses well
    TDIB Noise = *NewArchiveDIB(64, 64, 24);
    std::mt19937 Gen(5);
    for (size_t i = 0; i < Noise.Size(); ++i)
        Noise.PBits()[i] = uint8_t(Gen());
    A->BeginUpdate(-1);
    ASSERT_TRUE(A->Add(Flat, 0, 0, 1, nullptr));
    ASSERT_TRUE(A->Add(Noise, 0, 0, 1, nullptr));
    A->EndUpdate();
    auto B = P.Open();
    const uint8_t* F = B->GetImageInfo(0);
    const uint8_t* N = B->GetImageInfo(1);
    ASSERT_TRUE(F && N);
    // Byte 12 of the record head is the stream length; the pixels or stream begin at byte 16.
    EXPECT_GT(le::GetI32(F + 12), 0);
    EXPECT_LT(le::GetI32(F + 12), int(Flat.Size()));
    EXPECT_EQ(le::GetI32(N + 12), 0);
    EXPECT_EQ(std::memcmp(N + 16, Noise.PBits(), Noise.Size()), 0);
    for (int i = 0; i < 2; ++i) {
        int x = 0, y = 0;
        auto G = B->Get(i, x, y);
        auto* D = dynamic_cast<TDIB*>(G.get());
        ASSERT_NE(D, nullptr);
        const TDIB& Want = i == 0 ? Flat : Noise;
        EXPECT_EQ(std::memcmp(D->PBits(), Want.PBits(), Want.Size()), 0);
    }
}

// The alpha plane follows the rows inside the zlib stream: height rows of width / 2 samples.
struct AlphaCase {
    int W, H;
    size_t Rows, Plane;
};
class WzlAlpha : public ::testing::TestWithParam<AlphaCase> {};

// Left columns get alpha 0 and right columns 200, so the first and last alpha samples checked
// differ.
TEST_P(WzlAlpha, PlaneSizesAndRoundTrip) {
    AlphaCase C = GetParam();
    WzlPair P;
    auto A = P.Open();
    TDIB Pic = Pattern(C.W, C.H, 32);
    TDIB Alpha = *NewArchiveDIB(C.W, C.H, 8);
    for (int r = 0; r < C.H; ++r)
        for (int c = 0; c < C.W; ++c)
            Alpha.ScanLine(r)[c] = uint8_t(c < C.W / 2 ? 0 : 200);
    A->BeginUpdate(-1);
    ASSERT_TRUE(A->Add(Pic, 1, 2, 0, &Alpha)); // alpha forces a zlib stream even without btEncr0
    A->EndUpdate();
    auto B = P.Open();
    const uint8_t* Info = B->GetImageInfo(0);
    ASSERT_NE(Info, nullptr);
    int32_t L = le::GetI32(Info + 12);
    ASSERT_GT(L, 0);
    // The 1 MiB cap only bounds the test's own inflate, and the stream must hold exactly the rows
    // then the alpha plane.
    std::vector<uint8_t> Out = ZDecompress(Info + 16, size_t(L), 1 << 20);
    ASSERT_EQ(Out.size(), C.Rows + C.Plane);
    EXPECT_EQ(std::memcmp(Out.data(), Pic.PBits(), C.Rows), 0);

    // A picture with an alpha plane comes back as a PNG image carrying that alpha rather than as a
    // DIB.
    TGraphic* G = B->GetBitmap(0);
    auto* Png = dynamic_cast<TPngImage*>(G);
    ASSERT_NE(Png, nullptr);
    EXPECT_EQ(Png->Width(), C.W);
    EXPECT_TRUE(Png->HasAlpha());
    EXPECT_EQ(Png->AlphaScanline(0)[0], 0);
    EXPECT_EQ(Png->AlphaScanline(C.H - 1)[C.W - 2], 200);
    // Colours survive: pixel (0, 0) of the PNG is the 32-bit picture's top-left pixel.
    EXPECT_EQ(Png->PixelRGB(0, 0), Pic.PixelRGB(0, 0));
}

// Both an even width and an odd one, where W / 2 drops the half.
INSTANTIATE_TEST_SUITE_P(Sizes, WzlAlpha,
                         ::testing::Values(AlphaCase{10, 4, 160, 20}, AlphaCase{7, 3, 84, 9}));

// 16-bit pictures get format byte 5, and red in 5-6-5 must read back as full red.
TEST(WzlLayout, SixteenBitPicturesAreFiveSixFive) {
    WzlPair P;
    auto A = P.Open();
    TDIB Pic = *NewArchiveDIB(4, 2, 16);
    le::PutU16(Pic.ScanLine(0), 0xF800); // pure red in 5-6-5
    A->BeginUpdate(-1);
    ASSERT_TRUE(A->Add(Pic, 0, 0, 0, nullptr));
    A->EndUpdate();
    auto B = P.Open();
    EXPECT_EQ(B->GetImageInfo(0)[0], 5);
    int x = 0, y = 0;
    auto G = B->Get(0, x, y);
    auto* D = dynamic_cast<TDIB*>(G.get());
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->PixelRGB(0, 0), 0xFF0000u);
}

// A 1-bit picture has no stored format, so Add fails and the count stays 0.
TEST(WzlLayout, UnsupportedDepthIsNotStored) {
    WzlPair P;
    auto A = P.Open();
    TDIB Mono(8, 8, 1);
    A->BeginUpdate(-1);
    EXPECT_FALSE(A->Add(Mono, 0, 0, 0, nullptr));
    A->EndUpdate();
    EXPECT_EQ(A->ImageCount(), 0);
}

// An archive of ten 8-bit 6x1 pictures whose first pixel is the picture number.
struct TenPictures : WzlPair {
    std::unique_ptr<TWzl> A;
    TenPictures() {
        A = Open();
        A->BeginUpdate(-1);
        for (int i = 0; i < 10; ++i) {
            TDIB D = *NewArchiveDIB(6, 1, 8);
            D.PBits()[0] = uint8_t(i + 1);
            A->Add(D, i, 0, 0, nullptr);
        }
        A->EndUpdate();
    }
    // Gives each picture's number, or -1 where the entry is not a 6-wide DIB, such as an empty
    // entry.
    std::vector<int> Firsts() {
        std::vector<int> V;
        for (int i = 0; i < A->ImageCount(); ++i) {
            int x = 0, y = 0;
            auto G = A->Get(i, x, y);
            auto* D = dynamic_cast<TDIB*>(G.get());
            V.push_back(D && D->Width() == 6 ? D->PBits()[0] - 1 : -1);
        }
        return V;
    }
    TDIB Numbered(int n) {
        TDIB D = *NewArchiveDIB(6, 1, 8);
        D.PBits()[0] = uint8_t(n + 1);
        return D;
    }
};

// Delete takes an inclusive range: 3 to 5 removes three pictures, the callback runs three times,
// and the shorter list is saved.
TEST(WzlEdit, DeleteRangeRules) {
    TenPictures T;
    int Calls = 0;
    EXPECT_TRUE(T.A->Delete(3, 5, [&](TGameImages*) { ++Calls; }));
    EXPECT_EQ(Calls, 3);
    EXPECT_EQ(T.Firsts(), (std::vector<int>{0, 1, 2, 6, 7, 8, 9}));
    auto Reopened = T.Open();
    EXPECT_EQ(Reopened->ImageCount(), 7);
}

// Rejected ranges are start after stop, a negative start, and a stop equal to the count; none of
// them writes a byte.
TEST(WzlEdit, BadRangesChangeNothing) {
    TenPictures T;
    std::vector<uint8_t> Before = FileBytes(T.Wzl);
    struct Range {
        int Start, Stop;
    };
    for (Range R : {Range{5, 3}, Range{-1, 2}, Range{0, 10}}) {
        EXPECT_FALSE(T.A->Delete(R.Start, R.Stop, nullptr));
        EXPECT_FALSE(T.A->Fill(R.Start, R.Stop, nullptr));
    }
    EXPECT_EQ(FileBytes(T.Wzl), Before);
    EXPECT_EQ(T.A->ImageCount(), 10);
}

// Fill keeps the slot but turns the picture into an empty entry, whose index offset at 48 + 2 * 4
// becomes 0.
TEST(WzlEdit, FillKeepsCountAndEmptiesPicture) {
    TenPictures T;
    EXPECT_TRUE(T.A->Fill(2, 2, nullptr));
    EXPECT_EQ(T.A->ImageCount(), 10);
    auto B = T.Open();
    int x = 0, y = 0;
    auto G = B->Get(2, x, y);
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->Width(), 1);
    EXPECT_EQ(le::GetI32(FileBytes(T.Wzx).data() + 48 + 8), 0);
}

// Insertion happens at the position given to BeginUpdate and moves forward after each insert, so
// 20 and 21 land before the old picture 9.
TEST(WzlEdit, InsertPositionRules) {
    TenPictures T;
    T.A->BeginUpdate(9);
    EXPECT_TRUE(T.A->Insert(0, T.Numbered(20), 0, 0, 0, nullptr));
    EXPECT_TRUE(T.A->Insert(0, T.Numbered(21), 0, 0, 0, nullptr));
    T.A->EndUpdate();
    EXPECT_EQ(T.Firsts(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 9}));
    // Position 12 equals the count of 12, which Insert refuses.
    T.A->BeginUpdate(12);
    EXPECT_FALSE(T.A->Insert(0, T.Numbered(22), 0, 0, 0, nullptr)); // appending is Add's job
    T.A->EndUpdate();
    EXPECT_EQ(T.A->ImageCount(), 12);
}

// Replace also moves the position on: after replacing picture 9 the position is 10, past the end,
// so the second call fails.
TEST(WzlEdit, ReplaceAtLastThenPastTheEnd) {
    TenPictures T;
    T.A->BeginUpdate(9);
    EXPECT_TRUE(T.A->Replace(0, T.Numbered(30), 0, 0, 0, nullptr));
    EXPECT_FALSE(T.A->Replace(0, T.Numbered(31), 0, 0, 0, nullptr));
    T.A->EndUpdate();
    EXPECT_EQ(T.Firsts(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 30}));
}

// A picture that cannot be encoded leaves the old picture 4 in place.
TEST(WzlEdit, ReplaceThatCannotEncodeKeepsOldPicture) {
    TenPictures T;
    TDIB Mono(8, 8, 1);
    T.A->BeginUpdate(4);
    EXPECT_FALSE(T.A->Replace(0, Mono, 0, 0, 0, nullptr));
    T.A->EndUpdate();
    EXPECT_EQ(T.Firsts(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Reads return null while an update is open, and afterwards for indexes outside 0 to count - 1.
TEST(WzlEdit, ReadsRefusedWhileUpdating) {
    TenPictures T;
    T.A->BeginUpdate(-1);
    int x = 0, y = 0;
    EXPECT_EQ(T.A->Get(0, x, y), nullptr);
    EXPECT_EQ(T.A->GetBitmap(0), nullptr);
    EXPECT_EQ(T.A->GetImageInfo(0), nullptr);
    T.A->EndUpdate();
    EXPECT_NE(T.A->GetBitmap(0), nullptr);
    EXPECT_EQ(T.A->GetBitmap(10), nullptr);
    EXPECT_EQ(T.A->GetBitmap(-1), nullptr);
}

// SetPoint on a saved record is written to the file at once, since a reopened archive sees it
// without EndUpdate.
TEST(WzlEdit, SetPointOnlyForSavedRecords) {
    TenPictures T;
    T.A->SetPoint(3, {-100, 2000});
    EXPECT_EQ(T.A->GetPoint(3), (TPoint{-100, 2000}));
    EXPECT_EQ(T.Open()->GetPoint(3), (TPoint{-100, 2000}));

    T.A->BeginUpdate(-1);
    T.A->Add(T.Numbered(40), 1, 1, 0, nullptr);
    // While the update is still open, the added picture's point stays as Add gave it.
    T.A->SetPoint(10, {5, 5}); // added, not yet saved: no file position yet
    EXPECT_EQ(T.A->GetPoint(10), (TPoint{1, 1}));
    T.A->EndUpdate();
    T.A->SetPoint(10, {5, 70000}); // low 16 bits
    // Only the low 16 bits are stored: 70000 - 65536 = 4464.
    EXPECT_EQ(T.Open()->GetPoint(10), (TPoint{5, 4464}));
}

// The 2x2 block at rows 6-7 and columns 4-5 is kept with a one-pixel margin, rows 5 to 8 and
// columns 3 to 6, so the offsets move by 3 and 5.
TEST(WzlTrim, KeepsContentWithMargin) {
    WzlPair P;
    auto A = P.Open();
    TDIB Pic = *NewArchiveDIB(10, 10, 8);
    for (int r = 6; r <= 7; ++r)
        for (int c = 4; c <= 5; ++c)
            Pic.ScanLine(r)[c] = 9;
    TDIB Border = *NewArchiveDIB(10, 10, 8);
    Border.ScanLine(0)[0] = Border.ScanLine(9)[9] = 1;
    A->BeginUpdate(-1);
    A->Add(Pic, 10, 20, 0, nullptr);
    A->Add(Border, 0, 0, 0, nullptr);
    A->Add(Pattern(4, 4, 8), 0, 0, 0, nullptr);
    A->EndUpdate();

    A->BeginUpdate(0);
    // Trimming runs inside an update and is saved by EndUpdate.
    EXPECT_TRUE(A->AutoChange(0));
    EXPECT_FALSE(A->AutoChange(1)); // content touches the borders
    EXPECT_FALSE(A->AutoChange(2)); // 16 pixels
    A->EndUpdate();
    auto B = P.Open();
    int x = 0, y = 0;
    auto G = B->Get(0, x, y);
    auto* D = dynamic_cast<TDIB*>(G.get());
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->Width(), 4);
    EXPECT_EQ(D->Height(), 4);
    // x and y are 10 + 3 and 20 + 5; scanline 1, column 1 is the old row 6, column 4.
    EXPECT_EQ(x, 13);
    EXPECT_EQ(y, 25);
    EXPECT_EQ(D->ScanLine(1)[1], 9);
    EXPECT_EQ(D->ScanLine(0)[0], 0);
}

// The header count is believed even when the index lists fewer records; the missing pictures read
// as null.
TEST(WzlOpen, HeaderCountLargerThanIndex) {
    TenPictures T;
    std::vector<uint8_t> Wzl = FileBytes(T.Wzl);
    le::PutI32(Wzl.data() + 44, 12);
    WriteBytes(T.Wzl, Wzl);
    auto B = T.Open();
    EXPECT_EQ(B->ImageCount(), 12);
    EXPECT_EQ(B->RecordCount(), 10);
    EXPECT_EQ(B->GetBitmap(11), nullptr);
    EXPECT_NE(B->GetBitmap(9), nullptr);
}

// Any index offset below 64 would fall inside the data header, and is read as an empty entry.
TEST(WzlOpen, IndexValuesBelow64AreEmpty) {
    TenPictures T;
    std::vector<uint8_t> Wzx = FileBytes(T.Wzx);
    le::PutI32(Wzx.data() + 48, 0);
    le::PutI32(Wzx.data() + 52, 48);
    le::PutI32(Wzx.data() + 56, 63);
    WriteBytes(T.Wzx, Wzx);
    auto B = T.Open();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(B->GetImageInfo(i), nullptr) << i;
    EXPECT_NE(B->GetImageInfo(3), nullptr);
}

// The first archive is destroyed before the index is moved away; without an index the archive
// still opens, reads the header count and refuses every change.
TEST(WzlOpen, MissingIndexOpensReadOnly) {
    TenPictures T;
    T.A.reset();
    std::filesystem::rename(T.Wzx, T.Dir / "other.bin");
    std::vector<uint8_t> Before = FileBytes(T.Wzl);
    auto B = T.Open();
    EXPECT_TRUE(B->Initialized());
    EXPECT_TRUE(B->ReadOnly());
    EXPECT_EQ(B->ImageCount(), 10);
    B->BeginUpdate(-1);
    EXPECT_FALSE(B->Add(T.Numbered(1), 0, 0, 0, nullptr));
    B->EndUpdate();
    EXPECT_FALSE(B->Delete(0, 0, nullptr));
    EXPECT_EQ(FileBytes(T.Wzl), Before);
}

// The index is found whatever the case of its name, and the name on disk is reported.
TEST(WzlOpen, IndexFoundWhateverItsCase) {
    TenPictures T;
    T.A.reset();
    std::filesystem::rename(T.Wzx, T.Dir / "TEST.WZX");
    auto B = T.Open();
    EXPECT_FALSE(B->ReadOnly());
    EXPECT_EQ(B->RecordCount(), 10);
    EXPECT_EQ(B->IndexFileName(), T.Dir / "TEST.WZX");
}

// With no data file the archive stays uninitialised and reads return null.
TEST(WzlOpen, MissingDataFileStaysUninitialised) {
    TTempDir D;
    TWzl A(D / "none.wzl");
    A.Initialize();
    EXPECT_FALSE(A.Initialized());
    EXPECT_EQ(A.GetBitmap(0), nullptr);
}

// A 400x400 32-bit picture needs 640000 bytes, far above the 100000-byte file size limit; SIGXFSZ
// is ignored so the failing write returns an error instead of ending the process.
TEST(WzlSave, FailedSaveLeavesBothFilesUnchanged) {
    TenPictures T;
    std::vector<uint8_t> Wzl = FileBytes(T.Wzl), Wzx = FileBytes(T.Wzx);
    TDIB Big = Pattern(400, 400, 32);
    T.A->BeginUpdate(-1);
    ASSERT_TRUE(T.A->Add(Big, 0, 0, 0, nullptr));
    signal(SIGXFSZ, SIG_IGN);
    rlimit Old;
    getrlimit(RLIMIT_FSIZE, &Old);
    rlimit Small = Old;
    Small.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &Small);
    EXPECT_THROW(T.A->EndUpdate(), EStreamError);
    // The limit is restored before checking that both files are byte-identical and no temporary
    // file is left, the directory holding exactly two entries.
    setrlimit(RLIMIT_FSIZE, &Old);
    EXPECT_EQ(FileBytes(T.Wzl), Wzl);
    EXPECT_EQ(FileBytes(T.Wzx), Wzx);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(T.Dir.Path),
                            std::filesystem::directory_iterator()),
              2);
    // The archive still works and a later save succeeds.
    T.A->EndUpdate();
    // A second EndUpdate writes the edit that was kept in memory.
    EXPECT_EQ(T.Open()->ImageCount(), 11);
}

// Damaged files: each opens or fails cleanly, with bounded memory and no hang.
struct Damage {
    const char* Name;
    std::function<void(std::vector<uint8_t>& Wzl, std::vector<uint8_t>& Wzx)> Apply;
    // Why an empty save may change the files' bytes (the entries stay the same); none: the
    // files stay byte-identical.
    const char* Changes = nullptr;
};
// The reason shared by the damage cases that set a record's width to zero or below.
const char* const NoRows = "a raw picture without pixels keeps no rows: the bytes behind its "
                           "header, which no picture holds, are not written back";

// Lets the test runner name each case.
void PrintTo(const Damage& D, std::ostream* Os) {
    *Os << D.Name;
}

class WzlHostile : public ::testing::TestWithParam<Damage> {};

// One compressed 24-bit record and one raw 8-bit record are saved, then damaged; opening may throw
// EStreamError, and if it opens, an empty save and every read from -1 up to one past the count,
// capped at 4, must not crash.
TEST_P(WzlHostile, OpensOrFailsCleanly) {
    WzlPair P;
    {
        auto A = P.Open();
        A->BeginUpdate(-1);
        A->Add(Pattern(20, 10, 24), 1, 1, 1, nullptr);
        A->Add(Pattern(20, 10, 8), 1, 1, 0, nullptr);
        A->EndUpdate();
    }
    std::vector<uint8_t> Wzl = FileBytes(P.Wzl), Wzx = FileBytes(P.Wzx);
    GetParam().Apply(Wzl, Wzx);
    WriteBytes(P.Wzl, Wzl);
    WriteBytes(P.Wzx, Wzx);
    try {
        auto A = P.Open();
        if (GetParam().Changes) {
            // A reader built over the files the empty save wrote replaces the first one for the
            // reads below.
            EXPECT_TRUE(EmptySaveKeepsEntries(*A, [&] { return P.Open(); })) << GetParam().Changes;
            A = P.Open();
        } else {
            EXPECT_TRUE(EmptySaveKeepsFiles(*A));
        }
        for (int i = -1; i <= std::min(A->ImageCount(), 4); ++i) {
            int x = 0, y = 0;
            try {
                A->Get(i, x, y);
                A->GetBitmap(i);
                A->GetPoint(i);
                A->BeginUpdate(i);
                A->AutoChange(i);
                A->EndUpdate();
            } catch (const EZDecompressionError&) {
            }
        }
    } catch (const EStreamError&) {
    }
}

namespace {
// The first record always starts right after the 64-byte data header.
uint8_t* Rec0(std::vector<uint8_t>& Wzl) {
    return Wzl.data() + 64;
}
// The second record's offset is read from index slot 1, at 48 + 4.
uint8_t* Rec1(std::vector<uint8_t>& Wzl, std::vector<uint8_t>& Wzx) {
    return Wzl.data() + le::GetI32(Wzx.data() + 52);
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Files, WzlHostile,
    ::testing::Values(
        Damage{"CountHuge",
               [](auto& L, auto& X) {
                   // Both headers claim the largest int32 count.
                   le::PutI32(L.data() + 44, 0x7FFFFFFF);
                   le::PutI32(X.data() + 44, 0x7FFFFFFF);
               }},
        Damage{"CountNegative",
               [](auto& L, auto& X) {
                   le::PutI32(L.data() + 44, -5);
                   le::PutI32(X.data() + 44, -1);
               }},
        Damage{"OffsetPastEnd", [](auto&, auto& X) { le::PutI32(X.data() + 48, 0x7FFFFF00); }},
        Damage{"LengthPastEnd", [](auto& L, auto&) { le::PutI32(Rec0(L) + 12, 0x7FFFFFF0); }},
        Damage{"WidthZero",
               [](auto& L, auto& X) {
                   le::PutI16(Rec1(L, X) + 4, 0);
                   le::PutI16(Rec0(L) + 6, 0);
               },
               NoRows},
        Damage{"WidthNegative",
               [](auto& L, auto& X) {
                   le::PutI16(Rec1(L, X) + 4, -20);
                   le::PutI16(Rec0(L) + 6, -3);
               },
               NoRows},
        Damage{"SizeHuge",
               [](auto& L, auto& X) {
                   le::PutI16(Rec1(L, X) + 4, 32767);
                   le::PutI16(Rec1(L, X) + 6, 32767);
                   le::PutI16(Rec0(L) + 4, 32767);
                   le::PutI16(Rec0(L) + 6, 32767);
                   Rec0(L)[0] = 7;
               }},
        Damage{"SizeAboveLimit", [](auto& L, auto&) { le::PutU16(Rec0(L) + 4, 40000); }},
        Damage{"StreamTooLong",
               [](auto& L, auto&) {
                   // A zlib stream that inflates far past the picture.
                   std::vector<uint8_t> Zeros(10 << 20, 0);
                   auto S = ZCompress(Zeros.data(), Zeros.size());
                   L.resize(64 + 16);
                   le::PutI32(Rec0(L) + 12, int32_t(S.size()));
                   L.insert(L.end(), S.begin(), S.end());
               }},
        Damage{"StreamNeedsDictionary",
               [](auto& L, auto&) {
                   // A short stream that asks for a preset dictionary, placed as record 0's only
                   // data.
                   L.resize(64 + 16);
                   std::vector<uint8_t> S = {0x78, 0x20, 0, 0, 0, 1, 0, 0};
                   le::PutI32(Rec0(L) + 12, int32_t(S.size()));
                   L.insert(L.end(), S.begin(), S.end());
               }},
        Damage{"StreamGarbage",
               [](auto& L, auto&) {
                   // Twenty bytes of the compressed record's stream are overwritten.
                   for (int i = 0; i < 20; ++i)
                       Rec0(L)[16 + i] = uint8_t(0xA5 ^ i);
               }},
        Damage{"WzlTruncatedHeader", [](auto& L, auto&) { L.resize(30); }},
        Damage{"WzxTruncatedHeader", [](auto&, auto& X) { X.resize(20); }},
        Damage{"WzxShortTable", [](auto&, auto& X) { X.resize(50); }},
        Damage{"WzlTruncatedRecord", [](auto& L, auto&) { L.resize(64 + 20); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A new data file is built: record 0 is the first head with a 1 MiB zero stream, far more than the
// 600 bytes of a 20x10 24-bit picture, and record 1 is a copy of that head with a dictionary
// stream.
TEST(WzlDecode, OversizedAndDictionaryStreamsRaise) {
    WzlPair P;
    {
        auto A = P.Open();
        A->BeginUpdate(-1);
        A->Add(Pattern(20, 10, 24), 1, 1, 1, nullptr);
        A->Add(Pattern(20, 10, 24), 1, 1, 1, nullptr);
        A->EndUpdate();
    }
    std::vector<uint8_t> Wzl = FileBytes(P.Wzl), Wzx = FileBytes(P.Wzx);
    std::vector<uint8_t> Zeros(1 << 20, 0);
    auto Big = ZCompress(Zeros.data(), Zeros.size());
    std::vector<uint8_t> Dict = {0x78, 0x20, 0, 0, 0, 1};
    std::vector<uint8_t> Out(Wzl.begin(), Wzl.begin() + 64 + 16);
    le::PutI32(Out.data() + 64 + 12, int32_t(Big.size()));
    Out.insert(Out.end(), Big.begin(), Big.end());
    int32_t Second = int32_t(Out.size());
    Out.insert(Out.end(), Wzl.begin() + 64, Wzl.begin() + 80);
    le::PutI32(Out.data() + Second + 12, int32_t(Dict.size()));
    Out.insert(Out.end(), Dict.begin(), Dict.end());
    // Index slot 1 is pointed at the second record, which now starts after the large stream.
    le::PutI32(Wzx.data() + 52, Second);
    WriteBytes(P.Wzl, Out);
    WriteBytes(P.Wzx, Wzx);
    auto A = P.Open();
    int x = 0, y = 0;
    EXPECT_THROW(A->Get(0, x, y), EZDecompressionError);
    EXPECT_THROW(A->Get(1, x, y), EZDecompressionError);
}

// A raw 20x10 record claiming 32767x32767 gives no picture, and the record's data size stays
// within the file.
TEST(WzlDecode, HugeClaimedSizeGivesNoPicture) {
    WzlPair P;
    {
        auto A = P.Open();
        A->BeginUpdate(-1);
        A->Add(Pattern(20, 10, 32), 1, 1, 0, nullptr);
        A->EndUpdate();
    }
    std::vector<uint8_t> Wzl = FileBytes(P.Wzl);
    le::PutI16(Wzl.data() + 64 + 4, 32767);
    le::PutI16(Wzl.data() + 64 + 6, 32767);
    WriteBytes(P.Wzl, Wzl);
    auto A = P.Open();
    int x = 0, y = 0;
    EXPECT_EQ(A->Get(0, x, y), nullptr);
    EXPECT_LE(A->Record(0)->DataSize, int32_t(Wzl.size()));
}

// Making a new pair writes the new index under the existing name, test.WZX, instead of adding a
// test.wzx beside it.
TEST(WzlCreate, NewPairReplacesAnIndexOfAnotherCase) {
    TenPictures T;
    T.A.reset();
    std::filesystem::rename(T.Wzx, T.Dir / "test.WZX");
    TGameImages Maker(T.Wzl, t_Wzl);
    ASSERT_TRUE(Maker.CreateFile(8, ""));
    // The index beside the data file is the one made new; no stale index is left to be found.
    EXPECT_EQ(FileBytes(T.Dir / "test.WZX"), ExpectedTitle(48));
    EXPECT_FALSE(std::filesystem::exists(T.Wzx));
    auto B = T.Open();
    EXPECT_EQ(B->RecordCount(), 0);
    EXPECT_EQ(B->ImageCount(), 0);
}

// After the throw no update is open: reads work, ImageCount still gives the 10 saved pictures
// while RecordCount already holds the added 11th, and Insert, called with no update begun again,
// returns false.
TEST(WzlSave, FailedSaveEndsTheUpdate) {
    TenPictures T;
    T.A->BeginUpdate(-1);
    ASSERT_TRUE(T.A->Add(Pattern(400, 400, 32), 0, 0, 0, nullptr));
    signal(SIGXFSZ, SIG_IGN);
    rlimit Old;
    getrlimit(RLIMIT_FSIZE, &Old);
    rlimit Small = Old;
    Small.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &Small);
    EXPECT_THROW(T.A->EndUpdate(), EStreamError);
    setrlimit(RLIMIT_FSIZE, &Old);
    // The pictures can be read again (the archive does not stay locked in its update) and the
    // edit is kept in memory for the next save.
    EXPECT_NE(T.A->GetBitmap(0), nullptr);
    EXPECT_EQ(T.Firsts().size(), 10u);
    EXPECT_EQ(T.A->RecordCount(), 11);
    EXPECT_FALSE(T.A->Insert(0, T.Numbered(1), 0, 0, 0, nullptr));
}

// A 5-5-5 picture is converted on the way in: pure red 0x7C00 and pure green 0x03E0 must come back
// as full red and full green.
TEST(WzlLayout, FiveFiveFivePicturesAreStoredAsFiveSixFive) {
    WzlPair P;
    auto A = P.Open();
    TDIB Pic(6, 1, 16);
    Pic.SetBitMasks(0x7C00, 0x03E0, 0x001F);
    le::PutU16(Pic.ScanLine(0), 0x7C00);     // pure red in 5-5-5
    le::PutU16(Pic.ScanLine(0) + 2, 0x03E0); // pure green
    A->BeginUpdate(-1);
    ASSERT_TRUE(A->Add(Pic, 0, 0, 0, nullptr));
    A->EndUpdate();
    int x = 0, y = 0;
    auto G = P.Open()->Get(0, x, y);
    auto* D = dynamic_cast<TDIB*>(G.get());
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->PixelRGB(0, 0), 0xFF0000u);
    EXPECT_EQ(D->PixelRGB(1, 0), 0x00FF00u);
}
