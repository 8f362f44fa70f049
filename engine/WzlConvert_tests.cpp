// Turning the records of a WIL archive into WZL records.
#include "Wil.h"
#include "Wis.h"
#include "Wzl.h"

#include "LittleEndian.h"
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {
// One test picture; its position in Pictures is also its record index in every archive the tests
// build and convert.
struct Pic {
    int W, H, X, Y;
    bool Noise; // random bytes (do not compress) or a few flat bands (compress well)
};

// Pixel bytes of a picture at Bits, bottom row first, as a DIB holds them.
TDIB MakePicture(const Pic& P, int Bits, std::mt19937& Gen) {
    // Rows are filled only up to P.W * Bits / 8 bytes. Flat pictures repeat the values 1, 2, 3
    // down the rows, so they compress well.
    auto D = NewArchiveDIB(P.W, P.H, Bits);
    for (int y = 0; y < P.H; ++y) {
        uint8_t* Row = D->ScanLine(y);
        for (int b = 0; b < P.W * Bits / 8; ++b)
            Row[b] = P.Noise ? uint8_t(Gen()) : uint8_t(1 + y % 3);
    }
    return *D;
}

// The second picture sits at the limits of a signed 16-bit offset. The 2x2 picture has 4 pixels,
// which the check in ConvertAndCheck expects to stay empty.
const std::vector<Pic> Pictures = {
    {30, 20, 5, -7, false},  {5, 1, -32768, 32767, true}, {2, 2, 1, 1, false},
    {13, 9, 100, 200, true}, {64, 3, -1, -2, false},
};

// A WIL pair of the newer version (60-byte header, 16-byte image headers), made by hand.
void BuildNewerWil(const std::string& Name, int Bits, const std::vector<TDIB>& Dibs) {
    // The data file has a 60-byte header followed by 1024 zero bytes before the first image
    // header. The index has a 52-byte header, and one 4-byte offset is appended per picture.
    std::vector<uint8_t> D(60 + 1024, 0), X(52, 0);
    le::PutI32(D.data() + 44, int32_t(Dibs.size()));
    le::PutU32(D.data() + 48, WilColorCountFor(Bits));
    le::PutI32(D.data() + 56, 1);
    le::PutI32(X.data() + 44, int32_t(Dibs.size()));
    for (size_t i = 0; i < Dibs.size(); ++i) {
        uint8_t O[4];
        // The offset is taken before the image header is appended, so each index entry points at
        // its picture's 16-byte header.
        le::PutI32(O, int32_t(D.size()));
        X.insert(X.end(), O, O + 4);
        uint8_t H[16] = {};
        // Convert reads width and height from bytes 0..3 and copies bytes 4..7 as x and y. The
        // rest of the header stays zero.
        le::PutI16(H, Dibs[i].Width());
        le::PutI16(H + 2, Dibs[i].Height());
        le::PutI16(H + 4, Pictures[i].X);
        le::PutI16(H + 6, Pictures[i].Y);
        D.insert(D.end(), H, H + 16);
        D.insert(D.end(), Dibs[i].PBits(), Dibs[i].PBits() + Dibs[i].Size());
    }
    WriteBytes(Name, D);
    // The index takes the data file's name with only its last extension replaced.
    WriteBytes(IndexPathFor(Name, ".WIX"), X);
}

// Converts every record of the WIL at Name into a new WZL and checks each picture.
void ConvertAndCheck(const TTempDir& Dir, const std::string& Name, int Bits, uint8_t btEncr0,
                     const std::vector<TDIB>& Dibs) {
    TWil W(Name);
    W.Initialize();
    ASSERT_TRUE(W.Initialized());
    // The target name carries the depth, btEncr0 and the WIL version, so each conversion writes
    // its own pair.
    const std::string Target = Dir / ("out" + std::to_string(Bits) + "-" + std::to_string(btEncr0) +
                                      "-" + std::to_string(W.Version()) + ".wzl");
    CreateWzlFiles(Target);
    {
        TWzl Z(Target);
        Z.Initialize();
        ASSERT_TRUE(Z.Initialized());
        // The update runs inside a block so this archive is gone before the pair is reopened
        // below.
        Z.BeginUpdate(-1);
        for (int i = 0; i < W.RecordCount(); ++i)
            Z.Convert(W.Record(i), &W, btEncr0);
        Z.EndUpdate();
    }
    // The checks read a fresh archive, so they test what EndUpdate wrote to disk, not the records
    // held in memory.
    TWzl Z(Target);
    Z.Initialize();
    ASSERT_EQ(Z.RecordCount(), W.RecordCount());
    for (int i = 0; i < W.RecordCount(); ++i) {
        SCOPED_TRACE(i);
        const Pic& P = Pictures[size_t(i)];
        // Only the 2x2 picture falls here. Convert leaves it with no bytes, and it reads back as a
        // placeholder one pixel wide.
        if (P.W * P.H <= 4) {
            // An empty picture stays empty.
            EXPECT_EQ(Z.Record(i)->DataSize, 0);
            EXPECT_EQ(Z.GetBitmap(i)->Width(), 1);
            continue;
        }
        int wx = 0, wy = 0, zx = 0, zy = 0;
        auto A = W.Get(i, wx, wy);
        auto B = Z.Get(i, zx, zy);
        auto* DA = dynamic_cast<TDIB*>(A.get());
        auto* DB = dynamic_cast<TDIB*>(B.get());
        ASSERT_NE(DA, nullptr);
        ASSERT_NE(DB, nullptr);
        EXPECT_EQ(DB->Width(), P.W);
        EXPECT_EQ(DB->Height(), P.H);
        EXPECT_EQ(DB->BitCount(), Bits);
        EXPECT_EQ(zx, P.X);
        EXPECT_EQ(zy, P.Y);
        EXPECT_EQ(Z.GetPoint(i), (TPoint{P.X, P.Y}));
        ASSERT_EQ(DB->Size(), Dibs[size_t(i)].Size());
        // The stored rows must match the source bytes exactly, padding included.
        EXPECT_TRUE(std::equal(DB->PBits(), DB->PBits() + DB->Size(), Dibs[size_t(i)].PBits()));
        // Flat pictures are stored compressed when asked; noise never grows.
        const uint8_t* Info = Z.GetImageInfo(i);
        ASSERT_NE(Info, nullptr);
        EXPECT_EQ(Info[0], PixelFormatCode(Bits));
        const int32_t Length = le::GetI32(Info + 12);
        // Convert packs only when the stream is shorter than the rows. Noise never packs, and
        // btEncr0 0 never builds a stream, so both keep a length of 0.
        if (btEncr0 == 0 || P.Noise) {
            EXPECT_EQ(Length, 0);
        } else {
            EXPECT_GT(Length, 0);
        }
    }
}
} // namespace

TEST(WzlConvert, OlderWilKeepsEveryPicturesPixelsAndOffsets) {
    TTempDir Dir;
    for (int Bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(Bits);
        // Seeding by depth makes the noise repeatable for each depth.
        std::mt19937 Gen{uint32_t(Bits)};
        std::vector<TDIB> Dibs;
        const std::string Name = Dir / ("old" + std::to_string(Bits) + ".wil");
        ASSERT_TRUE(CreateWilFiles(Name, Bits));
        {
            TWil W(Name);
            W.Initialize();
            W.BeginUpdate(-1);
            for (const Pic& P : Pictures) {
                Dibs.push_back(MakePicture(P, Bits, Gen));
                ASSERT_TRUE(W.Add(Dibs.back(), P.X, P.Y, 0, nullptr));
            }
            W.EndUpdate();
        }
        // Each WIL is converted twice: once with raw rows and once with packing asked for.
        for (uint8_t c : {0, 1})
            ConvertAndCheck(Dir, Name, Bits, c, Dibs);
    }
}

TEST(WzlConvert, NewerWilKeepsEveryPicturesPixelsAndOffsets) {
    TTempDir Dir;
    for (int Bits : {8, 32}) {
        std::mt19937 Gen{uint32_t(Bits)};
        std::vector<TDIB> Dibs;
        for (const Pic& P : Pictures)
            Dibs.push_back(MakePicture(P, Bits, Gen));
        const std::string Name = Dir / ("new" + std::to_string(Bits) + ".wil");
        BuildNewerWil(Name, Bits, Dibs);
        ConvertAndCheck(Dir, Name, Bits, 1, Dibs);
    }
}

TEST(WzlConvert, RecordsOfOtherArchivesStayEmpty) {
    TTempDir Dir;
    const std::string Target = Dir / "t.wzl";
    CreateWzlFiles(Target);
    TWzl Z(Target);
    Z.Initialize();
    TWis Other(Dir / "none.wis");
    TImageData Rec;
    Rec.HeaderSize = 8;
    Rec.DataSize = 8 + 32;
    // Forty bytes of value 1 describe an 8x4 picture at 8 bits per pixel.
    Rec.Image.assign(40, 1);
    le::PutI16(Rec.Image.data(), 8);
    le::PutI16(Rec.Image.data() + 2, 4);
    Z.BeginUpdate(-1);
    // A record from a WIS archive is pushed with boCompression set from btEncr0 and then left
    // empty, so record 0 keeps true.
    Z.Convert(&Rec, &Other, 1);
    TImageData Empty;
    TWil W(Dir / "none.wil");
    // An empty WIL record has a header shorter than 8 bytes, so its boCompression is cleared.
    Z.Convert(&Empty, &W, 1);
    Z.Convert(nullptr, &W, 0);
    ASSERT_EQ(Z.RecordCount(), 3);
    EXPECT_TRUE(Z.Record(0)->boCompression);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Z.Record(i)->DataSize, 0);
    EXPECT_FALSE(Z.Record(1)->boCompression);
    Z.EndUpdate();
}

TEST(WzlConvert, ReadOnlyArchiveRefusesConversion) {
    TTempDir Dir;
    const std::string Name = Dir / "t.wzl";
    // Removing the index makes Initialize open the archive read-only, with the missing index as
    // the reason.
    TGameImages(Name, t_Wzl).CreateFile(8, "");
    std::filesystem::remove(IndexPathFor(Name, ".wzx"));
    auto A = std::make_unique<TWzl>(Name);
    A->Initialize();
    ASSERT_TRUE(A->ReadOnly());
    // A WIL record of an 8-bit 6x1 picture.
    TWil Wil(Dir / "source.wil");
    TImageData S;
    S.HeaderSize = 8;
    S.DataSize = 8 + 8;
    S.Image.assign(size_t(S.DataSize), 7);
    le::PutI16(S.Image.data(), 6);
    le::PutI16(S.Image.data() + 2, 1);
    A->BeginUpdate(-1);
    // The save could not write the picture, so the conversion must not seem to succeed.
    try {
        // Convert checks writability before adding a record. This is why the count below stays 0.
        A->Convert(&S, &Wil, 0);
        ADD_FAILURE() << "the conversion was not refused";
    } catch (const EReadOnlyArchive& E) {
        // The refusal says why the archive is read-only.
        EXPECT_NE(std::string(E.what()).find(MissingIndexReason(Name)), std::string::npos)
            << E.what();
    }
    // EndUpdate on a read-only archive only closes the update and saves nothing.
    A->EndUpdate();
    EXPECT_EQ(A->RecordCount(), 0);
}
