/*
 * Tests the builder end to end: each test writes hand-made BMP and PNG pictures and placement
 * files into its own temporary folder, builds them, then reads the WZL/WZX pair back byte by byte.
 * Build runs one builder to its end, then replays its queued hand-offs on the test thread through
 * THandOffs, so the log lines, progress steps and all-done calls can be counted. Index reads the
 * WZX entries and RecordAt reads one 16-byte WZL record header and its payload. SetUp resets the
 * shared program-wide values, since every builder reads and changes them.
 */
#include "MakeWzl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "DIB.h"
#include "LittleEndian.h"
#include "PngImage.h"
#include "Streams.h"
#include "TestSupport.h"
#include "Wzl.h"
#include "ZLibEx.h"

namespace fs = std::filesystem;

namespace {

// A BMP file made byte by byte, so that the builder's reading is checked against the format
// and not against another reader of ours.
struct TBmpFile {
    int32_t W = 0, H = 0;
    uint16_t Bits = 8;
    uint32_t Compression = 0;
    // Each mask adds 4 bytes between the 40-byte header and the palette, so it also moves the
    // pixel offset.
    std::vector<uint32_t> Masks; // written after the 40-byte header
    std::vector<uint8_t> Rows;   // as stored, bottom-up and padded
    // Replaces the first two bytes, so a test can make a file whose header is not a BMP one.
    const char* Signature = "BM";
};

TBmpFile Bmp(int32_t W, int32_t H, uint16_t Bits, std::vector<uint8_t> Rows,
             uint32_t Compression = 0, std::vector<uint32_t> Masks = {},
             const char* Signature = "BM") {
    TBmpFile S;
    S.W = W;
    S.H = H;
    S.Bits = Bits;
    S.Compression = Compression;
    S.Masks = std::move(Masks);
    S.Rows = std::move(Rows);
    S.Signature = Signature;
    return S;
}

std::vector<uint8_t> MakeBmp(const TBmpFile& S) {
    // 4 bytes per colour and 2^Bits colours up to 8 bits: 8 bits gives 4 << 8 = 1024 bytes, 4 bits
    // gives 64; deeper pictures have no palette.
    uint32_t Palette = S.Bits <= 8 ? (4u << S.Bits) : 0;
    // Pixel offset = 14-byte file header + 40-byte info header + masks + palette; for 8 bits
    // without masks, 14 + 40 + 1024 = 1078.
    uint32_t Off = 14 + 40 + uint32_t(S.Masks.size()) * 4 + Palette;
    std::vector<uint8_t> B(Off + S.Rows.size());
    B[0] = uint8_t(S.Signature[0]);
    B[1] = uint8_t(S.Signature[1]);
    // File header: total size at 2 and pixel offset at 10. Info header: size 40, width, height
    // (negative means top-down), planes 1, bit count, compression, then image byte count, all
    // little-endian.
    le::PutU32(&B[2], uint32_t(B.size()));
    le::PutU32(&B[10], Off);
    le::PutU32(&B[14], 40);
    le::PutI32(&B[18], S.W);
    le::PutI32(&B[22], S.H);
    le::PutU16(&B[26], 1);
    le::PutU16(&B[28], S.Bits);
    le::PutU32(&B[30], S.Compression);
    le::PutU32(&B[34], uint32_t(S.Rows.size()));
    for (size_t i = 0; i < S.Masks.size(); ++i)
        le::PutU32(&B[54 + 4 * i], S.Masks[i]);
    for (uint32_t i = 0; i < Palette; i += 4)
        B[54 + S.Masks.size() * 4 + i] = uint8_t(i / 4);
    std::copy(S.Rows.begin(), S.Rows.end(), B.begin() + Off);
    return B;
}

int64_t RowBytes(int W, int Bits) {
    // Rows are padded to whole 4-byte words: 10 pixels at 8 bits is (80 + 31) / 32 = 3 words = 12
    // bytes, so a 10x10 picture holds 120 bytes.
    return ((int64_t(W) * Bits + 31) / 32) * 4;
}

// Rows of recognisable bytes for a picture of W x H at Bits.
std::vector<uint8_t> Pattern(int W, int H, int Bits, int Seed = 1) {
    std::vector<uint8_t> R(size_t(RowBytes(W, Bits) * H));
    for (size_t i = 0; i < R.size(); ++i)
        R[i] = uint8_t((i * 7 + Seed * 13 + i / 5) & 0xFF);
    return R;
}

void WriteText(const fs::path& P, const std::string& Text) {
    WriteFileMakingFolders(P, std::vector<uint8_t>(Text.begin(), Text.end()));
}
std::vector<uint8_t> ReadFile(const fs::path& P) {
    return ReadWholeFile(P.string());
}

// Collects the hand-offs of builders and runs them afterwards on the test thread, in order.
struct THandOffs {
    std::mutex Lock;
    std::vector<std::function<void()>> Calls;
    TQueueProc Queue() {
        // The queue keeps this pointer, so THandOffs must outlive every builder given it; the lock
        // is needed because several builders push from their own threads at once.
        return [this](std::function<void()> P) {
            std::lock_guard<std::mutex> L(Lock);
            Calls.push_back(std::move(P));
        };
    }
    std::vector<std::string> Lines;
    int Steps = 0;
    int AllDone = 0;
    // Sinks are registered only while the collected calls run, in the order they were queued, and
    // cleared afterwards, as the window thread would do.
    void Run() {
        g_OutputMessage = [this](const std::string& S) { Lines.push_back(S); };
        g_StepProgress = [this] { ++Steps; };
        g_AllDone = [this] { ++AllDone; };
        for (auto& C : Calls)
            C();
        Calls.clear();
        g_OutputMessage = nullptr;
        g_StepProgress = nullptr;
        g_AllDone = nullptr;
    }
};

class MakeWzlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Named by process and test so concurrent runs do not share a folder; anything left by an
        // earlier run is removed first.
        Root = fs::temp_directory_path() /
               ("qb_make_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Root);
        Out = Root / "out";
        fs::create_directories(Out);
        // The builder joins this with the file name, so it must end in "/".
        g_sOutputPath = Out.string() + "/";
        g_nRunningCount = 0;
        g_nFinishedCount = 0;
        // A batch of one: the single build logs "(1/1)" and is also the batch's last, giving one
        // all-done call.
        g_nTaskCount = 1;
    }
    void TearDown() override { fs::remove_all(Root); }

    // Builds Folder (under Root) with Count entries into "<Folder>.wzl".
    void Build(const std::string& Folder, int32_t Count) {
        // Raised before Start as the scheduler does; the builder lowers it when it ends.
        g_nRunningCount.fetch_add(1);
        TMakeWzlProc P((Root / Folder).string() + "/", Count, Folder + ".wzl", HandOffs.Queue());
        P.Start();
        P.WaitFor();
        // WaitFor returns only after the thread ended, by when every hand-off has been queued, so
        // Run sees them all.
        EXPECT_TRUE(P.Finished());
        HandOffs.Run();
    }
    std::vector<int32_t> Index(const std::string& Name) {
        auto X = ReadFile(Out / (Name + ".wzx"));
        EXPECT_GE(X.size(), 48u);
        std::vector<int32_t> R;
        // Entries follow the 48-byte header, whose count at offset 44 must match them.
        for (size_t i = 48; i + 4 <= X.size(); i += 4)
            R.push_back(le::GetI32(&X[i]));
        EXPECT_EQ(le::GetI32(&X[44]), int32_t(R.size()));
        return R;
    }
    fs::path Root, Out;
    THandOffs HandOffs;
};

struct TRecord {
    uint8_t Code;
    int16_t W, H, X, Y;
    int32_t Length;
    std::vector<uint8_t> Payload;
};

// Record header: code at byte 0, bytes 1 to 3 zero, then 16-bit width, height, x and y at 4, 6, 8
// and 10 and a 32-bit length at 12, all little-endian.
TRecord RecordAt(const std::vector<uint8_t>& D, int32_t Off, size_t PayloadSize) {
    TRecord R;
    const uint8_t* H = &D.at(size_t(Off));
    R.Code = H[0];
    EXPECT_EQ(H[1] | H[2] | H[3], 0);
    R.W = le::GetI16(H + 4);
    R.H = le::GetI16(H + 6);
    R.X = le::GetI16(H + 8);
    R.Y = le::GetI16(H + 10);
    R.Length = le::GetI32(H + 12);
    // A length of 0 marks raw rows, whose size the caller passes as PayloadSize; a positive length
    // is the stored byte count.
    size_t N = R.Length > 0 ? size_t(R.Length) : PayloadSize;
    EXPECT_LE(size_t(Off) + 16 + N, D.size());
    R.Payload.assign(H + 16, H + 16 + N);
    return R;
}

} // namespace

TEST_F(MakeWzlTest, BuildsTheFolderIntoExactRecords) {
    fs::path F = Root / "mywzl";
    auto Rows8 = Pattern(10, 10, 8);
    auto Rows24 = Pattern(16, 16, 24, 5);
    WriteFileMakingFolders(F / "00000.bmp", MakeBmp(Bmp(10, 10, 8, Rows8)));
    // An RGBA PNG with varied alpha.
    TPngImage Png(COLOR_RGBALPHA, 6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            Png.Scanline(y)[3 * x] = uint8_t(x * 40);
            Png.Scanline(y)[3 * x + 1] = uint8_t(y * 50);
            Png.Scanline(y)[3 * x + 2] = uint8_t(x + y);
            Png.AlphaScanline(y)[x] = uint8_t(x * 51 - y);
        }
    Png.AlphaScanline(0)[0] = 0;
    Png.SaveToFile((F / "00001.png").string());
    // Exported by an editor: upper-case extension, found without regard to case.
    WriteFileMakingFolders(F / "00002.BMP", MakeBmp(Bmp(16, 16, 24, Rows24)));
    WriteFileMakingFolders(F / "00003.bmp", MakeBmp(Bmp(1, 1, 24, Pattern(1, 1, 24))));
    WriteFileMakingFolders(F / "other.bmp", MakeBmp(Bmp(4, 4, 24, Pattern(4, 4, 24))));
    WriteText(F / "Placements" / "00000.txt", "-12\r\n+7\r\n");
    WriteText(F / "Placements" / "00001.txt", "3\n");
    WriteText(F / "Placements" / "00002.txt", "21\n 4\n");

    // Five files match "*.bmp" or "*.png" (other.bmp included), so entries 0 to 4 are built and
    // entry 4, with no picture, is empty.
    Build("mywzl", 5); // 4 "*.bmp" + 1 "*.png"

    auto D = ReadFile(Out / "mywzl.wzl");
    auto X = ReadFile(Out / "mywzl.wzx");
    ASSERT_GE(D.size(), 64u);
    // Both files open with the same 48-byte header: the title, zeros up to 44, then the entry
    // count; the data file adds 16 zero bytes, so its first record starts at 64.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(D.data())), WzlTitle);
    EXPECT_EQ(0, std::memcmp(D.data(), X.data(), 48));
    for (int i = std::strlen(WzlTitle); i < 44; ++i)
        EXPECT_EQ(D[i], 0) << i;
    EXPECT_EQ(le::GetI32(&D[44]), 5);
    for (int i = 48; i < 64; ++i)
        EXPECT_EQ(D[i], 0) << i;

    auto Idx = Index("mywzl");
    ASSERT_EQ(Idx.size(), 5u);
    EXPECT_EQ(Idx[0], 64);
    // The first record is 16 header bytes plus 120 raw bytes of 8-bit rows.
    EXPECT_EQ(Idx[1], 64 + 16 + 120);
    EXPECT_EQ(Idx[3], 48); // 1x1
    EXPECT_EQ(Idx[4], 48); // no picture numbered 00004

    TRecord R0 = RecordAt(D, Idx[0], 120);
    EXPECT_EQ(R0.Code, 3);
    EXPECT_EQ(R0.W, 10);
    EXPECT_EQ(R0.H, 10);
    EXPECT_EQ(R0.X, -12);
    EXPECT_EQ(R0.Y, 7);
    EXPECT_EQ(R0.Length, 0);
    // Code 3 with length 0: 8-bit rows are stored uncompressed, exactly as in the file.
    EXPECT_EQ(R0.Payload, Rows8);

    TRecord R1 = RecordAt(D, Idx[1], 0);
    // Code 8 holds a whole PNG file as its payload, checked by reloading it and comparing every
    // pixel and alpha.
    EXPECT_EQ(R1.Code, 8);
    EXPECT_EQ(R1.W, 6);
    EXPECT_EQ(R1.H, 5);
    EXPECT_EQ(R1.X, 0); // one line only
    EXPECT_EQ(R1.Y, 0);
    ASSERT_GT(R1.Length, 8);
    EXPECT_EQ(0, std::memcmp(R1.Payload.data(), "\x89PNG\r\n\x1a\n", 8));
    TPngImage Back;
    Back.LoadFromMemory(R1.Payload.data(), R1.Payload.size());
    ASSERT_EQ(Back.Width(), 6);
    ASSERT_EQ(Back.Height(), 5);
    ASSERT_TRUE(Back.HasAlpha());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(Back.PixelRGB(x, y), Png.PixelRGB(x, y));
            EXPECT_EQ(Back.PixelAlpha(x, y), Png.PixelAlpha(x, y));
        }
    // Records lie back to back: each starts 16 + Length bytes after the one before.
    EXPECT_EQ(Idx[2], Idx[1] + 16 + R1.Length);

    TRecord R2 = RecordAt(D, Idx[2], 0);
    EXPECT_EQ(R2.Code, 6);
    EXPECT_EQ(R2.W, 16);
    EXPECT_EQ(R2.H, 16);
    EXPECT_EQ(R2.X, 21);
    EXPECT_EQ(R2.Y, 0); // a line beginning with a blank
    ASSERT_GT(R2.Length, 0);
    EXPECT_EQ(R2.Payload[0], 0x78); // zlib header
    EXPECT_EQ(R2.Payload[1], 0xDA); // level 9
    // Code 6 rows are zlib-compressed and inflate back to the file's padded rows.
    EXPECT_EQ(ZDecompress(R2.Payload.data(), R2.Payload.size(), 1 << 20), Rows24);
    // Empty entries add no bytes, so the data ends right after the last stored record.
    EXPECT_EQ(D.size(), size_t(Idx[2]) + 16 + size_t(R2.Length));

    // Only the pair is left in the output folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 2);
    EXPECT_EQ(HandOffs.Steps, 5);
    // One line per build, numbered by finished count over task count, then the batch's closing
    // line.
    EXPECT_EQ(HandOffs.Lines,
              (std::vector<std::string>{"mywzl.wzl 创建完成(1/1) ...", "制作完成 ..."}));
    EXPECT_EQ(HandOffs.AllDone, 1);
    EXPECT_EQ(g_nRunningCount.load(), 0);

    // The editors' reader takes the BMP records back as the same pictures.
    TWzl Wzl((Out / "mywzl.wzl").string());
    Wzl.Initialize();
    int Px = 0, Py = 0;
    auto G = Wzl.Get(0, Px, Py);
    auto* Dib = dynamic_cast<TDIB*>(G.get());
    ASSERT_NE(Dib, nullptr);
    EXPECT_EQ(Px, -12);
    EXPECT_EQ(Py, 7);
    EXPECT_EQ(std::vector<uint8_t>(Dib->PBits(), Dib->PBits() + Dib->Size()), Rows8);
    G = Wzl.Get(2, Px, Py);
    Dib = dynamic_cast<TDIB*>(G.get());
    ASSERT_NE(Dib, nullptr);
    EXPECT_EQ(Dib->BitCount(), 24);
    EXPECT_EQ(std::vector<uint8_t>(Dib->PBits(), Dib->PBits() + Dib->Size()), Rows24);
    Wzl.Finalize();
}

TEST_F(MakeWzlTest, BmpWinsOverPngOfTheSameNumber) {
    fs::path F = Root / "both";
    // Ten zero bytes would not load as a PNG; the entry is still built, so the BMP of the same
    // number is the one read.
    WriteFileMakingFolders(F / "00000.png", std::vector<uint8_t>(10, 0)); // would not even load
    WriteFileMakingFolders(F / "00000.BMP", MakeBmp(Bmp(3, 2, 24, Pattern(3, 2, 24))));
    fs::create_directories(F / "Placements");
    Build("both", 2);
    auto Idx = Index("both");
    ASSERT_EQ(Idx.size(), 2u);
    EXPECT_EQ(Idx[0], 64);
    EXPECT_EQ(Idx[1], 48);
    // Raw 24-bit rows: 3 pixels pad to 12 bytes, times 2 rows = 24 bytes.
    auto R = RecordAt(ReadFile(Out / "both.wzl"), 64, size_t(RowBytes(3, 24) * 2));
    EXPECT_EQ(R.Code, 6);
    EXPECT_EQ(R.Payload, Pattern(3, 2, 24));
}

// One picture per case: whether it is stored, and the log line it gives.
TEST_F(MakeWzlTest, BmpFilesTheBuilderCannotStoreAreRefused) {
    struct TCase {
        const char* Name;
        TBmpFile File;
        uint8_t Code;     // 0: an empty entry
        const char* Line; // part of the log line, or "" for none
    };
    const uint32_t M565[] = {0xF800, 0x07E0, 0x001F}, M555[] = {0x7C00, 0x03E0, 0x001F};
    auto Masks = [](const uint32_t* M) { return std::vector<uint32_t>(M, M + 3); };
    // Stored codes follow the bit depth: 8 bits gives 3, 16-bit 5-6-5 gives 5, 24 gives 6, 32
    // gives 7. 1x1 and 4-bit pictures become empty entries without a log line.
    std::vector<TCase> Cases = {
        {"2x1 is stored", Bmp(2, 1, 24, Pattern(2, 1, 24)), 6, ""},
        {"1x1 is empty", Bmp(1, 1, 8, Pattern(1, 1, 8)), 0, ""},
        {"4-bit is empty", Bmp(8, 8, 4, Pattern(8, 8, 4)), 0, ""},
        {"16-bit 5-6-5", Bmp(4, 3, 16, Pattern(4, 3, 16), 3, Masks(M565)), 5, ""},
        {"32-bit", Bmp(3, 3, 32, Pattern(3, 3, 32)), 7, ""},
        {"top-down", Bmp(4, -4, 24, Pattern(4, 4, 24)), 0, "自上而下"},
        {"RLE8", Bmp(4, 4, 8, {0, 1}, 1), 0, "RLE"},
        {"16-bit without masks is 5-5-5", Bmp(4, 3, 16, Pattern(4, 3, 16)), 0, "颜色掩码"},
        {"16-bit 5-5-5 masks", Bmp(4, 3, 16, Pattern(4, 3, 16), 3, Masks(M555)), 0, "颜色掩码"},
        {"not a BMP", Bmp(4, 4, 24, Pattern(4, 4, 24), 0, {}, "\x89P"), 0, "文件头"},
        {"too wide", Bmp(40000, 2, 8, {}), 0, "尺寸超出范围(40000x2)"},
        {"too large", Bmp(4000, 3000, 8, {}), 0, "文件大小超过限制(12000000)"},
    };
    int n = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string Folder = "case" + std::to_string(n++);
        WriteFileMakingFolders(Root / Folder / "00000.bmp", MakeBmp(C.File));
        Build(Folder, 1);
        auto Idx = Index(Folder);
        ASSERT_EQ(Idx.size(), 1u);
        if (C.Code == 0) {
            EXPECT_EQ(Idx[0], 48);
        } else {
            ASSERT_EQ(Idx[0], 64);
            auto D = ReadFile(Out / (Folder + ".wzl"));
            auto R = RecordAt(D, 64, C.File.Rows.size());
            EXPECT_EQ(R.Code, C.Code);
            EXPECT_EQ(R.Length, 0);
            EXPECT_EQ(R.Payload, C.File.Rows);
        }
        ASSERT_GE(HandOffs.Lines.size(), 2u);
        if (*C.Line) {
            // A refused picture adds its own line before the build's line and the closing line.
            ASSERT_EQ(HandOffs.Lines.size(), 3u);
            EXPECT_NE(HandOffs.Lines[0].find(C.Line), std::string::npos) << HandOffs.Lines[0];
            EXPECT_NE(HandOffs.Lines[0].find("00000.bmp"), std::string::npos);
        } else {
            EXPECT_EQ(HandOffs.Lines.size(), 2u) << HandOffs.Lines[0];
        }
        HandOffs.Lines.clear();
        // Reset so the next case's build is again 1/1 and the last of its batch.
        g_nFinishedCount = 0;
    }
}

TEST_F(MakeWzlTest, ShortBmpAndBrokenPngAreEmptyWithoutALine) {
    fs::path F = Root / "bad";
    // Four bytes, too short for any header: an empty entry and no log line, as for the broken PNG.
    WriteFileMakingFolders(F / "00000.bmp", std::vector<uint8_t>{'B', 'M', 0, 0});
    WriteFileMakingFolders(F / "00001.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});
    // A short file: the rows it lacks are zero.
    auto S4 = Bmp(4, 4, 24, Pattern(4, 4, 24));
    auto Bmp = MakeBmp(S4);
    Bmp.resize(Bmp.size() - 10);
    WriteFileMakingFolders(F / "00002.bmp", Bmp);
    Build("bad", 3);
    auto Idx = Index("bad");
    EXPECT_EQ(Idx, (std::vector<int32_t>{48, 48, 64}));
    auto R = RecordAt(ReadFile(Out / "bad.wzl"), 64, 48);
    auto Expect = S4.Rows;
    // The cut-off last 10 bytes are expected as zeros; the 48 bytes are 4 rows of 12.
    std::fill(Expect.end() - 10, Expect.end(), 0);
    EXPECT_EQ(R.Payload, Expect);
    EXPECT_EQ(HandOffs.Lines.size(), 2u);
}

TEST_F(MakeWzlTest, PlacementLines) {
    struct TCase {
        const char* Text; // nullptr: no file
        int16_t X, Y;
    } Cases[] = {
        {nullptr, 0, 0},
        {"5", 0, 0},
        {"5\n", 0, 0},
        {"-12\n+7\n", -12, 7},
        {"1\r\n2", 1, 2},
        {" 3\n4", 0, 4},
        {"70000\n-70000\n", 4464, -4464},
        {"\xEF\xBB\xBF-2\n9\n", -2, 9},
        {"x\n\n", 0, 0},
        {"4294967297\n12a\n", 1, 0},
    };
    fs::path F = Root / "pl";
    int N = 0;
    for (const TCase& C : Cases) {
        // Pads to five digits: 7 becomes "00007".
        std::string Nr = std::string(5 - std::to_string(N).size(), '0') + std::to_string(N);
        WriteFileMakingFolders(F / (Nr + ".bmp"), MakeBmp(Bmp(2, 2, 8, Pattern(2, 2, 8))));
        // A lower-case folder and ".TXT" extension must still be found.
        if (C.Text) WriteText(F / "placements" / (Nr + ".TXT"), C.Text);
        ++N;
    }
    Build("pl", N);
    auto Idx = Index("pl");
    auto D = ReadFile(Out / "pl.wzl");
    for (int i = 0; i < N; ++i) {
        SCOPED_TRACE(Cases[i].Text ? Cases[i].Text : "(none)");
        // Each 2x2 8-bit record is 16 header bytes plus 2 rows of 4 bytes, 24 bytes apart.
        ASSERT_EQ(Idx[i], 64 + i * (16 + 8));
        auto R = RecordAt(D, Idx[i], 8);
        EXPECT_EQ(R.X, Cases[i].X);
        EXPECT_EQ(R.Y, Cases[i].Y);
    }
}

TEST_F(MakeWzlTest, AFailedBuildKeepsThePreviousPairAndLogsItsError) {
    fs::path F = Root / "keep";
    WriteFileMakingFolders(F / "00000.bmp", MakeBmp(Bmp(2, 2, 8, Pattern(2, 2, 8))));
    WriteText(Out / "keep.wzl", "old data");
    // The index cannot be put in place: a folder holds its name.
    fs::create_directories(Out / "keep.wzx" / "x");
    Build("keep", 1);
    EXPECT_EQ(ReadFile(Out / "keep.wzl"),
              std::vector<uint8_t>({'o', 'l', 'd', ' ', 'd', 'a', 't', 'a'}));
    EXPECT_TRUE(fs::is_directory(Out / "keep.wzx"));
    EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 2)
        << "no temporary file is left";
    ASSERT_EQ(HandOffs.Lines.size(), 2u);
    // The failure line only begins with this text; the rest comes from the error.
    EXPECT_EQ(HandOffs.Lines[0].rfind("创建keep.wzl文件失败 ...", 0), 0u) << HandOffs.Lines[0];
    EXPECT_EQ(HandOffs.Lines[1], "制作完成 ...");
    EXPECT_EQ(g_nRunningCount.load(), 0);
    // A failed build still counts as ended and lowers the running count.
    EXPECT_EQ(g_nFinishedCount.load(), 1);

    // An output folder that does not exist: the data file cannot be made.
    HandOffs.Lines.clear();
    g_nFinishedCount = 0;
    g_sOutputPath = (Root / "missing").string() + "/";
    Build("keep", 1);
    EXPECT_EQ(HandOffs.Lines,
              (std::vector<std::string>{"创建keep.wzl文件失败1 ...", "制作完成 ..."}));
    // The builder never creates a missing output folder.
    EXPECT_FALSE(fs::exists(Root / "missing"));
}

TEST_F(MakeWzlTest, BuildersEndingTogetherSendOneAllDoneLineAfterTheirOwn) {
    const int Builders = 8;
    for (int b = 0; b < Builders; ++b)
        for (int i = 0; i < 3; ++i)
            WriteFileMakingFolders(Root / ("t" + std::to_string(b)) / ("0000" + std::to_string(i) + ".bmp"),
                      MakeBmp(Bmp(4, 4, 8, Pattern(4, 4, 8, i))));
    // Repeated rounds, since the order of builders ending at once varies between runs.
    for (int Round = 0; Round < 10; ++Round) {
        SCOPED_TRACE(Round);
        g_nFinishedCount = 0;
        g_nTaskCount = Builders;
        {
            std::vector<std::unique_ptr<TMakeWzlProc>> List;
            for (int b = 0; b < Builders; ++b)
                List.push_back(std::make_unique<TMakeWzlProc>(
                    (Root / ("t" + std::to_string(b))).string() + "/", 3,
                    "t" + std::to_string(b) + ".wzl", HandOffs.Queue()));
            for (auto& P : List) {
                // Raised for each builder before it starts, so the count cannot fall to zero while
                // others are yet to start.
                g_nRunningCount.fetch_add(1);
                P->Start();
            }
        } // freeing waits for every builder
        HandOffs.Run();
        ASSERT_EQ(HandOffs.Lines.size(), size_t(Builders + 1));
        for (int i = 0; i < Builders; ++i)
            EXPECT_NE(HandOffs.Lines[i].find("创建完成(" + std::to_string(i + 1) + "/8) ..."),
                      std::string::npos)
                << HandOffs.Lines[i];
        EXPECT_EQ(HandOffs.Lines.back(), "制作完成 ...");
        EXPECT_EQ(HandOffs.AllDone, 1);
        EXPECT_EQ(HandOffs.Steps, Builders * 3);
        EXPECT_EQ(g_nRunningCount.load(), 0);
        HandOffs.Lines.clear();
        HandOffs.AllDone = 0;
        HandOffs.Steps = 0;
    }
}

TEST(CountFiles, CountsEveryEntryOfTheExtensionWithoutCase) {
    fs::path F = fs::temp_directory_path() / ("qb_count_" + std::to_string(::getpid()));
    fs::remove_all(F);
    fs::create_directories(F / "sub.BMP");
    for (const char* N : {"00000.bmp", "00001.BMP", ".hidden.bmp", "x.png", "x.bmpx", "bmp"})
        WriteText(F / N, "");
    // Four entries: the two pictures of either case, the hidden one and the sub-folder; "x.bmpx"
    // and "bmp" do not end in ".bmp".
    EXPECT_EQ(CountFiles(F.string() + "/", ".bmp"), 4);
    EXPECT_EQ(CountFiles(F.string() + "/", ".png"), 1);
    // A folder that does not exist counts 0.
    EXPECT_EQ(CountFiles((F / "none").string() + "/", ".png"), 0);
    fs::remove_all(F);
}

// A build killed at every step of its commit: the next opening finds exactly the previous pair
// or exactly the new one, and once the archive is opened and saved only the pair is left.
TEST_F(MakeWzlTest, AKilledBuildLeavesThePreviousPairOrTheNewOne) {
    fs::path F = Root / "c";
    for (int i = 0; i < 3; ++i)
        WriteFileMakingFolders(F / ("0000" + std::to_string(i) + ".bmp"),
                  MakeBmp(Bmp(6, 6, 8, Pattern(6, 6, 8, uint8_t(i)))));
    Build("c", 3);
    const auto OldData = ReadFile(Out / "c.wzl"), OldIndex = ReadFile(Out / "c.wzx");
    // The new build holds one picture more, and a larger first picture moves the others.
    WriteFileMakingFolders(F / "00000.bmp", MakeBmp(Bmp(20, 20, 8, Pattern(20, 20, 8, 9))));
    WriteFileMakingFolders(F / "00003.bmp", MakeBmp(Bmp(6, 6, 8, Pattern(6, 6, 8, 3))));
    Build("c", 4);
    const auto NewData = ReadFile(Out / "c.wzl"), NewIndex = ReadFile(Out / "c.wzx");
    // The new build has 4 entries and the old 3, so the index sizes tell the two pairs apart.
    ASSERT_NE(NewIndex.size(), OldIndex.size());
    for (TPairStep Step : AllPairSteps) {
        SCOPED_TRACE(int(Step));
        // Each step starts from the old pair written back.
        WriteFileMakingFolders(Out / "c.wzl", OldData);
        WriteFileMakingFolders(Out / "c.wzx", OldIndex);
        ASSERT_TRUE(SaveKilledAt(Step, [&] {
            g_nRunningCount.fetch_add(1);
            // No queue: this builder's hand-offs are dropped.
            TMakeWzlProc P((Root / "c").string() + "/", 4, "c.wzl", nullptr);
            P.Start();
            P.WaitFor();
        }));
        TWzl A((Out / "c.wzl").string());
        A.Initialize();
        EXPECT_FALSE(A.ReadOnly());
        // Whether this step lies after the point where the new pair counts as written.
        const bool New = KilledSaveIsFinished(Step);
        EXPECT_EQ(A.ImageCount(), New ? 4 : 3);
        EXPECT_EQ(ReadFile(Out / "c.wzl"), New ? NewData : OldData);
        EXPECT_EQ(ReadFile(Out / "c.wzx"), New ? NewIndex : OldIndex);
        // Opening and saving the archive must clear whatever the killed build left, so only the
        // pair remains.
        A.BeginUpdate(-1);
        A.EndUpdate();
        EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 2);
    }
}
