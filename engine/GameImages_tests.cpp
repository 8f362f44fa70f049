#include "GameImages.h"

#include "FileFind.h"
#include "Korvelund.h"
#include "LittleEndian.h"
#include "TestSupport.h"
#include "Wil.h"
#include "Wzl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

TEST(DefaultPalette, KnownEntries) {
    auto RGB = [](int i) {
        const TRGBQuad& Q = g_DefaultPalette[size_t(i)];
        return (Q.rgbRed << 16) | (Q.rgbGreen << 8) | Q.rgbBlue;
    };
    EXPECT_EQ(RGB(0), 0x000000);
    EXPECT_EQ(RGB(255), 0xFFFFFF);
    EXPECT_EQ(RGB(249), 0xFF0000);
    EXPECT_EQ(RGB(8), 0x558097);
    EXPECT_EQ(RGB(191), 0xCA352C);
    for (const TRGBQuad& Q : g_DefaultPalette)
        EXPECT_EQ(Q.rgbReserved, 0);
}

TEST(GameImages, FillDIBPlaceholderPerDepth) {
    for (int Bits : {8, 16, 24, 32}) {
        struct Probe : TGameImages {
            explicit Probe(int B) : TGameImages("x", t_Wzl) { FBitCount = B; }
        } P(Bits);
        auto D = P.FillDIB();
        ASSERT_NE(D, nullptr);
        EXPECT_EQ(D->Width(), 1);
        EXPECT_EQ(D->Height(), 1);
        EXPECT_EQ(D->BitCount(), Bits);
        EXPECT_EQ(D->PixelRGB(0, 0), 0u);
        if (Bits == 8) {
            EXPECT_EQ(D->ColorTable(), g_DefaultPalette);
        }
        if (Bits == 16) {
            EXPECT_EQ(D->GBitMask(), 0x07E0u);
        }
    }
}

TEST(GameImages, BaseReadsYieldNothing) {
    TGameImages A("x.wzl", t_Wzl);
    int x = 0, y = 0;
    EXPECT_EQ(A.Get(0, x, y), nullptr);
    EXPECT_EQ(A.GetBitmap(0), nullptr);
    EXPECT_EQ(A.GetPoint(0), (TPoint{}));
    EXPECT_FALSE(A.Initialized());
    EXPECT_EQ(A.BitCount(), 8);
    TDIB D(10, 10, 8);
    EXPECT_FALSE(A.Add(D, 0, 0, 0, nullptr)); // the base class encodes nothing
}

TEST(StretchFit, FitRule) {
    struct Case {
        int PW, PH, W, H;
    } Cases[] = {{40, 30, 40, 30}, {200, 100, 80, 40}, {100, 200, 40, 80},
                 {80, 80, 80, 80}, {81, 1, 80, 1},     {3, 500, 0, 80}};
    for (const Case& C : Cases) {
        int W = 80, H = 80;
        StretchFit(C.PW, C.PH, W, H);
        EXPECT_EQ(W, C.W) << C.PW << "x" << C.PH;
        EXPECT_EQ(H, C.H) << C.PW << "x" << C.PH;
    }
    int W = 80, H = 80;
    StretchFit(160, 1, W, H); // 0.5 rounds to the even neighbour
    EXPECT_EQ(H, 0);
    W = 80, H = 80;
    StretchFit(160, 3, W, H); // 1.5 rounds to 2
    EXPECT_EQ(H, 2);
}

TEST(CopyDIBRect, CopiesRowsFromTheTop) {
    for (int Bits : {8, 16, 24, 32}) {
        TDIB S(5, 4, Bits);
        int Bpp = Bits / 8;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5 * Bpp; ++c)
                S.ScanLine(r)[c] = uint8_t(r * 16 + c);
        TDIB D(2, 2, Bits);
        CopyDIBRect(D, S, 1, 2);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2 * Bpp; ++c)
                EXPECT_EQ(D.ScanLine(r)[c], uint8_t((r + 2) * 16 + c + Bpp)) << Bits;
    }
}

// Reload after an abandoned update: the records in memory go back to what is on disk, for
// every kind that keeps its records in memory, and the archive can be edited again.
TEST(GameImages, ReloadDropsAnAbandonedUpdate) {
    TTempDir Dir;
    struct Kind {
        const char* Name;
        std::function<std::unique_ptr<TGameImages>(const std::string&)> Make;
    };
    const Kind Kinds[] = {
        {"a.wzl",
         [](const std::string& P) {
             TGameImages(P, t_Wzl).CreateFile(8, "");
             auto A = std::make_unique<TWzl>(P);
             A->Initialize();
             return std::unique_ptr<TGameImages>(std::move(A));
         }},
        {"a.wil",
         [](const std::string& P) {
             TGameImages(P, t_Wil).CreateFile(8, "");
             auto A = std::make_unique<TWil>(P);
             A->Initialize();
             return std::unique_ptr<TGameImages>(std::move(A));
         }},
        {"a.pak",
         [](const std::string& P) {
             TKorvelund(P).CreateFile(8, "pw");
             auto A = std::make_unique<TKorvelund>(P);
             A->InputPassWord("pw");
             EXPECT_TRUE(A->CheckPassword());
             A->Initialize();
             return std::unique_ptr<TGameImages>(std::move(A));
         }},
    };
    for (const Kind& K : Kinds) {
        SCOPED_TRACE(K.Name);
        auto A = K.Make(Dir / K.Name);
        ASSERT_TRUE(A->Initialized());
        auto Pic = NewArchiveDIB(8, 8, 8);
        Pic->ScanLine(0)[0] = 249;
        A->BeginUpdate(-1);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(A->Add(*Pic, i, -i, 0, nullptr));
        A->EndUpdate();
        const auto Saved = FileBytes(Dir / K.Name);

        A->BeginUpdate(1);
        ASSERT_TRUE(A->Add(*Pic, 7, 7, 0, nullptr));
        ASSERT_TRUE(A->Replace(-1, *NewArchiveDIB(4, 4, 8), 9, 9, 0, nullptr));
        A->Reload();
        EXPECT_EQ(FileBytes(Dir / K.Name), Saved);
        EXPECT_TRUE(A->Initialized());
        EXPECT_EQ(A->ImageCount(), 3);
        int x = 0, y = 0;
        auto Back = A->Get(1, x, y);
        ASSERT_NE(Back, nullptr);
        EXPECT_EQ(Back->Width(), 8);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, -1);

        A->BeginUpdate(-1);
        ASSERT_TRUE(A->Add(*Pic, 5, 5, 0, nullptr));
        A->EndUpdate();
        EXPECT_EQ(A->ImageCount(), 4);
    }
}

TEST(GameImages, ReloadOfAVanishedFileLeavesItClosed) {
    TTempDir Dir;
    const std::string P = Dir / "gone.wzl";
    TGameImages(P, t_Wzl).CreateFile(8, "");
    TWzl A(P);
    A.Initialize();
    A.BeginUpdate(-1);
    ASSERT_TRUE(A.Add(*NewArchiveDIB(8, 8, 8), 0, 0, 0, nullptr));
    std::filesystem::remove(P);
    EXPECT_THROW(A.Reload(), EStreamError);
    EXPECT_FALSE(A.Initialized());
    EXPECT_EQ(A.ImageCount(), 0);
    EXPECT_EQ(A.RecordCount(), 0);
}

// An archive whose data file is near 2 GiB (a sparse file; the last picture moved to an offset
// just below 2^31) opens with every picture where the address space allows; where it does not
// (a 32-bit build) the opening is refused with an error that names memory, never a crash or a
// wrong archive. The 64-bit build always opens it.
namespace {
struct TLargeKind {
    const char* Name;
    const char* Index; // the index file whose last entry is the last picture's offset
    TImageType Type;
};
class ArchiveNear2GiB : public testing::TestWithParam<TLargeKind> {};
} // namespace

TEST_P(ArchiveNear2GiB, OpensOrIsRefusedNamingMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer refuses allocations of this size by design";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer refuses allocations of this size by design";
#endif
#endif
    TTempDir Dir;
    const TLargeKind& K = GetParam();
    const int64_t Near2GiB = INT32_MAX - 4096;
    {
        const std::string Path = Dir / K.Name;
        ASSERT_TRUE(CreateGameImages(Path, K.Type)->CreateFile(8, "pw"));
        const auto Open = [&] {
            auto A = CreateGameImages(Path, K.Type);
            A->InputPassWord("pw");
            EXPECT_TRUE(A->CheckPassword());
            return A;
        };
        {
            auto A = Open();
            A->Initialize();
            ASSERT_TRUE(A->Initialized());
            A->BeginUpdate(-1);
            for (int i = 0; i < 3; ++i) {
                auto Pic = NewArchiveDIB(8, 4, 8);
                std::fill(Pic->PBits(), Pic->PBits() + Pic->Size(), uint8_t(10 + i));
                ASSERT_TRUE(A->Add(*Pic, i, -i, 0, nullptr));
            }
            A->EndUpdate();
        }
        {
            TFileStream Data(Path, TFileMode::OpenReadWrite);
            if (K.Index) {
                // The last record lies at the end of the data file: it moves near 2^31.
                TFileStream Index(FindFileCaseBlind(Dir / K.Index), TFileMode::OpenReadWrite);
                uint8_t Entry[4];
                ASSERT_EQ(Index.ReadAt(Index.Size() - 4, Entry, 4), 4u);
                const int64_t Off = le::GetI32(Entry);
                std::vector<uint8_t> Rec(size_t(Data.Size() - Off));
                ASSERT_EQ(Data.ReadAt(Off, Rec.data(), Rec.size()), Rec.size());
                const int64_t NewOff = Near2GiB - int64_t(Rec.size());
                Data.WriteAt(NewOff, Rec.data(), Rec.size());
                le::PutI32(Entry, int32_t(NewOff));
                Index.WriteAt(Index.Size() - 4, Entry, 4);
            } else {
                Data.SetSize(Near2GiB);
            }
            ASSERT_EQ(Data.Size(), Near2GiB);
        }
        auto A = Open();
        try {
            A->Initialize();
        } catch (const EStreamError& E) {
            EXPECT_EQ(sizeof(void*), 4u) << E.what();
            EXPECT_NE(std::string(E.what()).find("memory"), std::string::npos) << E.what();
            return;
        }
        ASSERT_TRUE(A->Initialized());
        ASSERT_EQ(A->ImageCount(), 3);
        for (int i = 0; i < 3; ++i) {
            int x = 0, y = 0;
            auto G = A->Get(i, x, y);
            const auto* D = dynamic_cast<const TDIB*>(G.get());
            ASSERT_NE(D, nullptr) << i;
            EXPECT_EQ(D->Width(), 8);
            EXPECT_EQ(D->ScanLine(3)[7], uint8_t(10 + i)) << i;
            EXPECT_EQ(x, i);
            EXPECT_EQ(y, -i);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArchiveNear2GiB,
                         testing::Values(TLargeKind{"a.wzl", "a.wzx", t_Wzl},
                                         TLargeKind{"a.wil", "a.wix", t_Wil},
                                         TLargeKind{"a.pak", nullptr, t_Korvelund}),
                         [](const auto& Info) { return std::string(Info.param.Name + 2); });
