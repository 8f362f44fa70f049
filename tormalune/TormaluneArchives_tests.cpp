#include "TormaluneArchives.h"

#include "ArchiveTestSupport.h"
#include "ExportWorker.h"
#include "ImageLoad.h"
#include "LittleEndian.h"
#include "PictureAlphaTestSupport.h"
#include "PictureFiles.h"
#include "PngImage.h"
#include "TestSupport.h"
#include "TormExport.h"
#include "TormTestPictures.h"
#include "Vantz.h"
#include "VantzWalk.h"
#include "Wil.h"
#include "Wis.h"
#include "Wzl.h"
#include "ZLibEx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A WIL/WIX pair written by hand: header sizes as given, one picture for each entry of Pics,
// whose pixel bytes are all Fill. IndexOffset stands at bytes 56 to 59, in the older version
// the first entry of the palette.
struct TPicture {
    int W, H, X, Y;
    uint8_t Fill;
};
void BuildWil(const std::string& Wil, int FileHead, int IndexHead, int ImageHead,
              uint32_t ColorCount, int32_t IndexOffset, int Bits,
              const std::vector<TPicture>& Pics) {
    Bytes D(size_t(FileHead) + 1024, 0);
    D[0] = 25;
    std::memcpy(D.data() + 1, "Image Archive Library v1.", 25);
    le::PutI32(D.data() + 44, int32_t(Pics.size()));
    le::PutU32(D.data() + 48, ColorCount);
    le::PutI32(D.data() + 52, 1080);
    le::PutI32(D.data() + 56, IndexOffset);
    Bytes X(size_t(IndexHead), 0);
    std::memcpy(X.data(), D.data(), 44);
    le::PutI32(X.data() + 44, int32_t(Pics.size()));
    for (const TPicture& P : Pics) {
        uint8_t Off[4];
        le::PutI32(Off, int32_t(D.size()));
        X.insert(X.end(), Off, Off + 4);
        Bytes H(size_t(ImageHead), 0xEE); // the unread bytes are not zero
        le::PutI16(H.data(), P.W);
        le::PutI16(H.data() + 2, P.H);
        le::PutI16(H.data() + 4, P.X);
        le::PutI16(H.data() + 6, P.Y);
        D.insert(D.end(), H.begin(), H.end());
        D.insert(D.end(), size_t(TDIB::RowBytes(P.W, Bits) * P.H), P.Fill);
    }
    WriteBytes(Wil, D);
    WriteBytes(IndexPathFor(Wil, ".WIX"), X);
}

// A WZL/WZX pair written by hand: the records back to back from 64, each given as its
// 16-byte header and payload; Offsets, when given, replace the index entries.
Bytes WzlRecord(uint8_t Code, int W, int H, int32_t Length, const Bytes& Payload) {
    Bytes R(16, 0);
    R[0] = Code;
    le::PutI16(R.data() + 4, W);
    le::PutI16(R.data() + 6, H);
    le::PutI32(R.data() + 12, Length);
    R.insert(R.end(), Payload.begin(), Payload.end());
    return R;
}
void BuildWzl(const std::string& Wzl, const std::vector<Bytes>& Recs,
              std::vector<int32_t> Offsets = {}, int32_t Count = -1) {
    Bytes D(64, 0), X(48, 0);
    std::vector<int32_t> At;
    for (const Bytes& R : Recs) {
        At.push_back(int32_t(D.size()));
        D.insert(D.end(), R.begin(), R.end());
    }
    if (Offsets.empty()) Offsets = At;
    for (int32_t O : Offsets) {
        uint8_t B[4];
        le::PutI32(B, O);
        X.insert(X.end(), B, B + 4);
    }
    if (Count == -1) Count = int32_t(Offsets.size());
    le::PutI32(D.data() + 44, Count);
    le::PutI32(X.data() + 44, Count);
    WriteBytes(Wzl, D);
    WriteBytes(IndexPathFor(Wzl, ".wzx"), X);
}

// A PNG file whose header claims W x H RGB pixels, followed by Filler bytes of IDAT.
Bytes ClaimingPng(int W, int H, size_t Filler) {
    Bytes P = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto Chunk = [&P](const char* Type, const Bytes& Body) {
        uint8_t L[4] = {uint8_t(Body.size() >> 24), uint8_t(Body.size() >> 16),
                        uint8_t(Body.size() >> 8), uint8_t(Body.size())};
        P.insert(P.end(), L, L + 4);
        Bytes TB(Type, Type + 4);
        TB.insert(TB.end(), Body.begin(), Body.end());
        const uint32_t Crc = uint32_t(crc32(0, TB.data(), unsigned(TB.size())));
        P.insert(P.end(), TB.begin(), TB.end());
        const uint8_t C[4] = {uint8_t(Crc >> 24), uint8_t(Crc >> 16), uint8_t(Crc >> 8),
                              uint8_t(Crc)};
        P.insert(P.end(), C, C + 4);
    };
    Bytes Head = {uint8_t(W >> 24),
                  uint8_t(W >> 16),
                  uint8_t(W >> 8),
                  uint8_t(W),
                  uint8_t(H >> 24),
                  uint8_t(H >> 16),
                  uint8_t(H >> 8),
                  uint8_t(H),
                  8,
                  2,
                  0,
                  0,
                  0};
    Chunk("IHDR", Head);
    Chunk("IDAT", Bytes(Filler, 0));
    Chunk("IEND", {});
    return P;
}

} // namespace

TEST(TormaluneWil, VersionAndDepthFromTheHeader) {
    TTempDir D;
    const struct {
        uint32_t ColorCount;
        int32_t IndexOffset;
        bool Older;
        int Bits;
        bool ReadOnly; // the two editors' rules read the version differently
    } Cases[] = {
        {256, 0, true, 8, false},          {512, 0, true, 8, false},
        {512, 1, true, 8, true},           {256, -1, false, 8, true},
        {256, 1, false, 8, false},         {65536, 1, true, 16, true},
        {65536, 0, true, 16, false},       {16777216, -1, true, 24, false},
        {0xFFFFFFFFu, 5, true, 32, true},  {0, 7, false, 32, false},
        {100, -1, false, 32, true},        {1000000, 0, true, 32, false},
        {0x80000000u, 0, true, 32, false}, {300, 9, false, 32, false},
    };
    int n = 0;
    for (const auto& C : Cases) {
        const std::string Name = D / ("a" + std::to_string(n++) + ".wil");
        const int FileHead = C.Older ? 56 : 60, IndexHead = C.Older ? 48 : 52;
        const int ImageHead = C.Older ? 8 : 12;
        BuildWil(Name, FileHead, IndexHead, ImageHead, C.ColorCount, C.IndexOffset, C.Bits,
                 {{5, 3, 2, -3, 0x41}});
        TWil A(Name, TormaluneRules);
        A.Initialize();
        ASSERT_TRUE(A.Initialized()) << C.ColorCount << " " << C.IndexOffset;
        EXPECT_EQ(A.Version(), C.Older ? 1 : 0) << C.ColorCount << " " << C.IndexOffset;
        EXPECT_EQ(A.BitCount(), C.Bits) << C.ColorCount;
        EXPECT_EQ(A.FileHeaderSize(), FileHead);
        EXPECT_EQ(A.IndexHeaderSize(), IndexHead);
        EXPECT_EQ(A.ImageHeaderSize(), ImageHead);
        EXPECT_EQ(A.ReadOnly(), C.ReadOnly) << C.ColorCount << " " << C.IndexOffset;
        // The pixels start right behind the image header of the version read.
        int x = 0, y = 0;
        auto P = A.Get(0, x, y);
        auto* Pic = dynamic_cast<TDIB*>(P.get());
        ASSERT_TRUE(Pic);
        EXPECT_EQ(Pic->Width(), 5);
        EXPECT_EQ(Pic->PBits()[0], 0x41);
        EXPECT_EQ(Pic->PBits()[Pic->Size() - 1], 0x41);
        EXPECT_EQ(x, 2);
        EXPECT_EQ(y, -3);
    }
}

// Saldrevik holds a picture of 4 pixels or fewer as its header alone; its offset edit writes
// only the offsets into the file's header, so Tormalune, which keeps such a picture, opens the
// file editable with the picture's size as before and the new offsets.
TEST(TormaluneWil, AnOffsetEditOfTheOtherEditorKeepsASmallPicture) {
    for (const auto& [W, H] : std::vector<std::pair<int, int>>{{2, 2}, {3, 1}, {1, 4}}) {
        SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
        TTempDir Dir;
        const std::string Name = Dir / "s.wil";
        ASSERT_TRUE(CreateWilFiles(Name, 8));
        {
            TWil A(Name);
            A.Initialize();
            A.BeginUpdate(-1);
            ASSERT_TRUE(A.Add(*MakePic(W, H, 8), 3, 4, 0, nullptr));
            ASSERT_TRUE(A.Add(*MakePic(6, 6, 8), 5, 6, 0, nullptr));
            A.EndUpdate();
        }
        {
            TWil B(Name);
            B.Initialize();
            ASSERT_FALSE(B.ReadOnly()) << B.ReadOnlyReason();
            B.SetPoint(0, {9, 9});
            B.SetPoint(0, {8, 8});
        }
        std::unique_ptr<TGameImages> T = CreateTormaluneImages(Name, t_Wil);
        ASSERT_TRUE(T);
        T->Initialize();
        EXPECT_FALSE(T->ReadOnly()) << T->ReadOnlyReason();
        EXPECT_EQ(T->GetPoint(0), (TPoint{8, 8}));
        int X = 0, Y = 0;
        std::unique_ptr<TGraphic> P = T->Get(0, X, Y);
        ASSERT_TRUE(P);
        EXPECT_EQ(P->Height(), H);
        EXPECT_NO_THROW(T->SetPoint(0, {7, 7}));
    }
}

// A file that is no WIL opens (every colour count gives a depth by these rules), read-only
// with the reason that it is not a WIL file, not that the editors read its version
// differently: the other editor does not read it at all.
TEST(TormaluneWil, RandomBytesAreToldAsNoWilFile) {
    TTempDir D;
    const std::string Name = D / "random.wil";
    std::mt19937 Random(28);
    Bytes F(4096);
    for (uint8_t& B : F)
        B = uint8_t(Random());
    WriteBytes(Name, F);
    const uint32_t ColorCount = le::GetU32(F.data() + 48);
    const int32_t IndexOffset = le::GetI32(F.data() + 56);
    // What makes such a file read-only: the two version rules disagree.
    ASSERT_NE(WilIsOlder(TormaluneRules, IndexOffset, ColorCount),
              WilIsOlder(SaldrevikRules, IndexOffset, ColorCount));
    ASSERT_EQ(WilBitCountFromColorCount(ColorCount), 0);
    TWil A(Name, TormaluneRules);
    A.Initialize();
    ASSERT_TRUE(A.Initialized());
    EXPECT_TRUE(A.ReadOnly());
    EXPECT_EQ(A.ReadOnlyReason(), "不是有效的 WIL 文件或文件头已损坏（颜色数 " +
                                      std::to_string(ColorCount) + " 无效）：文件 “" + Name +
                                      "” 以只读方式打开，不能修改 ！！！");
    // Saldrevik's rules leave it closed.
    TWil S(Name);
    S.Initialize();
    EXPECT_FALSE(S.Initialized());
}

TEST(TormaluneWil, NewerRecordsHaveTwelveByteHeaders) {
    TTempDir D;
    const std::string Name = D / "a.wil";
    BuildWil(Name, 60, 52, 12, 256, 1, 8, {{4, 2, 1, 1, 0x22}});
    TWil A(Name, TormaluneRules);
    A.Initialize();
    ASSERT_FALSE(A.ReadOnly());
    auto P = MakePic(6, 2, 8);
    A.BeginUpdate(-1);
    ASSERT_TRUE(A.Add(*P, 7, 8, 0, nullptr));
    A.EndUpdate();
    const Bytes F = FileBytes(Name), X = FileBytes(IndexPathFor(Name, ".WIX"));
    ASSERT_EQ(X.size(), 52u + 8);
    const int32_t Second = le::GetI32(X.data() + 56);
    EXPECT_EQ(Second, 1084 + 12 + 8);
    EXPECT_EQ(le::GetI16(F.data() + Second), 6);
    EXPECT_EQ(le::GetI16(F.data() + Second + 4), 7);
    EXPECT_EQ(le::GetU32(F.data() + Second + 8), 0u); // written as 0
    EXPECT_EQ(F.size(), size_t(Second) + 12 + 16);
    // The unread bytes of a loaded record are carried as they were.
    EXPECT_EQ(F[1084 + 8], 0xEE);
    TWil R(Name, TormaluneRules);
    R.Initialize();
    int x, y;
    EXPECT_TRUE(SamePixels(R.Get(1, x, y).get(), *P));
}

TEST(TormaluneWil, EmptyEntriesAndThresholds) {
    TTempDir D;
    const std::string Name = D / "a.wil";
    TGameImages(Name, t_Wil, TormaluneRules).CreateFile(8, "");
    TWil A(Name, TormaluneRules);
    A.Initialize();
    ASSERT_TRUE(A.Initialized());
    auto One = MakePic(1, 1, 8), Two = MakePic(2, 1, 8), Three = MakePic(3, 1, 8);
    A.BeginUpdate(-1);
    for (const TDIB* P : {One.get(), Two.get(), Three.get()})
        EXPECT_TRUE(A.Add(*P, 1, 2, 0, nullptr));
    // A picture the loader would drop is refused.
    TDIB Huge(2048, 1536, 8);
    EXPECT_FALSE(A.Add(Huge, 0, 0, 0, nullptr));
    A.EndUpdate();
    ASSERT_TRUE(A.Fill(2, 2, nullptr));
    const Bytes X = FileBytes(IndexPathFor(Name, ".WIX"));
    // Every picture is stored; the emptied one is its 1 x 1 header only.
    EXPECT_EQ(le::GetI32(X.data() + 48), 1080);
    EXPECT_EQ(le::GetI32(X.data() + 52), 1080 + 8 + 4);
    EXPECT_EQ(le::GetI32(X.data() + 56), 1080 + 24);
    EXPECT_EQ(FileBytes(Name).size(), 1080u + 24 + 8);

    TWil R(Name, TormaluneRules);
    R.Initialize();
    EXPECT_FALSE(R.ReadOnly());
    int x = 9, y = 9;
    // The 1 x 1 and the 2 x 1 are shown as the placeholder, a picture without pixels.
    for (int i : {0, 1, 2}) {
        auto P = R.Get(i, x, y);
        ASSERT_TRUE(P) << i;
        EXPECT_EQ(P->Width(), 0) << i;
    }
    EXPECT_EQ(x, 9);
    EXPECT_EQ(R.GetPoint(1), (TPoint{1, 2}));
    auto P = R.GetBitmap(1);
    ASSERT_TRUE(P);
    EXPECT_EQ(P->Width(), 0);

    // Saving with no entries leaves the header, the palette and the index header.
    ASSERT_TRUE(R.Delete(0, 2, nullptr));
    EXPECT_EQ(FileBytes(Name).size(), 1080u);
    EXPECT_EQ(FileBytes(IndexPathFor(Name, ".WIX")).size(), 48u);
}

TEST(TormaluneWil, EntriesTheLoaderReducesOrLeavesEmpty) {
    TTempDir D;
    const std::string Name = D / "a.wil";
    BuildWil(Name, 56, 48, 8, 256, 0, 8, {{2048, 1536, 0, 0, 1}, {3, 3, 4, 4, 2}});
    TWil A(Name, TormaluneRules);
    A.Initialize();
    ASSERT_TRUE(A.Initialized());
    // Its pixels were not loaded: a save would lose them.
    EXPECT_TRUE(A.ReadOnly());
    int x, y;
    EXPECT_EQ(A.Get(0, x, y)->Width(), 0);
    EXPECT_EQ(A.Get(1, x, y)->Width(), 3);

    // An offset before the data area gives an empty entry; the index does not fit its data
    // file, so the archive is read-only.
    const std::string Other = D / "b.wil";
    BuildWil(Other, 56, 48, 8, 256, 0, 8, {{3, 3, 4, 4, 2}, {3, 3, 4, 4, 3}});
    Bytes X = FileBytes(IndexPathFor(Other, ".WIX"));
    le::PutI32(X.data() + 48, 500);
    WriteBytes(IndexPathFor(Other, ".WIX"), X);
    TWil B(Other, TormaluneRules);
    B.Initialize();
    EXPECT_TRUE(B.ReadOnly());
    EXPECT_EQ(B.Record(0)->DataSize, 0);
    EXPECT_EQ(B.Get(0, x, y)->Width(), 0);
    EXPECT_EQ(B.Get(1, x, y)->Width(), 3);
}

TEST(TormaluneWzl, ThresholdsAndLayout) {
    TTempDir D;
    const std::string Name = D / "a.wzl";
    TGameImages(Name, t_Wzl, TormaluneRules).CreateFile(8, "");
    Bytes F = FileBytes(Name);
    ASSERT_EQ(F.size(), 64u);
    EXPECT_EQ(F[0], 19);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(F.data() + 1), 19),
              TormaluneRules.WzlTitle);
    EXPECT_TRUE(std::all_of(F.begin() + 20, F.end(), [](uint8_t B) { return B == 0; }));
    EXPECT_EQ(FileBytes(IndexPathFor(Name, ".wzx")).size(), 48u);
    {
        TWzl A(Name, TormaluneRules);
        A.Initialize();
        A.BeginUpdate(-1);
        ASSERT_TRUE(A.Add(*MakePic(1, 1, 8), 0, 0, 0, nullptr));
        A.EndUpdate();
        EXPECT_EQ(FileBytes(Name).size(), 64u);
        const Bytes X = FileBytes(IndexPathFor(Name, ".wzx"));
        ASSERT_EQ(X.size(), 52u);
        EXPECT_EQ(le::GetI32(X.data() + 48), 0);
    }
    TGameImages(Name, t_Wzl, TormaluneRules).CreateFile(8, "");
    auto Five = MakePic(5, 1, 8), Two = MakePic(2, 1, 8);
    {
        TWzl A(Name, TormaluneRules);
        A.Initialize();
        A.BeginUpdate(-1);
        ASSERT_TRUE(A.Add(*Five, 3, 4, 0, nullptr));
        A.EndUpdate();
    }
    F = FileBytes(Name);
    const Bytes X = FileBytes(IndexPathFor(Name, ".wzx"));
    EXPECT_EQ(F.size(), 88u);
    EXPECT_EQ(X.size(), 52u);
    EXPECT_EQ(le::GetI32(X.data() + 48), 64);
    EXPECT_EQ(F[0], 19); // the title stays length-prefixed on every save
    EXPECT_EQ(F[64], 3);
    EXPECT_EQ(le::GetI16(F.data() + 64 + 4), 5);
    TWzl A(Name, TormaluneRules);
    A.Initialize();
    A.BeginUpdate(-1);
    ASSERT_TRUE(A.Add(*Two, 0, 0, 1, nullptr));
    // Depths no reader decodes are refused.
    TDIB Mono(8, 8, 1), Nibble(8, 8, 4);
    EXPECT_FALSE(A.Add(Mono, 0, 0, 0, nullptr));
    EXPECT_FALSE(A.Add(Nibble, 0, 0, 0, nullptr));
    A.EndUpdate();
    TWzl R(Name, TormaluneRules);
    R.Initialize();
    int x, y;
    EXPECT_TRUE(SamePixels(R.Get(0, x, y).get(), *Five));
    EXPECT_TRUE(SamePixels(R.Get(1, x, y).get(), *Two));
    EXPECT_EQ(x, 0);
    // The shared readers of Saldrevik take a 2 x 1 for its placeholder.
    TWzl S(Name);
    S.Initialize();
    EXPECT_EQ(S.Get(1, x, y)->Width(), 1);
}

TEST(TormaluneWzl, PngPayloadsAreRead) {
    TTempDir D;
    const std::string Name = D / "a.wzl";
    TGameImages(Name, t_Wzl, TormaluneRules).CreateFile(8, "");
    auto Pic = MakePic(4, 3, 24);
    TPngImage Png;
    Png.AssignDIB(*Pic);
    const Bytes Payload = Png.SaveToMemory();
    Bytes F = FileBytes(Name);
    Bytes Head(16, 0);
    Head[0] = 8;
    le::PutI16(Head.data() + 4, 4);
    le::PutI16(Head.data() + 6, 3);
    le::PutI16(Head.data() + 8, -5);
    le::PutI32(Head.data() + 12, int32_t(Payload.size()));
    F.insert(F.end(), Head.begin(), Head.end());
    F.insert(F.end(), Payload.begin(), Payload.end());
    // A second entry of code 8 without a length gives no picture.
    le::PutI32(Head.data() + 12, 0);
    F.insert(F.end(), Head.begin(), Head.end());
    le::PutI32(F.data() + 44, 2);
    WriteBytes(Name, F);
    Bytes X = FileBytes(IndexPathFor(Name, ".wzx"));
    X.resize(56);
    le::PutI32(X.data() + 44, 2);
    le::PutI32(X.data() + 48, 64);
    le::PutI32(X.data() + 52, int32_t(64 + 16 + Payload.size()));
    WriteBytes(IndexPathFor(Name, ".wzx"), X);

    TWzl A(Name, TormaluneRules);
    A.Initialize();
    int x = 0, y = 0;
    auto G = A.Get(0, x, y);
    auto* P = dynamic_cast<TPngImage*>(G.get());
    ASSERT_TRUE(P);
    EXPECT_EQ(P->Width(), 4);
    EXPECT_EQ(P->Height(), 3);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(x, -5);
    EXPECT_TRUE(dynamic_cast<TPngImage*>(A.GetBitmap(0)));
    EXPECT_FALSE(A.Get(1, x, y));
    // Saldrevik's rules read no PNG payloads.
    TWzl S(Name);
    S.Initialize();
    EXPECT_FALSE(S.Get(0, x, y));
}

TEST(TormaluneWzl, AlphaPlanesAreNeitherWrittenNorRead) {
    TTempDir D;
    const std::string Name = D / "a.wzl";
    auto Pic = NewArchiveDIB(40, 30, 16), Alpha = MakePic(40, 30, 8, 3);
    for (int r = 10; r < 20; ++r)
        for (int c = 20; c < 60; ++c)
            Pic->ScanLine(r)[c] = uint8_t(r + c);
    TGameImages(Name, t_Wzl).CreateFile(8, "");
    {
        TWzl S(Name);
        S.Initialize();
        S.BeginUpdate(-1);
        ASSERT_TRUE(S.Add(*Pic, 1, 1, 1, Alpha.get()));
        ASSERT_TRUE(S.Add(*Pic, 1, 1, 0, nullptr));
        S.EndUpdate();
    }
    // Saldrevik's file with its alpha plane: Tormalune shows the colours alone.
    TWzl A(Name, TormaluneRules);
    A.Initialize();
    int x, y;
    EXPECT_TRUE(SamePixels(A.Get(0, x, y).get(), *Pic));
    EXPECT_TRUE(SamePixels(A.GetBitmap(1), *Pic));
    // A picture added with an alpha picture is stored without it.
    A.BeginUpdate(-1);
    ASSERT_TRUE(A.Add(*Pic, 0, 0, 1, Alpha.get()));
    A.EndUpdate();
    const TImageData* Rec = A.Record(2);
    ASSERT_TRUE(Rec);
    const int32_t Length = le::GetI32(Rec->Image.data() + 12);
    ASSERT_GT(Length, 0);
    EXPECT_EQ(ZDecompress(Rec->Image.data() + 16, size_t(Length), 1 << 20).size(), Pic->Size());
}

TEST(TormaluneArchives, TheClassOfEachKind) {
    TTempDir D;
    EXPECT_TRUE(dynamic_cast<TWil*>(CreateTormaluneImages(D / "a.wil", t_Wil).get()));
    EXPECT_TRUE(dynamic_cast<TWis*>(CreateTormaluneImages(D / "a.wis", t_Wis).get()));
    EXPECT_TRUE(dynamic_cast<TWzl*>(CreateTormaluneImages(D / "a.wzl", t_Wzl).get()));
    auto Pak = CreateTormaluneImages(D / "a.pak", t_Korvelund);
    ASSERT_TRUE(dynamic_cast<TVantz*>(Pak.get()));
    EXPECT_EQ(Pak->ImageType(), t_Korvelund);
    auto Min = CreateTormaluneImages(D / "a.min", t_Min);
    ASSERT_TRUE(dynamic_cast<TVantz*>(Min.get()));
    EXPECT_EQ(Min->ImageType(), t_Min);
    EXPECT_FALSE(CreateTormaluneImages(D / "a.x", TImageType(5)));
    for (TImageType K : {t_Wil, t_Wzl, t_Korvelund})
        EXPECT_EQ(CreateTormaluneImages(D / "a", K)->Rules().PlaceholderSide, 0);
    // The WIS reader keeps its 1 x 1 placeholder.
    auto Wis = CreateTormaluneImages(D / "a.wis", t_Wis);
    auto P = Wis->FillDIB();
    ASSERT_TRUE(P);
    EXPECT_EQ(P->Width(), 1);
}

// Damaged and hostile pairs under Tormalune's rules: each opens (or fails) cleanly, every
// entry reads as a picture, none or a reading error, and memory stays bounded.
TEST(TormaluneHostile, DamagedPairsOpenCleanly) {
    TTempDir D;
    const Bytes Rows(size_t(TDIB::RowBytes(4, 8) * 4), 7);
    const char* const NoPicture = "a header of no picture keeps no rows: the bytes behind it, "
                                  "which no picture holds, are not written back";
    const char* const TitleRebuilt = "every save writes the index header with the program's title";
    const struct Case {
        const char* Name;
        TImageType Kind;
        std::function<void(const std::string&)> Make;
        bool ReadOnly;
        int Records;  // -1: not checked
        int Throwing; // entry whose reading raises a reading error, -1: none
        // Why an empty save may change the files' bytes (the entries stay the same); none:
        // the files stay byte-identical.
        const char* Changes = nullptr;
    } Cases[] = {
        {"wil count 0x7FFFFFFF", t_Wil,
         [](const std::string& N) {
             BuildWil(N, 56, 48, 8, 256, 0, 8, {{4, 4, 0, 0, 3}});
             Bytes X = FileBytes(IndexPathFor(N, ".WIX"));
             le::PutI32(X.data() + 44, 0x7FFFFFFF);
             WriteBytes(IndexPathFor(N, ".WIX"), X);
         },
         // An index that cannot be read whole opens read-only.
         true, -1, -1},
        {"wil negative count", t_Wil,
         [](const std::string& N) {
             BuildWil(N, 56, 48, 8, 256, 0, 8, {{4, 4, 0, 0, 3}});
             Bytes X = FileBytes(IndexPathFor(N, ".WIX"));
             le::PutI32(X.data() + 44, -7);
             WriteBytes(IndexPathFor(N, ".WIX"), X);
         },
         true, 0, -1},
        {"wil offset past the end", t_Wil,
         [](const std::string& N) {
             BuildWil(N, 56, 48, 8, 256, 0, 8, {{4, 4, 0, 0, 3}, {4, 4, 0, 0, 3}});
             Bytes X = FileBytes(IndexPathFor(N, ".WIX"));
             le::PutI32(X.data() + 52, 0x7FFFFFF0);
             WriteBytes(IndexPathFor(N, ".WIX"), X);
         },
         true, 2, -1},
        {"wil negative sides", t_Wil,
         [](const std::string& N) {
             BuildWil(N, 56, 48, 8, 256, 0, 8, {{-3, 4, 0, 0, 3}});
         },
         false, 1, -1, NoPicture},
        {"wil newer rows past the end", t_Wil,
         [](const std::string& N) {
             BuildWil(N, 60, 52, 12, 300, 5, 32, {{100, 100, 0, 0, 3}});
             Bytes F = FileBytes(N);
             F.resize(F.size() - 30000);
             WriteBytes(N, F);
         },
         true, 1, -1},
        {"wzl count 0x7FFFFFFF", t_Wzl,
         [&Rows](const std::string& N) {
             BuildWzl(N, {WzlRecord(3, 4, 4, 0, Rows)}, {}, 0x7FFFFFFF);
         },
         true, -1, -1},
        // The rows behind a header of no picture are bytes no record covers: read-only.
        {"wzl negative sides", t_Wzl,
         [&Rows](const std::string& N) { BuildWzl(N, {WzlRecord(3, -4, 4, 0, Rows)}); }, true, 1,
         -1, NoPicture},
        {"wzl negative sides, no rows behind", t_Wzl,
         [](const std::string& N) { BuildWzl(N, {WzlRecord(3, -4, 4, 0, {})}); }, false, 1, -1,
         NoPicture},
        {"wzl offset past the end", t_Wzl,
         [&Rows](const std::string& N) {
             BuildWzl(N, {WzlRecord(3, 4, 4, 0, Rows)}, {64, 0x7FFFFFF0});
         },
         true, 2, -1},
        {"wzl length past the end", t_Wzl,
         [&Rows](const std::string& N) {
             BuildWzl(N, {WzlRecord(3, 4, 4, 0x7FFFFFFF, ZCompress(Rows.data(), Rows.size()))});
         },
         true, 1, -1},
        {"wzl inflate bomb", t_Wzl,
         [](const std::string& N) {
             const Bytes Zeros(size_t(64) << 20, 0);
             const Bytes Z = ZCompress(Zeros.data(), Zeros.size());
             BuildWzl(N, {WzlRecord(3, 4, 4, int32_t(Z.size()), Z)});
         },
         false, 1, 0, TitleRebuilt},
        {"wzl png claiming a huge picture", t_Wzl,
         [](const std::string& N) {
             const Bytes P = ClaimingPng(32767, 8000, 800000);
             BuildWzl(N, {WzlRecord(8, 32767, 8000, int32_t(P.size()), P)});
         },
         false, 1, 0, TitleRebuilt},
        {"wzl damaged png", t_Wzl,
         [](const std::string& N) {
             Bytes P = ClaimingPng(4, 4, 20);
             BuildWzl(N, {WzlRecord(8, 4, 4, int32_t(P.size()), P)});
         },
         false, 1, 0, TitleRebuilt},
    };
    int n = 0;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Name =
            D / ("h" + std::to_string(n++) + (C.Kind == t_Wil ? ".wil" : ".wzl"));
        C.Make(Name);
        auto A = CreateTormaluneImages(Name, C.Kind);
        ASSERT_NO_THROW(A->Initialize());
        ASSERT_TRUE(A->Initialized());
        EXPECT_EQ(A->ReadOnly(), C.ReadOnly);
        if (C.Records >= 0) {
            EXPECT_EQ(A->RecordCount(), C.Records);
        }
        // A count past the index gives empty entries, no more than the files could hold.
        EXPECT_LE(A->RecordCount(), int(FileBytes(Name).size() / 8 + 2));
        for (int i = 0; i < A->RecordCount(); ++i) {
            int x = 0, y = 0;
            if (i == C.Throwing) {
                EXPECT_ANY_THROW(A->Get(i, x, y)) << i;
                continue;
            }
            try {
                A->Get(i, x, y);
                A->GetBitmap(i);
            } catch (const std::exception& E) {
                ADD_FAILURE() << i << ": " << E.what();
            }
        }
        if (C.Changes) {
            EXPECT_TRUE(EmptySaveKeepsEntries(*A, [&] {
                auto B = CreateTormaluneImages(Name, C.Kind);
                B->Initialize();
                return B;
            })) << C.Changes;
        } else {
            EXPECT_TRUE(EmptySaveKeepsFiles(*A));
        }
    }
    // No case asked for a picture beyond what its file could hold.
    rusage U{};
    getrusage(RUSAGE_SELF, &U);
    EXPECT_LT(U.ru_maxrss, 600L * 1024) << "peak KB";
}

namespace {
// The archive of three pictures of 20 x 20 at 8 bits, stored raw, of the unlisted-bytes cases,
// made in Folder by Tormalune's writers: a WIL or WZL pair by its rules, a ".Pak" (newer
// layout) or a ".Min" (older layout).
TUnlistedFixture TormaluneUnlisted(const std::string& Ext, const std::string& Folder) {
    std::filesystem::create_directories(Folder);
    TUnlistedFixture F;
    F.DataFile = Folder + "/a" + Ext;
    const std::string Data = F.DataFile;
    if (Ext == ".wzl" || Ext == ".wil") {
        const TImageType Kind = Ext == ".wzl" ? t_Wzl : t_Wil;
        EXPECT_TRUE(CreateTormaluneImages(Data, Kind)->CreateFile(8, ""));
        F.DataStart = Kind == t_Wzl ? WzlHeaderSize : WilOldHeaderSize + 1024;
        // An entry before the WIL data area is empty and makes the index not fit.
        F.EmptyBelowData = Kind == t_Wzl;
        F.Open = [Data, Kind] {
            auto A = CreateTormaluneImages(Data, Kind);
            A->Initialize();
            return A;
        };
        if (Kind == t_Wzl)
            PairIndexAccess(F, Folder + "/a.wzx", WzxHeaderSize);
        else
            PairIndexAccess(F, Folder + "/a.WIX", WixOldHeaderSize);
    } else {
        F.Layout = Ext == ".Min" ? TUnlistedFixture::PakOlder : TUnlistedFixture::PakNewer;
        EXPECT_TRUE(TVantz(Data).CreateFile(8, "pw"));
        F.DataStart = VantzDataStart;
        // Its loader charges every entry its record: three entries on two records are more
        // than the file holds.
        F.SharesRecords = false;
        F.Open = [Data] {
            std::unique_ptr<TGameImages> A = std::make_unique<TVantz>(Data);
            A->InputPassWord("pw");
            A->Initialize();
            return A;
        };
        PakIndexAccess(F, 5, 0, "pw");
    }
    auto A = F.Open();
    A->BeginUpdate(-1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(A->Add(*MakePic(20, 20, 8, i + 1), i, -i, 0, nullptr));
    A->EndUpdate();
    return F;
}
} // namespace

TEST(TormaluneHostile, AnIndexThatListsLessThanTheDataFileOpensReadOnlyAndKeepsTheFiles) {
    for (const char* Ext : {".wzl", ".wil", ".Pak", ".Min"}) {
        SCOPED_TRACE(Ext);
        TTempDir D;
        CheckUnlistedCases(
            [&](const std::string& Folder) { return TormaluneUnlisted(Ext, Folder); },
            D.Path.string());
    }
}

TEST(TormaluneHostile, TheWalkFindsTheDataFilesOwnRecords) {
    for (const char* Ext : {".wzl", ".wil", ".Pak", ".Min"}) {
        SCOPED_TRACE(Ext);
        TTempDir D;
        const TUnlistedFixture F = TormaluneUnlisted(Ext, D / "w");
        // An empty entry among them: a WIL writes it as an image header alone here.
        {
            auto A = F.Open();
            ASSERT_TRUE(A->Fill(1, 1, {}));
        }
        auto A = F.Open();
        ASSERT_FALSE(A->ReadOnly()) << A->ReadOnlyReason();
        const std::optional<TWalkPlan> Plan = WalkPlanOf(*A);
        ASSERT_TRUE(Plan);
        const auto Walked = WalkRecords(FileBytes(F.DataFile), *Plan);
        ASSERT_TRUE(Walked);
        const bool Wil = std::string(Ext) == ".wil";
        ASSERT_EQ(Walked->size(), Wil ? 3u : 2u);
        EXPECT_EQ((*Walked)[0].Offset, A->Record(0)->OffSet);
        EXPECT_EQ((*Walked)[0].Size, A->Record(0)->DataSize);
        if (Wil) {
            EXPECT_EQ((*Walked)[1].Size, 8);
            EXPECT_FALSE((*Walked)[1].Kept);
        }
        EXPECT_TRUE(EmptySaveKeepsFiles(*A));
    }
}

// A newer WIL as Saldrevik writes it (16-byte image headers) leaves 4 bytes after each record
// as Tormalune reads them (12-byte headers): bytes of the pictures that a save would drop, so
// the file opens read-only and an empty save keeps it.
TEST(TormaluneHostile, ASaldrevikWilWithLongerHeadersOpensReadOnly) {
    TTempDir D;
    const std::string Name = D / "a.wil";
    BuildWil(Name, 60, 52, 16, 256, 1, 8, {{20, 20, 1, 1, 0x21}, {20, 20, 2, 2, 0x22}});
    {
        TWil A(Name);
        A.Initialize();
        ASSERT_TRUE(A.Initialized());
        ASSERT_FALSE(A.ReadOnly()) << A.ReadOnlyReason();
    }
    TWil B(Name, TormaluneRules);
    B.Initialize();
    ASSERT_TRUE(B.Initialized());
    EXPECT_TRUE(B.ReadOnly());
    EXPECT_NE(B.OpenWarning().find("个字节不属于索引所列的任何图片"), std::string::npos)
        << B.OpenWarning();
    EXPECT_TRUE(EmptySaveKeepsFiles(B));
}

// A 32-bit WZL entry whose fourth bytes are all 0 (Tormalune reads no alpha plane, so its
// pixels come as they are stored) exports opaque, one with real alpha keeps every value: the
// batch export of both editors, from an archive opened under either program's rules, as PNG
// and as TGA. The export leaves the archive's files as they were.
TEST(TormaluneArchives, A32BitEntryExportsOpaqueUnlessItsFourthBytesHoldAlpha) {
    TTempDir D;
    const std::string Path = D / "a.wzl";
    alphatest::MakeAlphaWzl(Path);
    const Bytes Data = FileBytes(Path), Index = FileBytes(D / "a.wzx");
    const struct {
        const char* Name;
        bool TormaluneArchive;
        const TExportPolicy* Policy;
    } Programs[] = {
        {"Tormalune", true, &TormaluneExportPolicy()},
        {"Saldrevik", false, &SaldrevikExportPolicy()},
    };
    int Folder = 0;
    for (const auto& P : Programs) {
        SCOPED_TRACE(P.Name);
        std::unique_ptr<TGameImages> A =
            P.TormaluneArchive ? CreateTormaluneImages(Path, t_Wzl) : std::make_unique<TWzl>(Path);
        A->Initialize();
        ASSERT_TRUE(A->Initialized());
        for (const uint8_t Format : {IMAGE_PNG, IMAGE_TGA}) {
            const std::string Out = D / ("out" + std::to_string(Folder++)) + "/";
            std::filesystem::create_directories(Out);
            const std::string Placements = MakeExportPlacementFolder(Out);
            for (int i = 0; i < 2; ++i) {
                TErrorInfo Error;
                const TExportOutcome R =
                    ExportEntry(*A, i, Out, Placements, Format, false, *P.Policy, Error);
                ASSERT_EQ(R.Result, TExportResult::Written) << Error.What;
                const std::string File =
                    Out + (i ? "00001" : "00000") + (Format == IMAGE_PNG ? ".PNG" : ".TGA");
                const alphatest::TAlpha Alpha =
                    i ? alphatest::TAlpha::Real : alphatest::TAlpha::AllZero;
                if (Format == IMAGE_PNG) {
                    alphatest::ExpectPng(File, Alpha);
                    continue;
                }
                alphatest::ExpectTga(File, Alpha);
                // Imported again, the TGA gives the very picture the archive holds.
                TArchivePicture Back;
                ASSERT_TRUE(LoadArchivePicture(File, A.get(), SingleImportPolicy, Back));
                const TDIB Want = alphatest::Picture(Alpha);
                ASSERT_EQ(Back.Picture->BitCount(), 32);
                EXPECT_EQ(
                    Bytes(Back.Picture->PBits(), Back.Picture->PBits() + Back.Picture->Size()),
                    Bytes(Want.PBits(), Want.PBits() + Want.Size()));
            }
        }
        A.reset();
        EXPECT_EQ(FileBytes(Path), Data);
        EXPECT_EQ(FileBytes(D / "a.wzx"), Index);
    }
}
