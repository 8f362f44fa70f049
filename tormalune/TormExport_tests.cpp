// Tests of Tormalune's batch export policy on the export workers: the offset files of many
// pictures are named with one listing of the "Placements" folder per export, and an existing
// offset file in another letter case is replaced under its own name.
#include "TormExport.h"

#include "FileFind.h"
#include "HUtil32.h"
#include "ImageLoad.h"
#include "TestSupport.h"
#include "VShare.h"
#include "Wzl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& Path) {
    const std::vector<uint8_t> B = ReadWholeFile(Path);
    return {B.begin(), B.end()};
}

void WriteText(const std::string& Path, const std::string& Text) {
    WriteBytes(Path, std::vector<uint8_t>(Text.begin(), Text.end()));
}

// Names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& Folder) {
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(Folder))
        Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

// A WZL archive of Count small pictures, picture i at the offsets (i, -i).
void MakeArchive(const std::string& Path, int Count) {
    TGameImages(Path, t_Wzl).CreateFile(8, "");
    TWzl A(Path);
    A.Initialize();
    A.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(A.Add(*NewArchiveDIB(8, 8, 24), i, -i, 0, nullptr));
    A.EndUpdate();
}

// The offset files of other pictures, and some of this export's in capitals.
const int Others = 2000;
const std::vector<int> InCapitals = {3, 150, 299, 600};

// A folder to export into whose offsets folder, spelled Spelling, already holds many names.
std::string PrepareFolder(const TTempDir& Dir, const std::string& Name,
                          const std::string& Spelling) {
    const std::string Out = Dir / (Name + "/");
    fs::create_directories(Out + Spelling);
    for (int i = 0; i < Others; ++i)
        WriteText(Out + Spelling + "/other" + PictureNumberName(i) + ".txt", "7\r\n7\r\n");
    for (int i : InCapitals)
        WriteText(Out + Spelling + "/" + PictureNumberName(i) + ".TXT", "old\r\n");
    return Out;
}

// Every offset file of [0, Last] written once, in its existing spelling where it had one.
void ExpectOffsetFiles(const std::string& Folder, int Last) {
    const std::vector<std::string> Names = NamesIn(Folder);
    size_t Expected = Others + InCapitals.size();
    for (int i = 0; i <= Last; ++i) {
        const bool Capitals =
            std::find(InCapitals.begin(), InCapitals.end(), i) != InCapitals.end();
        const std::string Name = PictureNumberName(i) + (Capitals ? ".TXT" : ".txt");
        ASSERT_EQ(ReadText(Folder + Name), std::to_string(i) + "\r\n" + std::to_string(-i) + "\r\n")
            << Name;
        EXPECT_FALSE(Capitals && fs::exists(Folder + PictureNumberName(i) + ".txt")) << Name;
        Expected += !Capitals;
    }
    EXPECT_EQ(Names.size(), Expected);
}

class TormExport : public ::testing::Test {
protected:
    void SetUp() override {
        MakeArchive(Archive, 701);
        g_GameImages = std::make_unique<TWzl>(Archive);
        g_GameImages->Initialize();
        TSaveToImageFile::ProcessorOverride = 4;
    }
    void TearDown() override {
        FreeExportWorkers();
        SetRunningThreadCount(0);
        TSaveToImageFile::ProcessorOverride = 0;
        g_GameImages.reset();
    }
    // Waits until every worker of the export has ended.
    static void WaitForTheWorkers() {
        const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(HangLimitMs);
        while (GetRunningThreadCount() > 0 && std::chrono::steady_clock::now() < End)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(GetRunningThreadCount(), 0);
    }
    TTempDir Dir;
    const std::string Archive = Dir / "a.wzl";
};

} // namespace

// The workers of one export share one listing of the offsets folder: the listings do not grow
// with the number of pictures, whatever the spelling of the folder.
TEST_F(TormExport, OneListingOfTheOffsetsFolderServesTheWholeExport) {
    const TQueueProc Direct = [](std::function<void()> Call) { Call(); };
    const auto OnEnd = [](TSaveToImageFile*) { DecRunningThreadCount(1); };
    const struct {
        const char* Spelling;
        int Last;         // the export is [0, Last]
        size_t Workers;   // as PlanExportRanges makes them
        int64_t Listings; // the offsets folder, and the export folder for another spelling
    } Cases[] = {
        {"Placements", 29, 1, 1},
        {"Placements", 299, 2, 1},
        {"placements", 29, 1, 2},
        {"placements", 299, 2, 2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Spelling) + " " + std::to_string(C.Last));
        const std::string Out =
            PrepareFolder(Dir, std::string(C.Spelling) + std::to_string(C.Last), C.Spelling);
        const int64_t Before = FolderListingCount();
        TErrorInfo Why;
        EXPECT_EQ(StartExportWorkers(Out, IMAGE_BMP, 0, C.Last, TormaluneExportPolicy(), Direct,
                                     OnEnd, Why),
                  0);
        {
            std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
            EXPECT_EQ(g_ExportThreads.size(), C.Workers);
        }
        WaitForTheWorkers();
        EXPECT_EQ(TallyExportWorkers().Failed, 0);
        FreeExportWorkers();
        EXPECT_EQ(FolderListingCount() - Before, C.Listings);
        ExpectOffsetFiles(Out + C.Spelling + "/", C.Last);
        EXPECT_EQ(NamesIn(Out).size(), size_t(C.Last + 2)); // the pictures and the folder
    }
}

// A worker made without the export's listing (as tests and benches make one) lists the folder
// itself, once, and the workers it hands its rest to use that listing too.
TEST_F(TormExport, WorkersSplitOffShareTheListingOfTheWorkerBeforeThem) {
    const std::string Out = PrepareFolder(Dir, "split", "Placements");
    const int64_t Before = FolderListingCount();
    auto First =
        std::make_shared<TSaveToImageFile>(Out, IMAGE_BMP, 0, 700, TormaluneExportPolicy());
    First->SetOnTerminate([](std::function<void()> Call) { Call(); },
                          [](TSaveToImageFile*) { DecRunningThreadCount(1); });
    SetRunningThreadCount(1);
    {
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        g_ExportThreads = {First};
    }
    First->Start();
    WaitForTheWorkers();
    {
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        EXPECT_EQ(g_ExportThreads.size(), 4u); // the first and the three it split its rest to
    }
    EXPECT_EQ(TallyExportWorkers().Failed, 0);
    FreeExportWorkers();
    EXPECT_EQ(FolderListingCount() - Before, 1);
    ExpectOffsetFiles(Out + "Placements/", 700);
}

// Without an offsets folder the export makes it at its first offset file: no listing at all.
TEST_F(TormExport, AMissingOffsetsFolderIsMadeAndNotListed) {
    const std::string Out = Dir / "new/";
    fs::create_directories(Out);
    const int64_t Before = FolderListingCount();
    auto W = std::make_shared<TSaveToImageFile>(Out, IMAGE_BMP, 0, 99, TormaluneExportPolicy());
    W->Start();
    W->WaitFor();
    EXPECT_EQ(W->m_nFailed, 0);
    // The export folder is listed once to look for the offsets folder in another spelling.
    EXPECT_EQ(FolderListingCount() - Before, 1);
    EXPECT_EQ(NamesIn(Out + "Placements").size(), 100u);
    EXPECT_EQ(ReadText(Out + "Placements/00042.txt"), "42\r\n-42\r\n");
}
