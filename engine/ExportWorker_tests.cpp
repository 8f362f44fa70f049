// Tests of the batch export's workers, without a window: their ranges as tables, a killed
// export, and decoding outside the archive's lock.
#include "ExportWorker.h"

#include "DIB.h"
#include "GameImages.h"
#include "TestSupport.h"
#include "VShare.h"
#include "Wzl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TRanges = std::vector<TExportRange>;
using namespace std::chrono_literals;

// The limit of a wait that only guards against a hang.
constexpr std::chrono::milliseconds HangLimit{HangLimitMs};

// Waits up to Limit for Done to hold; its last answer.
template <class F> bool WaitUntil(F&& Done, std::chrono::milliseconds Limit) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > End) return Done();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Writes a compressed WZL/WZX pair of Count 24-bit pictures of W x H, each its own pattern.
void MakeArchive(const std::string& Path, int Count, int W, int H) {
    TGameImages(Path, t_Wzl).CreateFile(8, "");
    TWzl A(Path);
    A.Initialize();
    A.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i) {
        auto Pic = NewArchiveDIB(W, H, 24);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 3 * W; ++x)
                Pic->ScanLine(y)[x] = uint8_t((x / 16 + y / 8) * (i + 1));
        ASSERT_TRUE(A.Add(*Pic, i, -i, 1, nullptr));
    }
    A.EndUpdate();
}

// The BMP bytes picture Index of Images gives.
std::vector<uint8_t> ExpectedBmp(TGameImages& Images, int Index) {
    int X = 0, Y = 0;
    auto Pic = Images.Get(Index, X, Y);
    const auto* D = dynamic_cast<const TDIB*>(Pic.get());
    return D ? D->SaveToMemory() : std::vector<uint8_t>{};
}

} // namespace

TEST(OutPutPlan, WorkersFollowTheRangeSize) {
    struct Case {
        int Start, Stop, Processors;
        TRanges Ranges;
    } Cases[] = {
        {0, 0, 4, {{0, 0}}},
        {5, 104, 4, {{5, 104}}},
        {5, 105, 4, {{5, 55}, {56, 105}}},
        {0, 499, 4, {{0, 250}, {251, 499}}},
        {0, 999, 4, {{0, 250}, {251, 501}, {502, 752}, {753, 999}}},
        {0,
         1999,
         4,
         {{0, 222},
          {223, 445},
          {446, 668},
          {669, 891},
          {892, 1114},
          {1115, 1337},
          {1338, 1560},
          {1561, 1783},
          {1784, 1999}}},
        {3, 2, 4, {}},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(PlanExportRanges(C.Start, C.Stop, C.Processors), C.Ranges) << C.Stop;
    // On one processor more than 1000 entries go to three workers.
    EXPECT_EQ(PlanExportRanges(0, 1000, 1).size(), 3u);
}

TEST(OutPutPlan, SplitPiecesComeFromTheEntriesDone) {
    // 501 entries done, 3 pieces: chunk 167 from the entry reached.
    EXPECT_EQ(CutExportRanges(500, 2000, 501 / 3, 3),
              (TRanges{{500, 667}, {668, 835}, {836, 2000}}));
    // A piece that starts beyond the end is empty.
    EXPECT_EQ(CutExportRanges(500, 700, 167, 3), (TRanges{{500, 667}, {668, 700}, {836, 700}}));
}

// A batch export killed at any moment leaves each picture file whole or absent: the files are
// written under temporary names and renamed. Three kills at different moments.
TEST(ExportWorker, AKilledExportLeavesOnlyWholePictureFiles) {
    TTempDir Dir;
    const std::string Archive = Dir / "big.wzl";
    constexpr int Count = 110, W = 640, H = 480; // two workers; BMP files of 921,654 bytes
    MakeArchive(Archive, Count, W, H);
    TWzl Reader(Archive);
    Reader.Initialize();
    ASSERT_EQ(Reader.ImageCount(), Count);
    const std::regex PictureName("[0-9]{5}\\.BMP");
    for (int Round = 0; Round < 3; ++Round) {
        SCOPED_TRACE(Round);
        const std::string Out = Dir / ("out" + std::to_string(Round) + "/");
        fs::create_directories(Out);
        const TRanges Ranges = PlanExportRanges(0, Count - 1, 4);
        const pid_t Child = ::fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            // The child exports every entry on its workers, as the dialog starts them.
            g_GameImages = std::make_unique<TWzl>(Archive);
            g_GameImages->Initialize();
            MakeExportPlacementFolder(Out);
            SetRunningThreadCount(int32_t(Ranges.size()));
            std::vector<std::unique_ptr<TSaveToImageFile>> Workers;
            for (const TExportRange& R : Ranges) {
                Workers.push_back(std::make_unique<TSaveToImageFile>(Out, 1, R.Min, R.Max));
                Workers.back()->Start();
            }
            for (auto& Worker : Workers)
                Worker->WaitFor();
            ::_exit(0);
        }
        auto Pictures = [&] {
            std::vector<std::string> Names;
            std::error_code Ec;
            for (const auto& E : fs::directory_iterator(Out, Ec))
                if (std::regex_match(E.path().filename().string(), PictureName))
                    Names.push_back(E.path().filename().string());
            return Names;
        };
        WaitUntil([&] { return Pictures().size() >= size_t(3 + 5 * Round); }, HangLimit);
        ::kill(Child, SIGKILL);
        int Status = 0;
        ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
        int Temporaries = 0;
        for (const auto& E : fs::directory_iterator(Out))
            if (E.is_regular_file() && !std::regex_match(E.path().filename().string(), PictureName))
                ++Temporaries;
        // At most one file in the making per worker is left, under its temporary name.
        EXPECT_LE(Temporaries, int(Ranges.size()));
        const auto Names = Pictures();
        ASSERT_FALSE(Names.empty());
        if (WIFSIGNALED(Status)) {
            EXPECT_LT(Names.size(), size_t(Count));
        }
        for (const std::string& Name : Names)
            EXPECT_EQ(ReadWholeFile(Out + Name), ExpectedBmp(Reader, std::stoi(Name))) << Name;
    }
}

namespace {

// A WZL archive whose decoding of record copies waits for a go-ahead once it has begun.
class TWatchedWzl : public TWzl {
public:
    using TWzl::TWzl;
    bool DecodeRecord(const TImageData& Rec, std::unique_ptr<TGraphic>& Picture, int& px,
                      int& py) const override {
        Entered = true;
        WaitUntil([this] { return Go.load(); }, HangLimit);
        return TWzl::DecodeRecord(Rec, Picture, px, py);
    }
    mutable std::atomic<bool> Entered{false};
    std::atomic<bool> Go{false};
};

} // namespace

// While another thread holds the archive's lock (as a worker reading a WIS picture does), a
// worker that has taken its record inflates and writes its picture.
TEST(ExportWorker, InflatesWhileAnotherThreadHoldsTheArchiveLock) {
    TTempDir Dir;
    const std::string Archive = Dir / "a.wzl";
    MakeArchive(Archive, 2, 64, 48);
    auto Owned = std::make_unique<TWatchedWzl>(Archive);
    TWatchedWzl& Images = *Owned;
    Images.Initialize();
    g_GameImages = std::move(Owned);
    const std::string Out = Dir / "out/";
    fs::create_directories(Out);
    MakeExportPlacementFolder(Out);

    TSaveToImageFile Worker(Out, 1, 0, 0);
    Worker.Start();
    ASSERT_TRUE(WaitUntil([&] { return Images.Entered.load(); }, HangLimit));
    std::atomic<bool> Holding{false}, Release{false};
    std::thread Holder([&] {
        Images.Lock();
        Holding = true;
        // Held longer than the worker is waited for below, so that a worker that waits for the
        // lock cannot pass by the holder giving up.
        WaitUntil([&] { return Release.load(); }, 2 * HangLimit);
        Images.UnLock();
    });
    // The worker decodes outside the lock, so the lock is free for the holder.
    EXPECT_TRUE(WaitUntil([&] { return Holding.load(); }, HangLimit));
    Images.Go = true;
    const bool Progressed = WaitUntil([&] { return Worker.m_nCount.load() == 1; }, HangLimit);
    EXPECT_TRUE(Progressed && Holding) << "the worker waited for the lock";
    Release = true;
    Holder.join();
    Worker.WaitFor();
    EXPECT_EQ(Worker.m_nFailed, 0);
    EXPECT_EQ(ReadWholeFile(Out + "00000.BMP"), ExpectedBmp(Images, 0));
    EXPECT_EQ(ReadWholeFile(Out + "Placements/00000.txt"),
              (std::vector<uint8_t>{'0', '\r', '\n', '0', '\r', '\n'}));
    g_GameImages.reset();
}
