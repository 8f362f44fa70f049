// The loading rule shared by the WZL, WIL and Pak loaders (both layouts): records as views
// into the file's bytes, the total budget, shared records, the index-fits check.
#include "RecordLoader.h"

#include "ArchiveTestSupport.h"
#include "Korvelund.h"
#include "LittleEndian.h"
#include "RecordWalk.h"
#include "TestSupport.h"
#include "UnitHash.h"
#include "Wil.h"
#include "Wzl.h"
#include "ZLibEx.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

using Bytes = std::vector<uint8_t>;

enum class TKind { Wzl, Wil, PakNewer, PakOlder };

std::string KindName(TKind K) {
    switch (K) {
    case TKind::Wzl:
        return "Wzl";
    case TKind::Wil:
        return "Wil";
    case TKind::PakNewer:
        return "PakNewer";
    default:
        return "PakOlder";
    }
}

const char* const PassWord = "pw";

// A picture whose pixel bytes follow a pattern without zeros.
std::unique_ptr<TDIB> MakeSeededPic(int W, int H, int Bits, int Seed) {
    auto P = NewArchiveDIB(W, H, Bits);
    const int Bpp = Bits / 8;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W * Bpp; ++c)
            P->ScanLine(r)[c] = uint8_t(1 + (r * 31 + c * 7 + Seed * 13) % 250);
    return P;
}

// The pixel bytes of a picture (rows from the top, padding left out) with its size.
std::string PixelsOf(const TGraphic* G) {
    const auto* D = dynamic_cast<const TDIB*>(G);
    if (!D) return G ? "(not a DIB)" : "(none)";
    std::ostringstream S;
    S << D->Width() << "x" << D->Height() << "x" << D->BitCount() << ":";
    const size_t N = size_t(D->Width()) * size_t(D->BitCount() / 8);
    for (int r = 0; r < D->Height(); ++r)
        S.write(reinterpret_cast<const char*>(D->ScanLine(r)), std::streamsize(N));
    return S.str();
}

// The header of a version-2 Pak file, deciphered, and put back enciphered.
TPakFileHeader PakHeaderOf(const Bytes& F) {
    TPakFileHeader H;
    std::memcpy(H.data(), F.data() + PakHeaderPos(2), PakHeaderSize);
    PakDecrypt(PakHeaderKey(2), H.data(), H.size());
    return H;
}
void PutPakHeader(Bytes& F, TPakFileHeader H) {
    std::fill(H.begin() + pakhdr::KeyData, H.end(), uint8_t(0));
    PakEncrypt(PakHeaderKey(2), H.data(), H.size());
    std::memcpy(F.data() + PakHeaderPos(2), H.data(), H.size());
}
// Deciphers Size bytes at At of F as one unit, lets Edit change them, enciphers them back.
void EditUnit(Bytes& F, size_t At, size_t Size, const std::function<void(uint8_t*)>& Edit) {
    const TPakKey Key = PakArchiveKey(PassWord);
    PakDecrypt(Key, F.data() + At, Size);
    Edit(F.data() + At);
    PakEncrypt(Key, F.data() + At, Size);
}

// An archive of one kind in a folder of its own: made empty, opened again at will.
struct TLoaderArchive {
    TTempDir Dir;
    TKind Kind;
    std::string Data, Index;

    explicit TLoaderArchive(TKind K, int Bits = 8) : Kind(K) {
        switch (K) {
        case TKind::Wzl:
            Data = Dir / "a.wzl";
            Index = Dir / "a.wzx";
            EXPECT_TRUE(TGameImages(Data, t_Wzl).CreateFile(8, ""));
            break;
        case TKind::Wil:
            Data = Dir / "a.wil";
            Index = Dir / "a.WIX";
            EXPECT_TRUE(TGameImages(Data, t_Wil).CreateFile(uint8_t(Bits), ""));
            break;
        default: {
            Data = Dir / "a.Pak";
            EXPECT_TRUE(TKorvelund(Data).CreateFile(uint8_t(Bits), PassWord));
            // A fixed creation date, so that the same edits give the same bytes; the older
            // layout is the same empty file with bfType 0.
            Bytes F = FileBytes(Data);
            TPakFileHeader H = PakHeaderOf(F);
            const uint64_t Date = std::bit_cast<uint64_t>(45000.25);
            le::PutU32(H.data() + pakhdr::CreateDate, uint32_t(Date));
            le::PutU32(H.data() + pakhdr::CreateDate + 4, uint32_t(Date >> 32));
            if (K == TKind::PakOlder) H[pakhdr::bfType] = 0;
            PutPakHeader(F, H);
            WriteBytes(Data, F);
        }
        }
    }
    std::unique_ptr<TGameImages> Open() const {
        std::unique_ptr<TGameImages> A;
        if (Kind == TKind::Wzl) A = std::make_unique<TWzl>(Data);
        if (Kind == TKind::Wil) A = std::make_unique<TWil>(Data);
        if (Kind == TKind::PakNewer || Kind == TKind::PakOlder) {
            A = std::make_unique<TKorvelund>(Data);
            A->InputPassWord(PassWord);
            EXPECT_TRUE(A->CheckPassword());
        }
        A->Initialize();
        return A;
    }
    bool IsPak() const { return Kind == TKind::PakNewer || Kind == TKind::PakOlder; }
    // The compression asked for picture i: WZL and the newer Pak zlib or raw, the older Pak
    // raw, run-length rows or zlib.
    uint8_t Compression(int i) const { return uint8_t(Kind == TKind::PakOlder ? i % 3 : i % 2); }
};

// Adds Count pictures of growing sizes and saves them.
void AddPictures(const TLoaderArchive& F, int Count, int Bits = 8) {
    auto A = F.Open();
    A->BeginUpdate(-1);
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(A->Add(*MakeSeededPic(10 + 3 * i, 8 + i, Bits, i), i, -i, F.Compression(i), nullptr));
    A->EndUpdate();
}

struct TShown {
    std::string Pixels;
    TPoint Point;
};
std::vector<TShown> Shown(TGameImages& A) {
    std::vector<TShown> V;
    for (int i = 0; i < A.RecordCount(); ++i) {
        int x = 0, y = 0;
        auto G = A.Get(i, x, y);
        V.push_back({PixelsOf(G.get()), {x, y}});
    }
    return V;
}

class Loaders : public ::testing::TestWithParam<TKind> {};

TEST_P(Loaders, OneOversizedEntryOpensReadOnlyWithEveryOtherPictureIntact) {
    TLoaderArchive F(GetParam());
    AddPictures(F, 5);
    std::vector<TShown> Before;
    int32_t Off2 = 0;
    {
        auto A = F.Open();
        EXPECT_FALSE(A->ReadOnly());
        EXPECT_EQ(A->OpenWarning(), "");
        Before = Shown(*A);
        Off2 = A->Record(2)->OffSet;
    }
    // Picture 2 claims far more bytes than the file holds.
    Bytes D = FileBytes(F.Data);
    switch (F.Kind) {
    case TKind::Wzl:
        le::PutI32(D.data() + Off2 + 12, 0x7FFFFFF0);
        break;
    case TKind::Wil:
        le::PutI16(D.data() + Off2, 8000);
        le::PutI16(D.data() + Off2 + 2, 8000);
        break;
    case TKind::PakNewer:
        EditUnit(D, size_t(Off2), 16, [](uint8_t* H) { le::PutI32(H + 12, 0x7FFFFFF0); });
        break;
    case TKind::PakOlder: {
        const uint32_t At = le::GetU32(PakHeaderOf(D).data() + pakhdr::IndexOffset);
        EditUnit(D, At, 5 * 8, [](uint8_t* I) { le::PutI32(I + 2 * 8 + 4, 0x7FFFFFF0); });
        break;
    }
    }
    WriteBytes(F.Data, D);

    auto A = F.Open();
    ASSERT_TRUE(A->Initialized());
    EXPECT_TRUE(A->ReadOnly());
    EXPECT_NE(A->OpenWarning(), "");
    EXPECT_EQ(A->ReadOnlyReason(), A->OpenWarning());
    ASSERT_EQ(A->RecordCount(), 5);
    EXPECT_EQ(A->Record(2)->DataSize, 0);
    const std::vector<TShown> After = Shown(*A);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        if (i == 2) {
            EXPECT_EQ(After[2].Pixels.substr(0, 6), "1x1x8:"); // the placeholder
            continue;
        }
        EXPECT_EQ(After[size_t(i)].Pixels, Before[size_t(i)].Pixels);
        EXPECT_EQ(After[size_t(i)].Point, Before[size_t(i)].Point);
    }
    // No edit is taken, so nothing that was not loaded can be saved away.
    EXPECT_FALSE(A->Delete(0, 0, {}));
    A->BeginUpdate(-1);
    EXPECT_FALSE(A->Add(*MakeSeededPic(9, 9, 8, 1), 0, 0, 0, nullptr));
    A->EndUpdate();
    EXPECT_EQ(FileBytes(F.Data), D);
}

// Runs Work in a child process and returns how far its resident memory grew above what it
// had when Work started (bytes), or -1 when the child could not report it.
int64_t PeakMemoryGrowth(const std::function<void()>& Work) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return -1;
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        auto StatusKb = [](const char* Field) -> int64_t {
            std::ifstream S("/proc/self/status");
            std::string Line;
            while (std::getline(S, Line))
                if (Line.rfind(Field, 0) == 0) return std::stoll(Line.substr(std::strlen(Field)));
            return -1;
        };
        int64_t Growth = -1;
        try {
            // fork does not copy the page tables of mapped files, so code that Work runs is paged
            // in again and would count as growth, by how the linker laid the program out. Page
            // every code mapping in first: the growth is then what Work allocates.
            {
                std::ifstream Maps("/proc/self/maps");
                std::string Line;
                while (std::getline(Maps, Line)) {
                    unsigned long long Lo = 0, Hi = 0;
                    char Perm[5] = {};
                    if (std::sscanf(Line.c_str(), "%llx-%llx %4s", &Lo, &Hi, Perm) != 3 ||
                        Perm[0] != 'r' || Perm[2] != 'x')
                        continue;
                    for (unsigned long long P = Lo; P < Hi; P += 4096)
                        (void)*reinterpret_cast<const volatile char*>(uintptr_t(P));
                }
            }
            // Resets the high-water mark to what the child uses now.
            std::ofstream("/proc/self/clear_refs") << "5";
            const int64_t Base = StatusKb("VmRSS:");
            Work();
            const int64_t Peak = StatusKb("VmHWM:");
            if (Base >= 0 && Peak >= 0) Growth = (Peak - Base) * 1024;
        } catch (...) {
        }
        [[maybe_unused]] ssize_t W = ::write(Pipe[1], &Growth, sizeof Growth);
        ::_exit(0);
    }
    ::close(Pipe[1]);
    int64_t Growth = -1;
    if (::read(Pipe[0], &Growth, sizeof Growth) != sizeof Growth) Growth = -1;
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    return Growth;
}

constexpr size_t BombFileSize = size_t(1) << 20;
// The bound on the memory an opening may take beyond the file's bytes, as a multiple of the
// file's size: the records of 20,000 index entries take about half of it. AddressSanitizer's
// red zones and shadow memory make every allocation several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t MemoryBound = 10 * int64_t(BombFileSize);
constexpr int64_t OnceTenths = 25; // the growth allowed for opening a sound file, in tenths
#else
constexpr int64_t MemoryBound = 4 * int64_t(BombFileSize);
constexpr int64_t OnceTenths = 15;
#endif

// A data file of 1 MiB whose Count index entries all point at one record claiming 0x7FFFFFF0
// bytes.
void WriteIndexBomb(const TLoaderArchive& F, int Count) {
    const uint32_t N = uint32_t(Count);
    Bytes D(BombFileSize, 0), X;
    switch (F.Kind) {
    case TKind::Wzl: {
        le::PutI32(D.data() + 44, Count);
        uint8_t* R = D.data() + 64;
        R[0] = 3;
        le::PutI16(R + 4, 20);
        le::PutI16(R + 6, 10);
        le::PutI32(R + 12, 0x7FFFFFF0);
        X.assign(48 + 4 * N, 0);
        le::PutI32(X.data() + 44, Count);
        for (uint32_t i = 0; i < N; ++i)
            le::PutI32(X.data() + 48 + 4 * i, 64);
        break;
    }
    case TKind::Wil: {
        // 32 bits per pixel: 23170 x 23170 pixels claim 0x7FFEA810 bytes.
        le::PutI32(D.data() + 44, Count);
        le::PutU32(D.data() + 48, 0xFFFFFFFFu);
        le::PutI32(D.data() + 52, 1080);
        le::PutI16(D.data() + 1080, 23170);
        le::PutI16(D.data() + 1082, 23170);
        X.assign(48 + 4 * N, 0);
        le::PutI32(X.data() + 44, Count);
        for (uint32_t i = 0; i < N; ++i)
            le::PutI32(X.data() + 48 + 4 * i, 1080);
        break;
    }
    default: {
        const bool Newer = F.Kind == TKind::PakNewer;
        const Bytes Empty = FileBytes(F.Data);
        std::copy(Empty.begin(), Empty.begin() + PakDataStart(2), D.begin());
        TPakFileHeader H = PakHeaderOf(D);
        const uint32_t Start = uint32_t(PakDataStart(2));
        const uint32_t Record = Newer ? Start + 4 * N : Start;
        const uint32_t IndexAt = Newer ? Start : uint32_t(BombFileSize - 8 * N - 1);
        le::PutU32(H.data() + pakhdr::ImageCount, N);
        le::PutU32(H.data() + pakhdr::IndexOffset, IndexAt);
        PutPakHeader(D, H);
        const size_t HS = Newer ? 16 : 12;
        EditUnit(D, Record, HS, [&](uint8_t* R) {
            R[0] = Newer ? 3 : 0;
            le::PutI16(R + 4, 20);
            le::PutI16(R + 6, 10);
            if (Newer) le::PutI32(R + 12, 0x7FFFFFF0);
        });
        EditUnit(D, IndexAt, (Newer ? 4 : 8) * N, [&](uint8_t* I) {
            for (uint32_t i = 0; i < N; ++i) {
                if (Newer) {
                    le::PutU32(I + 4 * i, Record);
                } else {
                    le::PutU32(I + 8 * i, Record);
                    le::PutI32(I + 8 * i + 4, 0x7FFFFFF0);
                }
            }
        });
    }
    }
    WriteBytes(F.Data, D);
    if (!F.Index.empty()) WriteBytes(F.Index, X);
}

TEST_P(Loaders, AnIndexBombOpensWithinASmallMultipleOfTheFileSize) {
    for (int Count : {2000, 20000}) {
        SCOPED_TRACE(Count);
        TLoaderArchive F(GetParam(), 32);
        WriteIndexBomb(F, Count);
        bool Checked = false;
        const int64_t Growth = PeakMemoryGrowth([&] {
            auto A = F.Open();
            // Each entry is left empty or without its pixels; the archive is read-only.
            if (A->Initialized() && A->RecordCount() == Count && A->ReadOnly() &&
                !A->OpenWarning().empty() && A->Record(Count - 1)->Image.size() <= 16) {
                int x = 0, y = 0;
                A->Get(Count - 1, x, y);
                Checked = true;
            }
            if (!Checked) throw std::runtime_error("not opened as expected");
        });
        ASSERT_GE(Growth, 0) << "the child did not open the archive as expected";
        // Before the budget these files took 2 GB and more.
        EXPECT_LE(Growth, MemoryBound) << Growth;
        // The same in this process, for the checks of the result.
        auto A = F.Open();
        EXPECT_TRUE(A->ReadOnly());
        EXPECT_EQ(A->RecordCount(), Count);
    }
}

TEST_P(Loaders, OpeningTakesTheFilesBytesOnce) {
    TLoaderArchive F(GetParam());
    {
        auto A = F.Open();
        A->BeginUpdate(-1);
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(A->Add(*MakeSeededPic(300, 300, 8, i), 0, 0, 0, nullptr));
        A->EndUpdate();
    }
    const int64_t Size = int64_t(FileBytes(F.Data).size());
    const int64_t Growth = PeakMemoryGrowth([&] {
        auto A = F.Open();
        if (A->RecordCount() != 40 || A->ReadOnly()) throw std::runtime_error("not opened");
    });
    ASSERT_GE(Growth, 0);
    // The bytes once, in one buffer, and the records as views into it: no copy of the file
    // and none per record.
    EXPECT_LE(Growth, Size * OnceTenths / 10) << Growth << " for a file of " << Size;
}

// The ways an index cannot be read whole, in each kind's terms.
enum class TCut { PastTheEnd, Negative, DoesNotFit };

// Damages the index of the archive F (3 pictures) so that it cannot be read whole.
void CutIndex(const TLoaderArchive& F, TCut Cut) {
    if (!F.IsPak()) {
        Bytes X = FileBytes(F.Index);
        if (Cut == TCut::PastTheEnd) X.resize(30); // the index header itself is cut
        if (Cut == TCut::Negative) le::PutI32(X.data() + 44, -2);
        if (Cut == TCut::DoesNotFit) le::PutI32(X.data() + 44, 4);
        WriteBytes(F.Index, X);
        return;
    }
    Bytes D = FileBytes(F.Data);
    TPakFileHeader H = PakHeaderOf(D);
    // Saldrevik's count is unsigned: 0xFFFFFFFE entries cannot fit in the file.
    if (Cut == TCut::PastTheEnd) le::PutU32(H.data() + pakhdr::IndexOffset, 1000000000u);
    if (Cut == TCut::Negative) le::PutU32(H.data() + pakhdr::ImageCount, 0xFFFFFFFEu);
    if (Cut == TCut::DoesNotFit) {
        // The older layout's index ends one byte before the end of the file.
        const uint32_t N = F.Kind == TKind::PakOlder ? 4 : 3 + uint32_t(D.size()) / 4;
        le::PutU32(H.data() + pakhdr::ImageCount, N);
    }
    PutPakHeader(D, H);
    WriteBytes(F.Data, D);
}

TEST_P(Loaders, AnIndexThatCannotBeReadWholeOpensReadOnlyAndAnEmptySaveKeepsTheFiles) {
    for (TCut Cut : {TCut::PastTheEnd, TCut::Negative, TCut::DoesNotFit}) {
        SCOPED_TRACE(int(Cut));
        TLoaderArchive F(GetParam());
        AddPictures(F, 3);
        CutIndex(F, Cut);
        auto A = F.Open();
        ASSERT_TRUE(A->Initialized());
        EXPECT_TRUE(A->ReadOnly());
        EXPECT_NE(A->OpenWarning().find("索引不完整"), std::string::npos) << A->OpenWarning();
        EXPECT_EQ(A->ReadOnlyReason(), A->OpenWarning());
        EXPECT_TRUE(EmptySaveKeepsFiles(*A));
        // What the index holds is shown; nothing can be edited away.
        for (int i = 0; i < A->RecordCount(); ++i) {
            int x = 0, y = 0;
            A->Get(i, x, y);
        }
        A->BeginUpdate(-1);
        EXPECT_FALSE(A->Add(*MakeSeededPic(9, 9, 8, 1), 0, 0, 0, nullptr));
        A->EndUpdate();
    }
}

TEST_P(Loaders, TheFixturesOfThisSuiteKeepTheirBytesInAnEmptySave) {
    // A sound archive, one with an oversized entry and an index bomb.
    TLoaderArchive F(GetParam());
    AddPictures(F, 5);
    EXPECT_TRUE(EmptySaveKeepsFiles(*F.Open()));
    TLoaderArchive B(GetParam(), 32);
    WriteIndexBomb(B, 2000);
    EXPECT_TRUE(EmptySaveKeepsFiles(*B.Open()));
}

// The archive of three pictures of 20 x 20 at 8 bits, stored raw, of the unlisted-bytes cases,
// made in Folder by Saldrevik's writers.
TUnlistedFixture UnlistedFixture(TKind K, const std::string& Folder) {
    std::filesystem::create_directories(Folder);
    TUnlistedFixture F;
    F.Layout = K == TKind::PakNewer   ? TUnlistedFixture::PakNewer
               : K == TKind::PakOlder ? TUnlistedFixture::PakOlder
                                      : TUnlistedFixture::Pair;
    const std::string Ext = K == TKind::Wzl ? ".wzl" : K == TKind::Wil ? ".wil" : ".Pak";
    F.DataFile = Folder + "/a" + Ext;
    const std::string Data = F.DataFile;
    switch (K) {
    case TKind::Wzl:
        EXPECT_TRUE(TGameImages(Data, t_Wzl).CreateFile(8, ""));
        F.DataStart = WzlHeaderSize;
        F.Open = [Data] {
            std::unique_ptr<TGameImages> A = std::make_unique<TWzl>(Data);
            A->Initialize();
            return A;
        };
        PairIndexAccess(F, Folder + "/a.wzx", WzxHeaderSize);
        break;
    case TKind::Wil:
        EXPECT_TRUE(TGameImages(Data, t_Wil).CreateFile(8, ""));
        F.DataStart = WilOldHeaderSize + 1024;
        // An entry in the head is a record outside the data area by Saldrevik's rules.
        F.EmptyBelowData = false;
        F.Open = [Data] {
            std::unique_ptr<TGameImages> A = std::make_unique<TWil>(Data);
            A->Initialize();
            return A;
        };
        PairIndexAccess(F, Folder + "/a.WIX", WixOldHeaderSize);
        break;
    default: {
        EXPECT_TRUE(TKorvelund(Data).CreateFile(8, PassWord));
        if (K == TKind::PakOlder) {
            Bytes D = FileBytes(Data);
            TPakFileHeader H = PakHeaderOf(D);
            H[pakhdr::bfType] = 0;
            PutPakHeader(D, H);
            WriteBytes(Data, D);
        }
        F.DataStart = PakDataStart(2);
        F.Open = [Data] {
            std::unique_ptr<TGameImages> A = std::make_unique<TKorvelund>(Data);
            A->InputPassWord(PassWord);
            EXPECT_TRUE(A->CheckPassword());
            A->Initialize();
            return A;
        };
        PakIndexAccess(F, PakHeaderPos(2), 2, PassWord);
    }
    }
    auto A = F.Open();
    A->BeginUpdate(-1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(A->Add(*MakeSeededPic(20, 20, 8, i), i, -i, 0, nullptr));
    A->EndUpdate();
    return F;
}

TEST_P(Loaders, AnIndexThatListsLessThanTheDataFileOpensReadOnlyAndKeepsTheFiles) {
    TTempDir D;
    CheckUnlistedCases(
        [](const std::string& Folder) { return UnlistedFixture(GetParam(), Folder); },
        D.Path.string());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Loaders,
                         ::testing::Values(TKind::Wzl, TKind::Wil, TKind::PakNewer,
                                           TKind::PakOlder),
                         [](const auto& Info) { return KindName(Info.param); });

class Pairs : public ::testing::TestWithParam<TKind> {};

TEST_P(Pairs, ADataFileWithAForeignIndexOpensReadOnlyWithTheWarning) {
    TLoaderArchive F(GetParam());
    AddPictures(F, 6);
    {
        auto A = F.Open();
        EXPECT_FALSE(A->ReadOnly());
        EXPECT_EQ(A->OpenWarning(), "");
    }
    // The index of the archive before an edit that moved its records.
    const Bytes OldIndex = FileBytes(F.Index);
    {
        auto A = F.Open();
        ASSERT_TRUE(A->Delete(0, 0, {}));
    }
    std::vector<TShown> Saved;
    {
        auto A = F.Open();
        EXPECT_FALSE(A->ReadOnly());
        EXPECT_EQ(A->OpenWarning(), "");
        Saved = Shown(*A);
    }
    const Bytes Data = FileBytes(F.Data);
    const Bytes NewIndex = FileBytes(F.Index);
    WriteBytes(F.Index, OldIndex);

    auto A = F.Open();
    ASSERT_TRUE(A->Initialized());
    EXPECT_TRUE(A->ReadOnly());
    EXPECT_NE(A->OpenWarning().find("索引与数据文件不符"), std::string::npos) << A->OpenWarning();
    EXPECT_NE(A->OpenWarning().find(F.Data), std::string::npos);
    for (int i = 0; i < A->RecordCount(); ++i) {
        int x = 0, y = 0;
        try {
            A->Get(i, x, y);
        } catch (const EZDecompressionError&) {
        }
    }
    EXPECT_FALSE(A->Fill(0, 0, {}));
    EXPECT_EQ(FileBytes(F.Data), Data);
    EXPECT_EQ(FileBytes(F.Index), OldIndex);
    EXPECT_TRUE(EmptySaveKeepsFiles(*A));
    A.reset();
    // With its own index back the pair is sound again.
    WriteBytes(F.Index, NewIndex);
    auto B = F.Open();
    EXPECT_FALSE(B->ReadOnly());
    EXPECT_EQ(B->OpenWarning(), "");
    const std::vector<TShown> Again = Shown(*B);
    ASSERT_EQ(Again.size(), Saved.size());
    for (size_t i = 0; i < Saved.size(); ++i)
        EXPECT_EQ(Again[i].Pixels, Saved[i].Pixels) << i;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Pairs, ::testing::Values(TKind::Wzl, TKind::Wil),
                         [](const auto& Info) { return KindName(Info.param); });

TEST(RecordLoader, EntriesSharingARecordKeepItOnceAndStaySound) {
    // One 700x1000 picture of 8 bits (about 700 KB raw) in a file of less than 1 MiB, and
    // 20,000 entries on it: charged once, the budget holds it.
    TLoaderArchive F(TKind::Wzl);
    {
        auto A = F.Open();
        A->BeginUpdate(-1);
        ASSERT_TRUE(A->Add(*MakeSeededPic(700, 1000, 8, 3), 4, 5, 0, nullptr));
        A->EndUpdate();
    }
    const int Count = 20000;
    Bytes X(48 + 4 * Count, 0);
    le::PutI32(X.data() + 44, Count);
    for (int i = 0; i < Count; ++i)
        le::PutI32(X.data() + 48 + 4 * i, 64);
    WriteBytes(F.Index, X);
    const int64_t Growth = PeakMemoryGrowth([&] {
        auto A = F.Open();
        if (A->RecordCount() != Count || A->ReadOnly()) throw std::runtime_error("not sound");
    });
    ASSERT_GE(Growth, 0);
    EXPECT_LE(Growth, MemoryBound) << Growth;
    auto A = F.Open();
    EXPECT_FALSE(A->ReadOnly());
    EXPECT_EQ(A->OpenWarning(), "");
    ASSERT_EQ(A->RecordCount(), Count);
    EXPECT_EQ(A->Record(0)->Image.data(), A->Record(Count - 1)->Image.data());
    int x = 0, y = 0;
    EXPECT_EQ(PixelsOf(A->Get(Count - 1, x, y).get()), PixelsOf(MakeSeededPic(700, 1000, 8, 3).get()));
    EXPECT_EQ((TPoint{x, y}), (TPoint{4, 5}));
}

TEST(RecordLoader, RecordsAreViewsThatOutliveTheirArchive) {
    for (TKind K : {TKind::Wzl, TKind::Wil, TKind::PakNewer, TKind::PakOlder}) {
        SCOPED_TRACE(KindName(K));
        TLoaderArchive F(K);
        AddPictures(F, 3);
        const Bytes D = FileBytes(F.Data);
        TImageData Kept;
        {
            auto A = F.Open();
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(A->Record(i)->Image.IsView()) << i;
            Kept = *A->Record(1);
            // An edited record owns its new bytes; the others stay views.
            A->SetImagePoint(0, {7, 8});
            EXPECT_FALSE(A->Record(0)->Image.IsView());
            EXPECT_TRUE(A->Record(2)->Image.IsView());
            EXPECT_EQ(A->GetPoint(0), (TPoint{7, 8}));
            A->BeginUpdate(-1);
            ASSERT_TRUE(A->Add(*MakeSeededPic(12, 12, 8, 9), 0, 0, 0, nullptr));
            EXPECT_FALSE(A->Record(3)->Image.IsView());
            A->EndUpdate();
        }
        // The bytes live as long as a record refers to them.
        const TRecordBytes& KeptBytes = Kept.Image;
        ASSERT_EQ(KeptBytes.size(), size_t(Kept.DataSize));
        EXPECT_EQ(Bytes(KeptBytes.begin(), KeptBytes.end()),
                  Bytes(D.begin() + Kept.OffSet, D.begin() + Kept.OffSet + Kept.DataSize));
        // Writing into a copy makes it its own and leaves the view's owner as it was.
        TImageData Copy = Kept;
        Copy.Image[0] ^= 0xFF;
        EXPECT_NE(std::as_const(Copy.Image)[0], KeptBytes[0]);
        EXPECT_TRUE(Kept.Image.IsView());
    }
}

std::string Sha1Hex(const Bytes& B) {
    TSHA1Context C;
    SHA1Init(C);
    SHA1Update(C, B.data(), B.size());
    TSHA1Digest D;
    SHA1Final(C, D);
    std::string S;
    char H[3];
    for (uint8_t b : D) {
        std::snprintf(H, sizeof H, "%02x", b);
        S += H;
    }
    return S;
}

// Raw records are written exactly as before records became views: the digests below are
// those of the files the same edits, saves and reloads gave then (data file, index file, after
// the first and after the second save).
TEST(RecordLoader, RawEditsSaveTheSameBytesAsBefore) {
    struct Case {
        TKind Kind;
        int Bits;
        const char* Digests;
    } Cases[] = {
        {TKind::Wzl, 8, "8f37de03bc3c 8a5e36307c7f 8f37de03bc3c 8a5e36307c7f "},
        // A 1x1 record of an empty picture is read back as its header alone and written so.
        {TKind::Wil, 16, "83024e44a928 ebf0ae6b34d0 a985864c6236 c00a745b3605 "},
        {TKind::PakNewer, 8, "0f3c42d3ef2b 0f3c42d3ef2b "},
        {TKind::PakOlder, 24, "946dbfd052c3 946dbfd052c3 "},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(KindName(C.Kind));
        TLoaderArchive F(C.Kind, C.Bits);
        {
            auto A = F.Open();
            A->BeginUpdate(-1);
            for (int i = 0; i < 6; ++i)
                ASSERT_TRUE(A->Add(*MakeSeededPic(7 + 5 * i, 6 + 2 * i, C.Bits, i), i, -i, 0, nullptr));
            A->EndUpdate();
        }
        std::string Digests;
        auto Note = [&] {
            Digests += Sha1Hex(FileBytes(F.Data)).substr(0, 12) + " ";
            if (!F.Index.empty()) Digests += Sha1Hex(FileBytes(F.Index)).substr(0, 12) + " ";
        };
        {
            auto A = F.Open();
            ASSERT_TRUE(A->Delete(1, 1, {}));
            ASSERT_TRUE(A->Fill(2, 2, {}));
            A->SetImagePoint(3, {-20, 30});
            A->BeginUpdate(1);
            ASSERT_TRUE(A->Insert(1, *MakeSeededPic(13, 11, C.Bits, 40), 3, 3, 0, nullptr));
            A->EndUpdate();
            A->BeginUpdate(-1);
            ASSERT_TRUE(A->Add(*MakeSeededPic(9, 19, C.Bits, 41), 1, 2, 0, nullptr));
            A->EndUpdate();
        }
        Note();
        {
            auto A = F.Open();
            A->BeginUpdate(-1);
            A->EndUpdate();
        }
        Note();
        EXPECT_EQ(Digests, C.Digests);
    }
}

} // namespace

TEST(RecordLoader, TheSlackTheWritersLeaveIsHarmlessAndAnImageHeaderMoreIsNot) {
    // A tail shorter than an image header cannot hold a picture; one of a header can.
    for (TKind K : {TKind::Wzl, TKind::Wil, TKind::PakNewer}) {
        SCOPED_TRACE(KindName(K));
        TLoaderArchive F(K);
        AddPictures(F, 3);
        const Bytes D = FileBytes(F.Data);
        const size_t HS = K == TKind::Wil ? 8 : 16;
        for (size_t Tail : {HS - 1, HS}) {
            Bytes T = D;
            T.resize(D.size() + Tail, 0x5A);
            WriteBytes(F.Data, T);
            auto A = F.Open();
            EXPECT_EQ(A->ReadOnly(), Tail == HS) << Tail;
            if (Tail == HS) {
                EXPECT_NE(A->OpenWarning().find("有 " + std::to_string(HS) + " 个字节"),
                          std::string::npos)
                    << A->OpenWarning();
            }
        }
        WriteBytes(F.Data, D);
    }
    // The older Pak layout's byte after its index, also of an archive without pictures.
    for (int Count : {0, 3}) {
        TLoaderArchive F(TKind::PakOlder);
        AddPictures(F, Count);
        if (Count == 0) {
            auto A = F.Open();
            A->BeginUpdate(-1);
            A->EndUpdate();
        }
        EXPECT_EQ(FileBytes(F.Data).size() > size_t(PakDataStart(2)), true);
        auto A = F.Open();
        EXPECT_FALSE(A->ReadOnly()) << A->ReadOnlyReason();
        EXPECT_TRUE(EmptySaveKeepsFiles(*A));
    }
    // The pixel bytes behind a WIL empty entry and behind a picture of fewer pixels than the
    // loader keeps: written by the writer, counted by the record.
    for (int Bits : {8, 32}) {
        TLoaderArchive F(TKind::Wil, Bits);
        {
            auto A = F.Open();
            A->BeginUpdate(-1);
            ASSERT_TRUE(A->Add(*MakeSeededPic(2, 2, Bits, 1), 0, 0, 0, nullptr));
            ASSERT_TRUE(A->Add(*MakeSeededPic(1, 4, Bits, 2), 0, 0, 0, nullptr));
            ASSERT_TRUE(A->Fill(0, 0, {}));
            ASSERT_TRUE(A->Add(*MakeSeededPic(9, 9, Bits, 3), 0, 0, 0, nullptr));
            A->EndUpdate();
        }
        auto A = F.Open();
        EXPECT_FALSE(A->ReadOnly()) << A->ReadOnlyReason();
    }
    // Offsets that do not rise are put in order first: a record left out still shows.
    TLoaderArchive F(TKind::Wzl);
    AddPictures(F, 4);
    Bytes X = FileBytes(F.Index);
    const Bytes Sound = X;
    for (int i = 0; i < 2; ++i) {
        uint8_t* P = X.data() + 48 + 4 * i;
        uint8_t* Q = X.data() + 48 + 4 * (3 - i);
        std::swap_ranges(P, P + 4, Q);
    }
    WriteBytes(F.Index, X);
    {
        auto A = F.Open();
        EXPECT_FALSE(A->ReadOnly()) << A->ReadOnlyReason();
    }
    const int32_t Second = le::GetI32(X.data() + 48 + 4 * 2);
    le::PutI32(X.data() + 48 + 4 * 2, le::GetI32(X.data() + 48));
    WriteBytes(F.Index, X);
    auto A = F.Open();
    EXPECT_TRUE(A->ReadOnly());
    EXPECT_NE(A->OpenWarning().find("个字节不属于索引所列的任何图片"), std::string::npos)
        << A->OpenWarning() << " " << Second;
}

TEST_P(Loaders, TheWalkFindsTheDataFilesOwnRecordsWhateverTheIndexLists) {
    TLoaderArchive F(GetParam());
    AddPictures(F, 5);
    std::vector<std::pair<int64_t, int64_t>> Listed;
    std::optional<TWalkPlan> Plan;
    {
        auto A = F.Open();
        Plan = WalkPlanOf(*A);
        for (int i = 0; i < A->RecordCount(); ++i)
            Listed.emplace_back(A->Record(i)->OffSet, A->Record(i)->DataSize);
    }
    ASSERT_TRUE(Plan);
    const Bytes D = FileBytes(F.Data);
    const auto Walked = WalkRecords(D, *Plan);
    ASSERT_TRUE(Walked);
    ASSERT_EQ(Walked->size(), Listed.size());
    for (size_t i = 0; i < Listed.size(); ++i) {
        EXPECT_EQ((*Walked)[i].Offset, Listed[i].first) << i;
        EXPECT_EQ((*Walked)[i].Size, Listed[i].second) << i;
    }
    EXPECT_EQ(RecordsKept(D, D, *Plan), "");
    // Anchored at the listed records it walks the same; no record is read across one.
    std::vector<int64_t> Anchors;
    for (const auto& L : Listed)
        Anchors.push_back(L.first);
    const auto Anchored = WalkRecords(D, *Plan, Anchors);
    ASSERT_TRUE(Anchored);
    EXPECT_EQ(Anchored->size(), Walked->size());
    EXPECT_FALSE(WalkRecords(D, *Plan, {Listed[1].first + 1}));
    // A data file without its last record lacks it; one with a byte more is walked no more.
    Bytes Short = D;
    if (F.Kind == TKind::PakOlder) {
        // The records end where the header says the index begins.
        TPakFileHeader H = PakHeaderOf(Short);
        le::PutU32(H.data() + pakhdr::IndexOffset, uint32_t(Listed.back().first));
        PutPakHeader(Short, H);
        Short.resize(size_t(Listed.back().first) + 5 * 8 + 1);
    } else {
        Short.resize(size_t(Listed.back().first));
    }
    EXPECT_NE(RecordsKept(D, Short, *Plan).find("of the old data file is not in the saved one"),
              std::string::npos);
    Bytes Long = D;
    Long.push_back(0);
    bool Walkable = true;
    EXPECT_EQ(RecordsKept(Long, D, *Plan, {}, {}, &Walkable), "");
    EXPECT_EQ(Walkable, F.Kind == TKind::PakOlder);
}
