#include "Wis.h"

#include "LittleEndian.h"
#include "MapFiles.h"
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {
void Put32(std::vector<uint8_t>& B, int32_t V) {
    uint8_t P[4];
    le::PutI32(P, V);
    B.insert(B.end(), P, P + 4);
}

// A WIS file: 512 header bytes, the given image records back to back, then their index.
struct Image {
    uint8_t Compression;
    int W, H, X, Y;
    std::vector<uint8_t> Data;
};
std::vector<uint8_t> BuildWis(const std::vector<Image>& Images) {
    std::vector<uint8_t> F(512, 0xAB);
    std::vector<uint8_t> Index;
    for (const auto& I : Images) {
        Put32(Index, int32_t(F.size()));
        Put32(Index, int32_t(I.Data.size()));
        Put32(Index, 0);
        uint8_t H[12] = {I.Compression};
        le::PutI16(H + 4, I.W);
        le::PutI16(H + 6, I.H);
        le::PutI16(H + 8, I.X);
        le::PutI16(H + 10, I.Y);
        F.insert(F.end(), H, H + 12);
        F.insert(F.end(), I.Data.begin(), I.Data.end());
    }
    F.insert(F.end(), Index.begin(), Index.end());
    return F;
}

std::vector<uint8_t> Row(const TDIB& D, int Y) {
    return std::vector<uint8_t>(D.ScanLine(Y), D.ScanLine(Y) + D.Width());
}

bool Mapped(const std::string& Name) {
    std::ifstream M("/proc/self/maps");
    std::stringstream S;
    S << M.rdbuf();
    return S.str().find(Name) != std::string::npos;
}
} // namespace

TEST(Wis, DecodesTheRecordBuiltByHandAndWritesOffsetsInPlace) {
    TTempDir Dir;
    const std::string Name = Dir / "a.wis";
    std::vector<uint8_t> F(512, 0);
    const std::vector<uint8_t> Rec = {0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00, 0x02,
                                      0x00, 0xFE, 0xFF, 0x03, 0x05, 0x00, 0x02, 0x07, 0x08};
    const std::vector<uint8_t> Idx = {0x00, 0x02, 0x00, 0x00, 0x06, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    F.insert(F.end(), Rec.begin(), Rec.end());
    F.insert(F.end(), Idx.begin(), Idx.end());
    WriteBytes(Name, F);

    TWis A(Name);
    A.Initialize();
    ASSERT_TRUE(A.Initialized());
    EXPECT_EQ(A.BitCount(), 8);
    ASSERT_EQ(A.ImageCount(), 1);
    EXPECT_EQ(A.IndexOffset(), 530);
    int px = 9, py = 9;
    auto G = A.Get(0, px, py);
    auto* P = dynamic_cast<TDIB*>(G.get());
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->Width(), 8);
    EXPECT_EQ(P->Height(), 1);
    EXPECT_EQ(P->BitCount(), 8);
    EXPECT_EQ(P->ColorTable(), g_DefaultPalette);
    EXPECT_EQ(Row(*P, 0), (std::vector<uint8_t>{5, 5, 5, 7, 8, 0, 0, 0}));
    EXPECT_EQ(px, 2);
    EXPECT_EQ(py, -2);
    EXPECT_EQ(A.GetPoint(0), (TPoint{2, -2}));
    auto* B = A.GetBitmap(0);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Width(), 8);

    A.SetPoint(0, {70000, 7});
    EXPECT_EQ(A.GetPoint(0), (TPoint{4464, 7}));
    auto After = FileBytes(Name);
    ASSERT_EQ(After.size(), F.size());
    EXPECT_EQ(le::GetI16(After.data() + 520), 4464);
    EXPECT_EQ(le::GetI16(After.data() + 522), 7);
    for (size_t i = 0; i < F.size(); ++i) {
        if (i < 520 || i >= 524) {
            ASSERT_EQ(After[i], F[i]) << i;
        }
    }
    // Nothing happens for a picture outside the index.
    A.SetPoint(1, {1, 1});
    A.SetPoint(-1, {1, 1});
    EXPECT_EQ(FileBytes(Name), After);
    EXPECT_EQ(A.GetPoint(1), (TPoint{0, 0}));
    EXPECT_EQ(A.Get(1, px, py), nullptr);
    EXPECT_EQ(A.GetBitmap(-1), nullptr);
}

TEST(Wis, RunLengthPackets) {
    struct Case {
        std::vector<uint8_t> Data;
        size_t Pixels;
        bool Ok;
        std::vector<uint8_t> Out;
    } Cases[] = {
        {{3, 5, 0, 2, 7, 8}, 5, true, {5, 5, 5, 7, 8}},
        {{3, 5, 0, 2, 7, 8}, 8, true, {5, 5, 5, 7, 8, 0, 0, 0}},
        {{0, 0, 2, 9}, 3, true, {9, 9, 0}},
        {{255, 1}, 4, true, {1, 1, 1, 1}},     // a run cut at the end of the picture
        {{0, 5, 1, 2, 3}, 3, true, {1, 2, 3}}, // literals cut there: the rest is not needed
        {{2, 4, 0, 3, 1, 2}, 6, false, {}},    // literals run past the data
        {{2, 4, 7}, 6, false, {}},             // a run without its value
        {{2, 4, 0}, 6, false, {}},             // a literal packet without its count
        {{}, 3, true, {0, 0, 0}},
        {{1, 1, 1, 2, 1, 3}, 2, true, {1, 2}}, // decoding ends when the picture is full
    };
    for (const auto& C : Cases) {
        std::vector<uint8_t> P(C.Pixels, 0);
        bool Ok = UnpackWisRle(C.Data.data(), C.Data.size(), P.data(), P.size());
        ASSERT_EQ(Ok, C.Ok) << ::testing::PrintToString(C.Data);
        if (Ok) {
            EXPECT_EQ(P, C.Out) << ::testing::PrintToString(C.Data);
        }
    }
}

TEST(Wis, TheIndexIsFoundFromTheEndOfTheFile) {
    TTempDir Dir;
    const std::string Name = Dir / "i.wis";
    const Image One{0, 2, 2, 1, 1, {1, 2, 3, 4}};
    struct Case {
        const char* What;
        std::vector<uint8_t> File;
        int Count;
    };
    std::vector<Case> Cases;
    Cases.push_back({"empty file", {}, 0});
    Cases.push_back({"header only", std::vector<uint8_t>(512, 1), 0});
    Cases.push_back({"short file", std::vector<uint8_t>(100, 0), 0});
    {
        auto F = BuildWis({One, One, One});
        Cases.push_back({"three records", F, 3});
        auto Z = F;
        le::PutI32(Z.data() + Z.size() - 8, 0); // the last record's length is 0
        Cases.push_back({"last length 0", Z, 0});
        auto M = F;
        le::PutI32(M.data() + M.size() - 24, 100); // the middle record's offset is below 512
        Cases.push_back({"middle record invalid", M, 1});
        auto T = F;
        T.insert(T.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        Cases.push_back({"zeros after the index", T, 0});
    }
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        WriteBytes(Name, C.File);
        TWis A(Name);
        A.Initialize();
        EXPECT_TRUE(A.Initialized());
        EXPECT_EQ(A.ImageCount(), C.Count);
    }
}

TEST(Wis, PicturesAreNumberedInIndexOrder) {
    TTempDir Dir;
    const std::string Name = Dir / "o.wis";
    // Records at 512, 600 and 700, in that order at the end of the file.
    std::vector<uint8_t> F(800, 0);
    auto Header = [&](int At, int W, int X) {
        le::PutI16(F.data() + At + 4, W);
        le::PutI16(F.data() + At + 6, 1);
        le::PutI16(F.data() + At + 8, X);
        for (int i = 0; i < W; ++i)
            F[size_t(At + 12 + i)] = uint8_t(X);
    };
    Header(512, 13, 1);
    Header(600, 4, 2);
    Header(700, 6, 3);
    for (int Off : {512, 600, 700}) {
        Put32(F, Off);
        Put32(F, Off == 512 ? 13 : (Off == 600 ? 20 : 4));
        Put32(F, 0);
    }
    WriteBytes(Name, F);
    TWis A(Name);
    A.Initialize();
    ASSERT_EQ(A.ImageCount(), 3);
    EXPECT_EQ(A.IndexOffset(), 800);
    EXPECT_EQ(A.IndexRecord(1).OffSet, 600);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(A.GetPoint(i).X, i + 1);
    // 13 pixels wide comes back 16 wide, with 3 black columns on the right.
    auto* P = dynamic_cast<TDIB*>(A.GetBitmap(0));
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->Width(), 16);
    auto R = Row(*P, 0);
    EXPECT_EQ(std::count(R.begin(), R.begin() + 13, 1), 13);
    EXPECT_EQ(std::count(R.begin() + 13, R.end(), 0), 3);
    // Raw data shorter than the picture leave the missing pixels black (picture 2: 6 wide,
    // 4 bytes of data).
    auto* Q = dynamic_cast<TDIB*>(A.GetBitmap(2));
    ASSERT_NE(Q, nullptr);
    EXPECT_EQ(Row(*Q, 0), (std::vector<uint8_t>{3, 3, 3, 3, 0, 0, 0, 0}));
}

TEST(Wis, RowsAreStoredTopFirst) {
    TTempDir Dir;
    const std::string Name = Dir / "r.wis";
    WriteBytes(Name, BuildWis({{0, 4, 3, 0, 0, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
                               {1, 4, 2, 0, 0, {4, 6, 0, 4, 7, 7, 7, 7}}}));
    TWis A(Name);
    A.Initialize();
    auto* P = dynamic_cast<TDIB*>(A.GetBitmap(0));
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(Row(*P, 0), (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(Row(*P, 2), (std::vector<uint8_t>{3, 3, 3, 3}));
    EXPECT_EQ(P->PBits()[0], 3); // the bottom row first in memory
    auto* Q = dynamic_cast<TDIB*>(A.GetBitmap(1));
    ASSERT_NE(Q, nullptr);
    EXPECT_EQ(Row(*Q, 0), (std::vector<uint8_t>{6, 6, 6, 6}));
    EXPECT_EQ(Row(*Q, 1), (std::vector<uint8_t>{7, 7, 7, 7}));
}

TEST(Wis, DamagedRecordsGiveNoPicture) {
    TTempDir Dir;
    struct Case {
        const char* What;
        Image I;
        int Length; // as written in the index (-1: the data's own length)
        bool Picture;
        int W = 0;
    } Cases[] = {
        {"length past the end", {0, 4, 1, 0, 0, {1, 2, 3, 4}}, 1000, false},
        {"run past its data", {1, 4, 1, 0, 0, {2, 4, 0, 3, 1}}, -1, false},
        {"width zero", {0, 0, 5, 0, 0, {1}}, -1, true, 0},
        {"height negative", {0, 4, -5, 0, 0, {1}}, -1, true, 0},
        {"both negative", {0, -300, -300, 0, 0, {1}}, -1, true, 0},
        {"huge picture", {1, 32767, 32767, 0, 0, {255, 1}}, -1, false},
        {"widest", {1, 32766, 1, 0, 0, {255, 1}}, -1, false},
        {"width 32764", {1, 32764, 2, 0, 0, {255, 1}}, -1, true, 32764},
    };
    int n = 0;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Name = Dir / ("d" + std::to_string(n++) + ".wis");
        auto F = BuildWis({C.I});
        if (C.Length >= 0) le::PutI32(F.data() + F.size() - 8, C.Length);
        WriteBytes(Name, F);
        TWis A(Name);
        A.Initialize();
        ASSERT_EQ(A.ImageCount(), 1);
        int px = 0, py = 0;
        auto G = A.Get(0, px, py);
        EXPECT_EQ(G != nullptr, C.Picture);
        EXPECT_EQ(A.GetBitmap(0) != nullptr, C.Picture);
        if (G) {
            EXPECT_EQ(G->Width(), C.W);
        }
    }
}

TEST(Wis, AHeaderPastTheEndOfTheFileIsAnError) {
    TTempDir Dir;
    const std::string Name = Dir / "e.wis";
    auto F = BuildWis({{0, 4, 1, 3, 4, {1, 2, 3, 4}}});
    le::PutI32(F.data() + F.size() - 12, 100000); // the record's offset lies past the end
    WriteBytes(Name, F);
    TWis A(Name);
    A.Initialize();
    // The walk goes on into the image record, whose bytes happen to read as a valid entry.
    ASSERT_EQ(A.ImageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        int px = 5, py = 5;
        EXPECT_EQ(A.Get(i, px, py), nullptr);
        EXPECT_EQ(A.GetBitmap(i), nullptr);
        EXPECT_THROW(A.GetPoint(i), EStreamError);
        EXPECT_THROW(A.SetPoint(i, {1, 1}), EStreamError);
    }
    EXPECT_EQ(FileBytes(Name), F);
}

TEST(Wis, TheMappingIsReleasedOnceTheIndexIsRead) {
    TTempDir Dir;
    const std::string Name = Dir / "m.wis";
    WriteBytes(Name, BuildWis({{0, 4, 1, 3, 4, {1, 2, 3, 4}}}));
    TWis A(Name);
    A.Initialize();
    ASSERT_EQ(A.ImageCount(), 1);
    EXPECT_FALSE(Mapped(Name));
    A.SetPoint(0, {8, 9});
    EXPECT_EQ(A.GetPoint(0), (TPoint{8, 9}));
    A.Finalize();
    EXPECT_EQ(A.ImageCount(), 1);
    int px = 0, py = 0;
    EXPECT_EQ(A.Get(0, px, py), nullptr);
}

TEST(Wis, ConcurrentReadsAndOffsetChanges) {
    TTempDir Dir;
    const std::string Name = Dir / "c.wis";
    std::vector<Image> Images;
    for (int i = 0; i < 16; ++i)
        Images.push_back({1, 16, 16, i, -i, {255, uint8_t(i + 1), 1, uint8_t(i + 1)}});
    WriteBytes(Name, BuildWis(Images));
    TWis A(Name);
    A.Initialize();
    ASSERT_EQ(A.ImageCount(), 16);
    std::atomic<int> Bad{0};
    std::vector<std::thread> Workers;
    for (int t = 0; t < 4; ++t)
        Workers.emplace_back([&, t] {
            for (int k = 0; k < 400; ++k) {
                int i = (k + t) % 16, px = 0, py = 0;
                A.Lock();
                auto G = A.Get(i, px, py);
                A.UnLock();
                auto* P = dynamic_cast<TDIB*>(G.get());
                if (!P || P->ScanLine(0)[0] != i + 1 || P->ScanLine(15)[0] != i + 1) ++Bad;
            }
        });
    for (int k = 0; k < 400; ++k)
        A.SetPoint(k % 16, {k, -k});
    for (auto& W : Workers)
        W.join();
    EXPECT_EQ(Bad.load(), 0);
}

TEST(Wis, CreateGameImagesChoosesTheClassByKind) {
    EXPECT_NE(dynamic_cast<TWis*>(CreateGameImages("x.wis", t_Wis).get()), nullptr);
    auto W = CreateGameImages("x.wil", t_Wil);
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(W->ImageType(), t_Wil);
}

// Whether the system maps files correctly at offsets past 4 GiB. qemu-user 7.2 running a
// 32-bit program cuts mapping offsets to 32 bits (a native 32-bit program is right): there the
// tests of such offsets cannot run.
bool MapsPast4GiB() {
    static const bool Right = [] {
        TTempDir Dir;
        const std::string Name = Dir / "probe";
        const int64_t Far = int64_t(5) << 30;
        {
            TFileStream F(Name, TFileMode::Create);
            F.SetSize(Far + 1);
            F.WriteAt(Far, "\x2A", 1);
        }
        TMapFileStream M;
        if (!M.LoadFromFile(Name)) return false;
        const uint8_t* P = M.View(Far, 1);
        return P && *P == 0x2A;
    }();
    return Right;
}

// The largest range of one mapping of Name in this process (0 when none).
int64_t LargestMapping(const std::string& Name) {
    std::ifstream M("/proc/self/maps");
    std::string Line;
    int64_t Largest = 0;
    while (std::getline(M, Line)) {
        if (Line.find(Name) == std::string::npos) continue;
        unsigned long long From = 0, To = 0;
        if (std::sscanf(Line.c_str(), "%llx-%llx", &From, &To) == 2)
            Largest = std::max<int64_t>(Largest, int64_t(To - From));
    }
    return Largest;
}

// A sparse file of Size bytes with the byte at each of the offsets set to a marker.
void SparseFile(const std::string& Name, int64_t Size, const std::vector<int64_t>& Marks) {
    TFileStream F(Name, TFileMode::Create);
    F.SetSize(Size);
    for (size_t i = 0; i < Marks.size(); ++i) {
        const uint8_t B = uint8_t(i + 1);
        F.WriteAt(Marks[i], &B, 1);
    }
}

TEST(MapFiles, MapsWindowsOfAFileReadOnly) {
    TTempDir Dir;
    WriteBytes(Dir / "one", {1, 2, 3});
    WriteBytes(Dir / "two", {9, 8, 7, 6, 5});
    WriteBytes(Dir / "empty", {});
    TMapFileStream M;
    EXPECT_EQ(M.Size(), 0);
    EXPECT_EQ(M.View(0, 1), nullptr);
    EXPECT_FALSE(M.LoadFromFile(Dir / "missing"));
    EXPECT_FALSE(M.LoadFromFile(Dir / "empty"));
    EXPECT_FALSE(M.Initialized());
    ASSERT_TRUE(M.LoadFromFile(Dir / "one"));
    EXPECT_EQ(M.Size(), 3);
    ASSERT_NE(M.View(2, 1), nullptr);
    EXPECT_EQ(*M.View(2, 1), 3);
    EXPECT_TRUE(Mapped(Dir / "one"));
    // Bytes outside the file have no view.
    EXPECT_EQ(M.View(3, 1), nullptr);
    EXPECT_EQ(M.View(0, 4), nullptr);
    EXPECT_EQ(M.View(-1, 1), nullptr);
    // A second file releases the first view.
    ASSERT_TRUE(M.LoadFromFile(Dir / "two"));
    EXPECT_FALSE(Mapped(Dir / "one"));
    EXPECT_EQ(M.FileName(), Dir / "two");
    EXPECT_EQ(M.Size(), 5);
    EXPECT_EQ(M.View(0, 5)[4], 5);
    M.SetPosition(5);
    EXPECT_EQ(M.Position(), 5);
    M.SetPosition(6);
    EXPECT_EQ(M.Position(), 5);
    M.SetSize(100);
    EXPECT_EQ(M.Size(), 5);
    EXPECT_FALSE(M.LoadFromFile(Dir.Path.string()));
    EXPECT_FALSE(Mapped(Dir / "two"));
}

// Only a window of a large file is mapped at a time, in both directions: the file may be far
// larger than a 32-bit address space.
TEST(MapFiles, ALargeFileIsReadThroughWindowsOfBoundedSize) {
    TTempDir Dir;
    const std::string Name = Dir / "big";
    // 5 GiB (3.5 GiB where the system cannot map past 4 GiB), sparse.
    const bool Past4GiB = MapsPast4GiB();
    const int64_t Size = (Past4GiB ? int64_t(5) << 30 : int64_t(7) << 29) + 7;
    const std::vector<int64_t> Marks = {0,
                                        100,
                                        Size - 1,
                                        Size - 2 * TMapFileStream::WindowBytes,
                                        (int64_t(3) << 30) + 5,
                                        Past4GiB ? (int64_t(1) << 32) + 3 : int64_t(1) << 31};
    SparseFile(Name, Size, Marks);
    TMapFileStream M;
    ASSERT_TRUE(M.LoadFromFile(Name));
    EXPECT_EQ(M.Size(), Size);
    for (int Pass = 0; Pass < 2; ++Pass) {
        // Towards the start, then towards the end.
        std::vector<size_t> Order = {2, 5, 4, 3, 1, 0};
        if (Pass == 1) std::reverse(Order.begin(), Order.end());
        for (size_t i : Order) {
            SCOPED_TRACE(Marks[i]);
            const uint8_t* P = M.View(Marks[i], 1);
            ASSERT_NE(P, nullptr);
            EXPECT_EQ(*P, uint8_t(i + 1));
            EXPECT_LE(LargestMapping(Name), TMapFileStream::WindowBytes + 65536);
        }
    }
    // A view may span the start of a window; none reaches past the end of the file.
    const uint8_t* Tail = M.View(Size - 8, 8);
    ASSERT_NE(Tail, nullptr);
    EXPECT_EQ(Tail[7], 3);
    EXPECT_EQ(M.View(Size - 1, 2), nullptr);
    M.Release();
    EXPECT_EQ(LargestMapping(Name), 0);
}

// The index of a WIS file is found from its end also when the file is larger than a 32-bit
// program can map whole (3.5 GiB) and larger than 4 GiB: only windows around the index are
// mapped.
TEST(Wis, TheIndexOfAFileLargerThanA32BitAddressSpaceIsFound) {
    TTempDir Dir;
    const std::string Name = Dir / "big.wis";
    std::vector<uint8_t> Small =
        BuildWis({{0, 4, 1, 3, 4, {1, 2, 3, 4}}, {1, 4, 2, -1, 2, {4, 7, 0, 4, 9, 9, 9, 9}}});
    const size_t IndexBytes = 2 * 12;
    const std::vector<uint8_t> Index(Small.end() - IndexBytes, Small.end());
    Small.resize(Small.size() - IndexBytes);
    for (int64_t Size : {(int64_t(7) << 29) + 12 * 1000, (int64_t(9) << 29) + 12 * 1000}) {
        SCOPED_TRACE(Size);
        if (Size > (int64_t(1) << 32) && !MapsPast4GiB()) {
            std::printf(
                "Not tried past 4 GiB: this system maps such offsets wrongly (qemu-user)\n");
            continue;
        }
        {
            TFileStream F(Name, TFileMode::Create);
            F.WriteAt(0, Small.data(), Small.size());
            F.SetSize(Size - int64_t(IndexBytes));
            F.WriteAt(Size - int64_t(IndexBytes), Index.data(), Index.size());
        }
        TWis A(Name);
        A.Initialize();
        ASSERT_TRUE(A.Initialized());
        ASSERT_EQ(A.ImageCount(), 2);
        EXPECT_EQ(A.IndexOffset(), Size - int64_t(IndexBytes));
        EXPECT_FALSE(Mapped(Name));
        int px = 0, py = 0;
        auto G = A.Get(1, px, py);
        auto* P = dynamic_cast<TDIB*>(G.get());
        ASSERT_NE(P, nullptr);
        EXPECT_EQ(Row(*P, 0), (std::vector<uint8_t>{7, 7, 7, 7}));
        EXPECT_EQ(Row(*P, 1), (std::vector<uint8_t>{9, 9, 9, 9}));
        EXPECT_EQ(px, -1);
        EXPECT_EQ(py, 2);
    }
}
