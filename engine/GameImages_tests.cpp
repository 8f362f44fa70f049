#include "GameImages.h"

#include "FileFind.h"
#include "Korvelund.h"
#include "LittleEndian.h"
#include "OtherProgramTestSupport.h"
#include "PakRecords.h"
#include "PngImage.h"
#include "TestSupport.h"
#include "Wil.h"
#include "Wis.h"
#include "Wzl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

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
namespace {

// A new, empty archive of Kind at File (a WIL at Bits, a Pak with the password "pw"), opened.
std::unique_ptr<TGameImages> NewOpenArchive(const std::string& File, TImageType Kind,
                                            int Bits = 8) {
    std::unique_ptr<TGameImages> A;
    if (Kind == t_Korvelund) {
        TKorvelund(File).CreateFile(8, "pw");
        auto K = std::make_unique<TKorvelund>(File);
        K->InputPassWord("pw");
        EXPECT_TRUE(K->CheckPassword());
        A = std::move(K);
    } else {
        TGameImages(File, Kind).CreateFile(uint8_t(Bits), "");
        A = CreateGameImages(File, Kind);
    }
    A->Initialize();
    return A;
}

struct TNewArchiveKind {
    const char* Name;
    TImageType Kind;
    int Bits;
};

} // namespace

TEST(GameImages, ReloadDropsAnAbandonedUpdate) {
    TTempDir Dir;
    const TNewArchiveKind Kinds[] = {
        {"a.wzl", t_Wzl, 8}, {"a.wil", t_Wil, 8}, {"a.pak", t_Korvelund, 8}};
    for (const TNewArchiveKind& K : Kinds) {
        SCOPED_TRACE(K.Name);
        auto A = NewOpenArchive(Dir / K.Name, K.Kind, K.Bits);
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
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow of a 2 GiB archive takes more memory than a test "
                    "machine has; the other builds open it";
#endif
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

namespace {
// Every picture of an archive as an opening reads it: size, depth, pixel bytes and offsets.
struct TPictures {
    struct TOne {
        int W = 0, H = 0, Bits = 0, X = 0, Y = 0;
        std::vector<uint8_t> Pixels;
        bool operator==(const TOne&) const = default;
    };
    std::vector<TOne> List;
    bool operator==(const TPictures&) const = default;
};

TPictures ReadPictures(const std::string& File, TImageType Kind) {
    auto A = CreateGameImages(File, Kind);
    A->Initialize();
    EXPECT_TRUE(A->Initialized());
    EXPECT_FALSE(A->ReadOnly()) << "nothing is wrong with the archive";
    TPictures P;
    for (int i = 0; i < A->ImageCount(); ++i) {
        TPictures::TOne One;
        auto G = A->Get(i, One.X, One.Y);
        const auto* D = dynamic_cast<const TDIB*>(G.get());
        EXPECT_NE(D, nullptr) << i;
        if (!D) continue;
        One.W = D->Width();
        One.H = D->Height();
        One.Bits = D->BitCount();
        One.Pixels.assign(D->PBits(), D->PBits() + D->Size());
        P.List.push_back(std::move(One));
    }
    return P;
}

std::unique_ptr<TDIB> Numbered(int W, int H, int Seed) {
    auto D = NewArchiveDIB(W, H, 8);
    for (size_t i = 0; i < D->Size(); ++i)
        D->PBits()[i] = uint8_t(Seed * 31 + i % 200 + 1);
    return D;
}

// A WZL or WIL pair of 30 pictures, and the edit a crash interrupts: a larger first picture,
// which moves every record after it, and one picture more.
struct TCrashCase {
    const char* Name;
    TImageType Kind;
};

class PairSaveCrash : public ::testing::TestWithParam<TCrashCase> {
protected:
    TTempDir Dir;
    std::string File = Dir / GetParam().Name;
    TPictures Old, New;

    void SetUp() override {
        TGameImages(File, GetParam().Kind).CreateFile(8, "");
        auto A = CreateGameImages(File, GetParam().Kind);
        A->Initialize();
        A->BeginUpdate(-1);
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(A->Add(*Numbered(8 + i % 5, 6 + i % 3, i), i, -i, 1, nullptr));
        A->EndUpdate();
        Old = ReadPictures(File, GetParam().Kind);
        Files = FolderEntries(Dir.Path);
        ASSERT_EQ(Files.size(), 2u);
        for (const auto& N : Files)
            Saved.push_back(FileBytes(Dir / N));
        Edit();
        New = ReadPictures(File, GetParam().Kind);
        ASSERT_EQ(New.List.size(), 31u);
        Restore();
    }
    void Edit() {
        auto A = CreateGameImages(File, GetParam().Kind);
        A->Initialize();
        A->BeginUpdate(0);
        ASSERT_TRUE(A->Replace(-1, *Numbered(40, 30, 99), 3, 4, 1, nullptr));
        A->BeginUpdate(-1);
        ASSERT_TRUE(A->Add(*Numbered(9, 9, 77), 5, 6, 1, nullptr));
        A->EndUpdate();
    }
    void Restore() {
        for (size_t i = 0; i < Files.size(); ++i)
            WriteBytes(Dir / Files[i], Saved[i]);
    }
    // After the opening that recovered the pair, a save leaves the pair's two files only.
    void ExpectCleanAfterASave() {
        auto A = CreateGameImages(File, GetParam().Kind);
        A->Initialize();
        A->BeginUpdate(-1);
        A->EndUpdate();
        EXPECT_EQ(FolderEntries(Dir.Path), Files);
    }

    std::vector<std::string> Files;
    std::vector<std::vector<uint8_t>> Saved;
};

} // namespace

TEST_P(PairSaveCrash, AKillAtEveryStepOpensAsTheOldOrTheNewArchive) {
    for (TPairStep Step : AllPairSteps) {
        SCOPED_TRACE(int(Step));
        Restore();
        ASSERT_TRUE(SaveKilledAt(Step, [this] { Edit(); }));
        EXPECT_GT(FolderEntries(Dir.Path).size(), 2u);
        const TPictures Now = ReadPictures(File, GetParam().Kind);
        EXPECT_TRUE(Now == (KilledSaveIsFinished(Step) ? New : Old));
        ExpectCleanAfterASave();
    }
}

TEST_P(PairSaveCrash, AFailureAtEveryStepOpensAsTheOldOrTheNewArchive) {
    for (TPairStep Step : AllPairSteps) {
        SCOPED_TRACE(int(Step));
        Restore();
        g_PairCommitHook = [&](TPairStep S) {
            if (S == Step) throw EStreamError("injected");
        };
        // A save that raised once its data file was renamed is finished by the next opening.
        const bool Finished = Step >= TPairStep::DataRenamed;
        auto A = CreateGameImages(File, GetParam().Kind);
        A->Initialize();
        A->BeginUpdate(-1);
        ASSERT_TRUE(A->Add(*Numbered(9, 9, 77), 5, 6, 1, nullptr));
        EXPECT_THROW(A->EndUpdate(), EStreamError);
        g_PairCommitHook = nullptr;
        // The window reads the archive again after a failed save.
        A->Reload();
        EXPECT_EQ(A->ImageCount(), Finished ? 31 : 30);
        A.reset();
        TPictures Expected = Old;
        if (Finished) Expected.List.push_back(New.List.back());
        EXPECT_TRUE(ReadPictures(File, GetParam().Kind) == Expected);
        ExpectCleanAfterASave();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PairSaveCrash,
                         ::testing::Values(TCrashCase{"crash.wzl", t_Wzl},
                                           TCrashCase{"crash.wil", t_Wil}),
                         [](const auto& I) {
                             return std::string(I.param.Kind == t_Wzl ? "Wzl" : "Wil");
                         });

// A pair that a crash left while it was made new (CreateFile) opens as the new empty archive,
// or not at all when nothing was renamed yet.
TEST(PairCreateCrash, ANewPairIsMadeWholeOrNotAtAll) {
    for (TImageType Kind : {t_Wzl, t_Wil}) {
        for (TPairStep Step : AllPairSteps) {
            SCOPED_TRACE(int(Step));
            TTempDir Dir;
            const std::string File = Dir / (Kind == t_Wzl ? "n.wzl" : "n.wil");
            ASSERT_TRUE(SaveKilledAt(Step, [&] { TGameImages(File, Kind).CreateFile(16, ""); }));
            auto A = CreateGameImages(File, Kind);
            A->Initialize();
            EXPECT_EQ(A->Initialized(), KilledSaveIsFinished(Step));
            EXPECT_FALSE(A->ReadOnly());
            EXPECT_EQ(FolderEntries(Dir.Path).size(), KilledSaveIsFinished(Step) ? 2u : 0u);
        }
    }
}

namespace {

// A picture's kind and bytes as its own writer gives them, to compare two pictures.
std::string PictureBytes(const TGraphic* G) {
    if (!G) return "none";
    if (auto* D = dynamic_cast<const TDIB*>(G)) {
        const auto B = D->SaveToMemory();
        return "bmp:" + std::string(B.begin(), B.end());
    }
    if (auto* P = dynamic_cast<const TPngImage*>(G)) {
        const auto B = P->SaveToMemory();
        return "png:" + std::string(B.begin(), B.end());
    }
    return "other";
}

} // namespace

// A copy of a record, decoded apart from the archive, gives what Get gives: pictures with and
// without compression and alpha, empty entries (placeholders) and offsets, in every format
// that holds its records in memory.
TEST(GameImages, DecodeRecordOfACopyGivesWhatGetGives) {
    TTempDir Dir;
    const TNewArchiveKind Kinds[] = {
        {"a.wzl", t_Wzl, 8}, {"a.wil", t_Wil, 16}, {"a.pak", t_Korvelund, 8}};
    for (const TNewArchiveKind& K : Kinds) {
        SCOPED_TRACE(K.Name);
        auto A = NewOpenArchive(Dir / K.Name, K.Kind, K.Bits);
        ASSERT_TRUE(A->Initialized());
        auto Alpha = NewArchiveDIB(9, 7, 8);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                Alpha->ScanLine(y)[x] = uint8_t(x * 28);
        A->BeginUpdate(-1);
        for (int i = 0; i < 6; ++i) {
            const int Bits = i == 4 ? 24 : 8;
            // Entry 2 has 4 pixels: WZL and Pak store it empty.
            auto Pic = i == 2 ? NewArchiveDIB(2, 2, 8) : NewArchiveDIB(9, 7, Bits);
            for (size_t b = 0; b < Pic->Size(); ++b)
                Pic->PBits()[b] = uint8_t(b * 7 + i);
            ASSERT_TRUE(A->Add(*Pic, 3 * i, -i, uint8_t(i % 2), i == 5 ? Alpha.get() : nullptr));
        }
        A->EndUpdate();
        for (int i = 0; i < A->ImageCount(); ++i) {
            SCOPED_TRACE(i);
            int GX = -99, GY = -99, DX = -99, DY = -99;
            const auto Got = A->Get(i, GX, GY);
            ASSERT_NE(A->Record(i), nullptr);
            const TImageData Copy = *A->Record(i);
            std::unique_ptr<TGraphic> Decoded;
            ASSERT_TRUE(A->DecodeRecord(Copy, Decoded, DX, DY));
            EXPECT_EQ(PictureBytes(Decoded.get()), PictureBytes(Got.get()));
            EXPECT_NE(PictureBytes(Decoded.get()), "none");
            EXPECT_EQ(DX, GX);
            EXPECT_EQ(DY, GY);
        }
    }
    // The base class (and WIS, which reads its file) decodes no record copies.
    TGameImages Base("x.wzl", t_Wzl);
    std::unique_ptr<TGraphic> None;
    int x = 0, y = 0;
    EXPECT_FALSE(Base.DecodeRecord(TImageData{}, None, x, y));
    EXPECT_EQ(None, nullptr);
}

// ---- another program changing an open archive's files ----

namespace {

// Picture i of a fixture: 20 x 20 at 8 bits, a pattern of its own.
std::unique_ptr<TDIB> GuardPicture(int i) {
    auto D = NewArchiveDIB(20, 20, 8);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c)
            D->ScanLine(r)[c] = uint8_t(1 + (r * 20 + c + i * 37) % 250);
    return D;
}

void AddGuardPictures(TGameImages& A) {
    A.BeginUpdate(-1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(A.Add(*GuardPicture(i), i, -i, 0, nullptr));
    A.EndUpdate();
}

template <class T> std::unique_ptr<TGameImages> OpenPlain(const std::string& P) {
    auto A = std::make_unique<T>(P);
    A->Initialize();
    return A;
}

std::unique_ptr<TGameImages> OpenPak(const std::string& P) {
    auto A = std::make_unique<TKorvelund>(P);
    A->InputPassWord("pw");
    if (A->CheckPassword()) A->Initialize();
    return A;
}

// A Pak file of the older layout: a new file whose header says layout 0.
void MakeOlderPak(const std::string& P) {
    ASSERT_TRUE(TKorvelund(P).CreateFile(8, "pw"));
    std::vector<uint8_t> F = FileBytes(P);
    const size_t At = size_t(PakHeaderPos(2));
    ASSERT_GE(F.size(), At + PakHeaderSize);
    PakDecrypt(PakHeaderKey(2), F.data() + At, PakHeaderSize);
    F[At + pakhdr::bfType] = 0;
    PakEncrypt(PakHeaderKey(2), F.data() + At, PakHeaderSize);
    WriteBytes(P, F);
}

// A WIS file of raw pictures of the sizes Sides (width, height) after its 512 header bytes,
// then its index; picture i has offsets i, -i.
void MakeWisOf(const std::string& P, const std::vector<std::pair<int, int>>& Sides) {
    std::vector<uint8_t> F(512, 0xAB), Index;
    auto Put32 = [](std::vector<uint8_t>& B, int32_t V) {
        uint8_t Q[4];
        le::PutI32(Q, V);
        B.insert(B.end(), Q, Q + 4);
    };
    for (size_t i = 0; i < Sides.size(); ++i) {
        const auto [W, Ht] = Sides[i];
        Put32(Index, int32_t(F.size()));
        Put32(Index, W * Ht);
        Put32(Index, 0);
        uint8_t H[12] = {0};
        le::PutI16(H + 4, W);
        le::PutI16(H + 6, Ht);
        le::PutI16(H + 8, int(i));
        le::PutI16(H + 10, -int(i));
        F.insert(F.end(), H, H + 12);
        for (int k = 0; k < W * Ht; ++k)
            F.push_back(uint8_t(1 + (k + int(i) * 37) % 250));
    }
    F.insert(F.end(), Index.begin(), Index.end());
    WriteBytes(P, F);
}

// A WIS file of three raw pictures of 20 x 20.
void MakeWis(const std::string& P) {
    MakeWisOf(P, {{20, 20}, {20, 20}, {20, 20}});
}

// The same size as MakeWis's file, its pictures of other sizes and so stored elsewhere.
void MakeWisOtherLayout(const std::string& P) {
    MakeWisOf(P, {{10, 10}, {28, 25}, {20, 20}});
}

// The bytes of the Pak file at P (its header of version 2, password "pw") with the index
// entries I and J swapped: the index deciphered, the entries swapped, enciphered again.
std::vector<uint8_t> PakIndexEntriesSwapped(const std::string& P, int I, int J) {
    std::vector<uint8_t> F = FileBytes(P);
    TPakFileHeader H;
    std::memcpy(H.data(), F.data() + PakHeaderPos(2), PakHeaderSize);
    PakDecrypt(PakHeaderKey(2), H.data(), H.size());
    const size_t Entry = H[pakhdr::bfType] != 0 ? 4 : 8;
    const size_t At = le::GetU32(H.data() + pakhdr::IndexOffset);
    const size_t N = le::GetU32(H.data() + pakhdr::ImageCount);
    EXPECT_LE(At + N * Entry, F.size());
    if (At + N * Entry > F.size()) return F;
    const TPakKey Key = PakArchiveKey("pw");
    PakDecrypt(Key, F.data() + At, N * Entry);
    std::swap_ranges(F.begin() + ptrdiff_t(At + size_t(I) * Entry),
                     F.begin() + ptrdiff_t(At + size_t(I + 1) * Entry),
                     F.begin() + ptrdiff_t(At + size_t(J) * Entry));
    PakEncrypt(Key, F.data() + At, N * Entry);
    return F;
}

const std::vector<TGuardedClass>& EngineGuardedClasses() {
    static const std::vector<TGuardedClass> Classes = {
        {"WIL",
         "a.wil",
         [](const std::string& P) {
             ASSERT_TRUE(CreateWilFiles(P, 8));
             AddGuardPictures(*OpenPlain<TWil>(P));
         },
         OpenPlain<TWil>,
         true,
         {},
         {},
         {}},
        {"WZL",
         "a.wzl",
         [](const std::string& P) {
             CreateWzlFiles(P);
             AddGuardPictures(*OpenPlain<TWzl>(P));
         },
         OpenPlain<TWzl>,
         true,
         {},
         {},
         {}},
        {"WIS", "a.wis", MakeWis, OpenPlain<TWis>, false, {}, MakeWisOtherLayout, {}},
        {"Pak, newer layout",
         "a.Pak",
         [](const std::string& P) {
             ASSERT_TRUE(TKorvelund(P).CreateFile(8, "pw"));
             AddGuardPictures(*OpenPak(P));
         },
         OpenPak,
         true,
         [](TGameImages& A) { dynamic_cast<TKorvelund&>(A).ChangePassword("pw", false); },
         {},
         PakIndexEntriesSwapped},
        {"Pak, older layout",
         "b.Pak",
         [](const std::string& P) {
             MakeOlderPak(P);
             auto A = OpenPak(P);
             ASSERT_EQ(dynamic_cast<TKorvelund&>(*A).bfType(), 0);
             AddGuardPictures(*A);
         },
         OpenPak,
         true,
         [](TGameImages& A) { dynamic_cast<TKorvelund&>(A).ChangePassword("pw", false); },
         {},
         PakIndexEntriesSwapped},
    };
    return Classes;
}

} // namespace

TEST(ArchiveFiles, WritesAreRefusedOverFilesAnotherProgramChanged) {
    for (const TGuardedClass& C : EngineGuardedClasses())
        ExpectWritesRefusedAfterOtherChanges(C);
}

TEST(ArchiveFiles, AnOffsetEditIsRefusedOverARewriteTheIdentityMisses) {
    for (const TGuardedClass& C : EngineGuardedClasses())
        ExpectUnseenRewritesRefused(C);
}

// A WIS holds no header until it reads one: its index record, read at opening, is what an
// offset edit of a picture never shown checks.
TEST(ArchiveFiles, AWisOffsetEditChecksTheIndexRecordItOpenedWith) {
    TTempDir D;
    const std::string P = D / "a.wis";
    MakeWis(P);
    TWis A(P);
    A.Initialize();
    ASSERT_EQ(A.ImageCount(), 3);
    const std::string Other = D / "other.wis";
    MakeWisOtherLayout(Other);
    OverwriteInPlace(P, FileBytes(Other));
    TArchiveFilesTestAccess::KeepIdentitiesAsTheyAre(A);
    EXPECT_THROW(A.SetPoint(1, {77, 88}), EFileChanged);
    EXPECT_EQ(FileBytes(P), FileBytes(Other));
}

TEST(ArchiveFiles, OnAFileSystemOfWholeSecondsARewriteWithinTheSecondIsRefused) {
    TWholeSecondFolder F;
    if (!F.Usable()) GTEST_SKIP() << "no file system of whole seconds: " << F.Why;
    for (const TGuardedClass& C : EngineGuardedClasses())
        ExpectWholeSecondRewritesRefused(C, F.Path);
}

TEST(ArchiveFiles, TheArchivesOwnWritesFollowEachOther) {
    for (const TGuardedClass& C : EngineGuardedClasses())
        ExpectOwnWritesInARow(C);
}

TEST(ArchiveFiles, AHeaderNotedBeforeARewriteDoesNotVouchForTheFile) {
    for (const TGuardedClass& C : EngineGuardedClasses())
        ExpectNoHeaderNotedBeforeARewriteVouches(C);
}

TEST(ArchiveFiles, APixelChangeWithinTheClockStepOfTheLastWriteIsRefused) {
    for (const TGuardedClass& C : EngineGuardedClasses())
        ExpectPixelChangesWithinTheStepRefused(C);
}

TEST(ArchiveFiles, OwnEditsUnderACoarseClockGoThrough) {
    for (const TGuardedClass& C : EngineGuardedClasses()) {
        ExpectOwnEditsUnderACoarseClock(C, int64_t(3600) * 1000000000,
                                        std::chrono::milliseconds(0));
        // Steps that pass between the edits: identities that vouch again.
        ExpectOwnEditsUnderACoarseClock(C, 20000000, std::chrono::milliseconds(30));
    }
}

// A WIS header is compared with the one the archive first read, never with one read just
// before the write: another program's copy with other offsets for a picture, or two pictures
// of one length swapped in place, gets none of the archive's offsets, with the file's
// identity vouching for the copy.
TEST(ArchiveFiles, AWisOffsetEditComparesTheHeaderTheArchiveFirstRead) {
    for (const bool Swapped : {false, true}) {
        SCOPED_TRACE(Swapped ? "pictures 4 and 5 swapped" : "picture 5's offsets changed");
        TTempDir D;
        const std::string P = D / "a.wis";
        MakeWisOf(P, std::vector<std::pair<int, int>>(6, {20, 20}));
        TWis A(P);
        A.Initialize();
        ASSERT_EQ(A.ImageCount(), 6);
        EXPECT_EQ(A.GetPoint(4), (TPoint{4, -4}));
        EXPECT_EQ(A.GetPoint(5), (TPoint{5, -5}));
        std::vector<uint8_t> Other = FileBytes(P);
        const TWisHeader R4 = A.IndexRecord(4), R5 = A.IndexRecord(5);
        if (Swapped) {
            const size_t N = size_t(WisImageHeaderSize + R5.Length);
            ASSERT_EQ(R4.Length, R5.Length);
            std::swap_ranges(Other.begin() + R4.OffSet, Other.begin() + R4.OffSet + N,
                             Other.begin() + R5.OffSet);
        } else {
            le::PutI16(Other.data() + R5.OffSet + 8, 77);
            le::PutI16(Other.data() + R5.OffSet + 10, 88);
        }
        OverwriteInPlace(P, Other);
        TArchiveFilesTestAccess::VouchForFilesAsTheyAre(A);
        // The offset dialog reads the picture's offsets again before the edit.
        A.GetPoint(5);
        EXPECT_THROW(A.SetPoint(5, {1, 2}), EFileChanged);
        EXPECT_EQ(FileBytes(P), Other);
    }
}

TEST(ArchiveFiles, OnAFileSystemOfWholeSecondsACopyWithinTheSecondIsRefused) {
    TWholeSecondFolder F;
    if (!F.Usable()) GTEST_SKIP() << "no file system of whole seconds: " << F.Why;
    for (const TGuardedClass& C : EngineGuardedClasses())
        ExpectWholeSecondCopiesRefused(C, F.Path);
}

TEST(ArchiveFiles, OnAFileSystemOfWholeSecondsOwnEditsGoThrough) {
    TWholeSecondFolder F;
    if (!F.Usable()) GTEST_SKIP() << "no file system of whole seconds: " << F.Why;
    for (const TGuardedClass& C : EngineGuardedClasses()) {
        ExpectOwnEditsUnderACoarseClock(C, 0, std::chrono::milliseconds(0), F.Path);
        // A second and more between the edits, for two of the classes (the pauses are long).
        if (C.Name == "WZL" || C.Name == "Pak, newer layout")
            ExpectOwnEditsUnderACoarseClock(C, 0, std::chrono::milliseconds(1100), F.Path);
    }
}

TEST(ArchiveFiles, AnIndexSwapWithinTheStepOfTheOwnSaveIsRefused) {
    for (const TGuardedClass& C : EngineGuardedClasses())
        ExpectIndexSwapsWithinTheStepRefused(C);
}

TEST(ArchiveFiles, OnAFileSystemOfWholeSecondsAnIndexSwapWithinTheSecondIsRefused) {
    TWholeSecondFolder F;
    if (!F.Usable()) GTEST_SKIP() << "no file system of whole seconds: " << F.Why;
    for (const TGuardedClass& C : EngineGuardedClasses())
        ExpectIndexSwapsWithinTheStepRefused(C, F.Path);
}

TEST(ReadOnlyReason, LeadsWithTheCauseAndEndsOnce) {
    const std::string Reason = ReadOnlyReasonText("索引文件不存在", "/d/a.wzl");
    EXPECT_EQ(Reason, "索引文件不存在：文件 “/d/a.wzl” 以只读方式打开，不能修改 ！！！");
    EXPECT_EQ(MissingIndexReason("/d/a.wzl"), Reason);
    EXPECT_EQ(NotWritableReason("/d/a.wzx"),
              "不能写入：文件 “/d/a.wzx” 以只读方式打开，不能修改 ！！！");
    // The cause alone, for a text that says already that the file cannot be changed.
    EXPECT_EQ(ReadOnlyCause(Reason), "索引文件不存在：文件 “/d/a.wzl”");
    EXPECT_EQ(ReadOnlyCause("another text"), "another text");
    EXPECT_EQ(ReadOnlyCause(""), "");
}

namespace {
// Bytes this process has read through system calls so far (the kernel's count).
int64_t BytesReadSoFar() {
    std::ifstream In("/proc/self/io");
    std::string Key;
    int64_t Value = 0;
    while (In >> Key >> Value)
        if (Key == "rchar:") return Value;
    return -1;
}
} // namespace

// An archive opened long after its files were written, whose identities vouch for them, takes
// the digest its first offset edit needs from the bytes it read at opening: the edit reads a
// few blocks of the file, not the whole of it.
TEST(ArchiveFiles, TheFirstOffsetEditAfterOpeningReadsNoWholeFile) {
    if (BytesReadSoFar() < 0) GTEST_SKIP() << "no /proc/self/io";
    for (const TGuardedClass& C : EngineGuardedClasses()) {
        if (!C.Rewrites) continue; // a WIS reads its pictures from the file: nothing to take
        SCOPED_TRACE(C.Name);
        TTempDir D;
        const std::string P = D / C.FileName;
        C.Make(P);
        {
            std::unique_ptr<TGameImages> A = C.Open(P);
            A->BeginUpdate(-1);
            for (int i = 0; i < 400; ++i)
                ASSERT_TRUE(A->Add(*GuardPicture(i % 3), i, 0, 0, nullptr));
            A->EndUpdate();
        }
        const int64_t Size = int64_t(std::filesystem::file_size(P));
        ASSERT_GT(Size, 160000);
        std::unique_ptr<TGameImages> A = C.Open(P);
        ASSERT_TRUE(A && A->Initialized());
        TArchiveFilesTestAccess::VouchForFilesAsTheyAre(*A);
        const int64_t Before = BytesReadSoFar();
        ASSERT_NO_THROW(A->SetPoint(200, {1, 2}));
        ASSERT_NO_THROW(A->SetPoint(201, {1, 2}));
        EXPECT_LT(BytesReadSoFar() - Before, Size / 4);
        EXPECT_EQ(A->GetPoint(200), (TPoint{1, 2}));
    }
}

// A WIS reads its pictures from the file on demand: opened long after it was written, with its
// identity vouching for it, its first offset edits take the digest of the blocks they read, not
// of the whole file. What they read is still compared with the file afterwards: another
// program's pixel change there within the clock's step of the edit is refused.
TEST(ArchiveFiles, AWisFirstOffsetEditReadsNoWholeFile) {
    if (BytesReadSoFar() < 0) GTEST_SKIP() << "no /proc/self/io";
    TTempDir D;
    const std::string P = D / "a.wis";
    MakeWisOf(P, std::vector<std::pair<int, int>>(1000, {20, 20}));
    const int64_t Size = int64_t(std::filesystem::file_size(P));
    ASSERT_GT(Size, 400000);
    TWis A(P);
    A.Initialize();
    ASSERT_EQ(A.ImageCount(), 1000);
    TArchiveFilesTestAccess::VouchForFilesAsTheyAre(A);
    const int64_t Before = BytesReadSoFar();
    ASSERT_NO_THROW(A.SetPoint(500, {1, 2}));
    ASSERT_NO_THROW(A.SetPoint(501, {3, 4}));
    ASSERT_NO_THROW(A.SetPoint(500, {5, 6}));
    EXPECT_LT(BytesReadSoFar() - Before, Size / 8);
    EXPECT_EQ(A.GetPoint(500), (TPoint{5, 6}));
    EXPECT_EQ(A.GetPoint(501), (TPoint{3, 4}));

    ChangePixelInPlace(P, PixelByteAt(A, 500));
    TArchiveFilesTestAccess::KeepIdentitiesAsTheyAre(A);
    const std::vector<uint8_t> Theirs = FileBytes(P);
    EXPECT_THROW(A.SetPoint(500, {7, 8}), EFileChanged);
    EXPECT_EQ(FileBytes(P), Theirs);
    TWis Again(P);
    Again.Initialize();
    EXPECT_EQ(Again.GetPoint(500), (TPoint{5, 6}));
    EXPECT_EQ(Again.GetPoint(501), (TPoint{3, 4}));
}

// Two archive objects (two editors) on one pair save at the same moment: B deletes picture 0
// and takes the commit record; meanwhile A deletes picture 1, its temporaries complete, and it
// waits for B's record while B renames. Exactly one save succeeds: A is refused with the
// changed-file error once it holds the record, writes nothing, and the files are B's.
TEST(ArchiveFiles, OfTwoSavesOfOnePairAtOnceTheOneThatWaitedIsRefused) {
    struct TCase {
        const char* Name;
        const char* File;
        bool Wil;
        uint8_t Compress;
    } Cases[] = {{"WIL", "a.wil", true, 0},
                 {"WZL", "a.wzl", false, 1},
                 {"WZL without compression", "b.wzl", false, 0}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTempDir D;
        const std::string P = D / C.File;
        auto Open = [&] {
            std::unique_ptr<TGameImages> X = C.Wil ? OpenPlain<TWil>(P) : OpenPlain<TWzl>(P);
            EXPECT_TRUE(X && X->Initialized() && !X->ReadOnly());
            return X;
        };
        if (C.Wil)
            ASSERT_TRUE(CreateWilFiles(P, 8));
        else
            CreateWzlFiles(P);
        {
            std::unique_ptr<TGameImages> M = Open();
            M->BeginUpdate(-1);
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(M->Add(*GuardPicture(i), i, -i, C.Compress, nullptr));
            M->EndUpdate();
        }
        std::unique_ptr<TGameImages> A = Open(), B = Open();
        const std::vector<std::string> Files = ArchiveFiles(*B);

        // The steps of the two commits, in this order: A's temporaries are complete (phase 1)
        // before B takes its record (2); A finds it and waits (3) before B renames.
        std::mutex M;
        std::condition_variable Cv;
        int Phase = 0;
        const auto Reach = [&](std::unique_lock<std::mutex>& L, int Next, int Await) {
            Phase = std::max(Phase, Next);
            Cv.notify_all();
            // Guards against a hang only.
            EXPECT_TRUE(Cv.wait_for(L, std::chrono::seconds(30), [&] { return Phase >= Await; }))
                << "phase " << Await << " was not reached";
        };
        const std::thread::id Main = std::this_thread::get_id();
        std::thread OfA;
        bool ADeleted = false, ARefused = false;
        std::string RefusedPath;
        std::unique_ptr<TFilesState> OfB;
        g_PairCommitHook = [&](TPairStep S) {
            std::unique_lock<std::mutex> L(M);
            if (std::this_thread::get_id() != Main) {
                if (S == TPairStep::IndexWritten) Reach(L, 1, 2);
                return;
            }
            if (S == TPairStep::IndexWritten) {
                OfA = std::thread([&] {
                    try {
                        ADeleted = A->Delete(1, 1, {});
                    } catch (const EFileChanged& E) {
                        ARefused = true;
                        RefusedPath = E.Info().Path;
                    } catch (const std::exception& E) {
                        ADD_FAILURE() << "A's save failed otherwise: " << E.what();
                    }
                });
                Reach(L, 0, 1);
            } else if (S == TPairStep::Recorded) {
                Reach(L, 2, 3);
            } else if (S == TPairStep::Renamed) {
                // B's files, while B still holds the record.
                OfB = std::make_unique<TFilesState>(Files);
            }
        };
        g_PairRecordWaitHook = [&] {
            std::unique_lock<std::mutex> L(M);
            if (std::this_thread::get_id() != Main) Reach(L, 3, 3);
        };
        bool BDeleted = false;
        EXPECT_NO_THROW(BDeleted = B->Delete(0, 0, {}));
        if (OfA.joinable()) OfA.join();
        g_PairCommitHook = nullptr;
        g_PairRecordWaitHook = nullptr;

        EXPECT_TRUE(BDeleted);
        EXPECT_FALSE(ADeleted);
        EXPECT_TRUE(ARefused) << "the save that waited was not refused";
        EXPECT_EQ(RefusedPath, Files[0]);
        ASSERT_TRUE(OfB);
        EXPECT_TRUE(TFilesState(Files) == *OfB) << "the files are not B's";
        EXPECT_TRUE(SaveTemporaries(D.Path.string()).empty());
        std::unique_ptr<TGameImages> Fresh = Open();
        ASSERT_EQ(Fresh->ImageCount(), 2);
        EXPECT_EQ(Fresh->GetPoint(0), (TPoint{1, -1}));
        EXPECT_EQ(Fresh->GetPoint(1), (TPoint{2, -2}));
    }
}
