// Tests of the batch export's workers, without a window: their ranges as tables, a killed
// export, and decoding outside the archive's lock.
#include "ExportWorker.h"

#include "DIB.h"
#include "ExportTestSupport.h"
#include "GameImages.h"
#include "ImageLoad.h"
#include "Korvelund.h"
#include "TestSupport.h"
#include "VShare.h"
#include "Wil.h"
#include "Wis.h"
#include "WisTestSupport.h"
#include "Wzl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TRanges = std::vector<TExportRange>;
using namespace std::chrono_literals;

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

// While another thread holds the archive's lock (as a worker reading a WIS picture does), a
// worker that has taken its record inflates and writes its picture.
TEST(ExportWorker, InflatesWhileAnotherThreadHoldsTheArchiveLock) {
    TTempDir Dir;
    const std::string Archive = Dir / "a.wzl";
    MakeArchive(Archive, 2, 64, 48);
    auto Images = std::make_unique<TWatchedDecoding<TWzl>>(Archive);
    Images->Initialize();
    const std::vector<uint8_t> Expected = ExpectedBmp(*Images, 0);
    const std::string Out = Dir / "out/";
    CheckDecodesOutsideTheLock(std::move(Images), Out, Expected);
    EXPECT_EQ(ReadWholeFile(Out + "Placements/00000.txt"),
              (std::vector<uint8_t>{'0', '\r', '\n', '0', '\r', '\n'}));
}

namespace {

// The names of the files in Folder, sorted (sub-folders left out).
std::vector<std::string> FileNames(const std::string& Folder) {
    std::vector<std::string> Names;
    std::error_code Ec;
    for (const auto& E : fs::directory_iterator(Folder, Ec))
        if (E.is_regular_file()) Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

} // namespace

// A WIS cut short by another program while it is open: the entries whose stored bytes are gone
// fail, are counted and write nothing; those before the cut are exported, and an entry that
// holds no picture by the format stays the policy's empty entry.
TEST(ExportWorker, EntriesOfAWisCutShortWhileOpenFailAndEmptyOnesStayEmpty) {
    TTempDir Dir;
    const std::string Archive = Dir / "a.wis";
    std::vector<int64_t> Ends;
    WriteBytes(Archive, BuildTestWis({4, 0, 4, 0, 4, 4, 0, 4}, &Ends));
    TWis Images(Archive);
    Images.Initialize();
    ASSERT_EQ(Images.ImageCount(), 8);
    fs::resize_file(Archive, uintmax_t(Ends[4]));

    TExportPolicy EmptyFiles;
    EmptyFiles.EmptyFileForEmptyEntry = true;
    for (const TExportPolicy* Policy :
         std::initializer_list<const TExportPolicy*>{&SaldrevikExportPolicy(), &EmptyFiles}) {
        const bool Empties = Policy->EmptyFileForEmptyEntry;
        SCOPED_TRACE(Empties);
        const std::string Out = Dir / (Empties ? "empties/" : "plain/");
        fs::create_directories(Out);
        const std::string Placements = MakeExportPlacementFolder(Out);
        std::vector<TExportResult> Results;
        for (int i = 0; i < 8; ++i) {
            TErrorInfo Error;
            const TExportOutcome R =
                ExportEntry(Images, i, Out, Placements, IMAGE_BMP, false, *Policy, Error);
            Results.push_back(R.Result);
            if (R.Result != TExportResult::Failed) {
                EXPECT_TRUE(Error.What.empty()) << i;
                continue;
            }
            EXPECT_TRUE(R.PictureFailed) << i;
            EXPECT_EQ(Error.Kind, TErrorKind::PictureNotRead) << i;
            EXPECT_EQ(Error.Entry, PictureNumberName(i));
            ASSERT_TRUE(Error.Cause) << i;
            EXPECT_EQ(Error.Cause->Kind, TErrorKind::RecordOutside) << i;
            EXPECT_EQ(Error.Cause->Path, Archive);
        }
        using R = TExportResult;
        EXPECT_EQ(Results, (std::vector<R>{R::Written, R::Empty, R::Written, R::Empty, R::Written,
                                           R::Failed, R::Failed, R::Failed}));
        std::vector<std::string> Expected{"00000.BMP", "00002.BMP", "00004.BMP"};
        if (Empties) Expected = {"00000.BMP", "00001.BMP", "00002.BMP", "00003.BMP", "00004.BMP"};
        EXPECT_EQ(FileNames(Out), Expected);
        EXPECT_EQ(FileNames(Placements),
                  (std::vector<std::string>{"00000.txt", "00002.txt", "00004.txt"}));
        if (Empties) {
            EXPECT_EQ(fs::file_size(Out + "00001.BMP"), 0u);
        }
        EXPECT_EQ(ReadWholeFile(Out + "00004.BMP"), ExpectedBmp(Images, 4));
    }
}

namespace {

// An archive of one class, opened (a Pak with its password).
struct TArchiveKind {
    const char* Name;
    const char* File;
    std::function<std::unique_ptr<TGameImages>(const std::string&)> Open;
    std::function<void(const std::string&)> Create;
};

const TArchiveKind CutKinds[] = {
    {"wzl", "a.wzl",
     [](const std::string& P) -> std::unique_ptr<TGameImages> {
         auto A = std::make_unique<TWzl>(P);
         A->Initialize();
         return A;
     },
     [](const std::string& P) { TGameImages(P, t_Wzl).CreateFile(8, ""); }},
    {"wil", "a.wil",
     [](const std::string& P) -> std::unique_ptr<TGameImages> {
         auto A = std::make_unique<TWil>(P);
         A->Initialize();
         return A;
     },
     [](const std::string& P) { TGameImages(P, t_Wil).CreateFile(8, ""); }},
    {"pak", "a.pak",
     [](const std::string& P) -> std::unique_ptr<TGameImages> {
         auto A = std::make_unique<TKorvelund>(P);
         A->InputPassWord("pw");
         EXPECT_TRUE(A->CheckPassword());
         A->Initialize();
         return A;
     },
     [](const std::string& P) { TKorvelund(P).CreateFile(8, "pw"); }},
};

} // namespace

// A data file cut short before it is opened: the entries whose records the end of the file cut
// (entry 4 in part, entry 5 whole) fail with their cause and write nothing, while the grid's Get
// still gives what it gave; the entries before them, and one that the format itself leaves
// empty, export as they do from the whole file. Entry 4 is cut in its header's first byte past
// (more than the loader's budget has left for it) and short of its last byte (within it).
TEST(ExportWorker, EntriesOfAnArchiveCutShortBeforeItIsOpenedFail) {
    for (const TArchiveKind& K : CutKinds) {
        for (const bool NearItsEnd : {false, true}) {
            SCOPED_TRACE(std::string(K.Name) + (NearItsEnd ? " cut near the end of entry 4"
                                                           : " cut after the header of entry 4"));
            TTempDir Dir;
            const std::string Archive = Dir / K.File;
            K.Create(Archive);
            int64_t Cut = 0;
            {
                auto A = K.Open(Archive);
                A->BeginUpdate(-1);
                for (int i = 0; i < 6; ++i) {
                    // Entry 2 is 1 x 1: empty, or shown as the placeholder, by every format;
                    // entry 4 is larger than any file's head.
                    const int W = i == 2 ? 1 : i == 4 ? 64 : 8, H = i == 2 ? 1 : i == 4 ? 64 : 4;
                    auto Pic = NewArchiveDIB(W, H, 8);
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x)
                            Pic->ScanLine(y)[x] = uint8_t(i * 40 + x + y);
                    ASSERT_TRUE(A->Add(*Pic, i + 1, -i, 0, nullptr));
                }
                A->EndUpdate();
                const TImageData* Rec = A->Record(4);
                ASSERT_TRUE(Rec && Rec->DataSize > Rec->HeaderSize + 1);
                Cut = NearItsEnd ? int64_t(Rec->OffSet) + Rec->DataSize - 1
                                 : int64_t(Rec->OffSet) + Rec->HeaderSize + 1;
            }
            auto Export = [&](TGameImages& Images,
                              const std::string& Out) -> std::vector<TExportResult> {
                fs::create_directories(Out);
                const std::string Placements = MakeExportPlacementFolder(Out);
                std::vector<TExportResult> Results;
                for (int i = 0; i < 6; ++i) {
                    TErrorInfo Error;
                    const TExportOutcome R = ExportEntry(Images, i, Out, Placements, IMAGE_BMP,
                                                         true, SaldrevikExportPolicy(), Error);
                    Results.push_back(R.Result);
                    if (R.Result != TExportResult::Failed) continue;
                    EXPECT_EQ(Error.Kind, TErrorKind::PictureNotRead) << i;
                    EXPECT_EQ(Error.Entry, PictureNumberName(i));
                    EXPECT_TRUE(R.PictureFailed);
                    EXPECT_FALSE(R.PlacementFailed);
                    if (!Error.Cause) {
                        ADD_FAILURE() << "no cause for " << i;
                        continue;
                    }
                    EXPECT_EQ(Error.Cause->Kind, TErrorKind::RecordOutside) << i;
                    EXPECT_EQ(Error.Cause->Path, Archive);
                }
                return Results;
            };
            const std::string Whole = Dir / "whole/", Short = Dir / "short/";
            {
                auto A = K.Open(Archive);
                EXPECT_EQ(Export(*A, Whole), std::vector<TExportResult>(6, TExportResult::Written));
            }
            fs::resize_file(Archive, uintmax_t(Cut));
            auto A = K.Open(Archive);
            ASSERT_EQ(A->ImageCount(), 6);
            EXPECT_TRUE(A->ReadOnly());
            using R = TExportResult;
            EXPECT_EQ(Export(*A, Short), (std::vector<R>{R::Written, R::Written, R::Written,
                                                         R::Written, R::Failed, R::Failed}));
            const std::vector<std::string> Kept{"00000.BMP", "00001.BMP", "00002.BMP", "00003.BMP"};
            EXPECT_EQ(FileNames(Short), Kept);
            for (const std::string& Name : Kept)
                EXPECT_EQ(ReadWholeFile(Short + Name), ReadWholeFile(Whole + Name)) << Name;
            EXPECT_EQ(
                FileNames(Short + "Placements"),
                (std::vector<std::string>{"00000.txt", "00001.txt", "00002.txt", "00003.txt"}));
            // The grid still shows what is left of them.
            for (int i : {4, 5}) {
                int X = 0, Y = 0;
                EXPECT_TRUE(A->Get(i, X, Y)) << i;
            }
        }
    }
}

// An index cut inside its offset table before the archive is opened (in the middle of entry
// 3's offset): the archive opens read-only with the cut index told; the entries whose offsets
// the cut took away fail, in the batch and the single export's read, with the index's
// incomplete data as their cause, and write nothing; the entries the index still holds export
// as from the whole index. The grid still shows the placeholder for them.
TEST(ExportWorker, EntriesAnIndexCutInsideItsTableLostFail) {
    for (const TArchiveKind& K : CutKinds) {
        if (std::string(K.Name) == "pak") continue; // its index lies in the data file
        SCOPED_TRACE(K.Name);
        TTempDir Dir;
        const std::string Archive = Dir / K.File;
        K.Create(Archive);
        std::string Index;
        {
            auto A = K.Open(Archive);
            A->BeginUpdate(-1);
            for (int i = 0; i < 6; ++i)
                ASSERT_TRUE(A->Add(*NewArchiveDIB(8, 4 + i, 8), i + 1, -i, 0, nullptr));
            A->EndUpdate();
            Index = A->IndexFileName();
        }
        ASSERT_TRUE(fs::exists(Index));
        auto Export = [&](TGameImages& Images, const std::string& Out) {
            fs::create_directories(Out);
            const std::string Placements = MakeExportPlacementFolder(Out);
            std::vector<TExportResult> Results;
            for (int i = 0; i < 6; ++i) {
                TErrorInfo Error;
                const TExportOutcome R = ExportEntry(Images, i, Out, Placements, IMAGE_BMP, true,
                                                     SaldrevikExportPolicy(), Error);
                Results.push_back(R.Result);
                int X = 0, Y = 0;
                std::unique_ptr<TGraphic> Picture;
                TErrorInfo Single;
                EXPECT_EQ(ReadExportEntry(Images, i, true, X, Y, Picture, Single),
                          R.Result != TExportResult::Failed)
                    << i;
                if (R.Result != TExportResult::Failed) continue;
                EXPECT_FALSE(Picture) << i;
                for (const TErrorInfo* E : {&Error, &Single}) {
                    EXPECT_EQ(E->Kind, TErrorKind::PictureNotRead) << i;
                    EXPECT_EQ(E->Entry, PictureNumberName(i));
                    if (!E->Cause) {
                        ADD_FAILURE() << "no cause for " << i;
                        continue;
                    }
                    EXPECT_EQ(E->Cause->Kind, TErrorKind::DataEndsEarly) << i;
                    EXPECT_EQ(E->Cause->Path, Index);
                }
                EXPECT_TRUE(R.PictureFailed);
                EXPECT_FALSE(R.PlacementFailed);
            }
            return Results;
        };
        const std::string Whole = Dir / "whole/", Short = Dir / "short/";
        {
            auto A = K.Open(Archive);
            EXPECT_EQ(Export(*A, Whole), std::vector<TExportResult>(6, TExportResult::Written));
        }
        fs::resize_file(Index, fs::file_size(Index) - 3 * 4 + 2);
        auto A = K.Open(Archive);
        ASSERT_EQ(A->ImageCount(), 6);
        EXPECT_TRUE(A->ReadOnly());
        EXPECT_NE(A->OpenWarning().find("索引不完整"), std::string::npos) << A->OpenWarning();
        using R = TExportResult;
        EXPECT_EQ(Export(*A, Short), (std::vector<R>{R::Written, R::Written, R::Written, R::Failed,
                                                     R::Failed, R::Failed}));
        const std::vector<std::string> Kept{"00000.BMP", "00001.BMP", "00002.BMP"};
        EXPECT_EQ(FileNames(Short), Kept);
        for (const std::string& Name : Kept)
            EXPECT_EQ(ReadWholeFile(Short + Name), ReadWholeFile(Whole + Name)) << Name;
        EXPECT_EQ(FileNames(Short + "Placements"),
                  (std::vector<std::string>{"00000.txt", "00001.txt", "00002.txt"}));
        for (int i : {3, 4, 5}) {
            int X = 0, Y = 0;
            EXPECT_TRUE(A->Get(i, X, Y)) << i;
        }
    }
}

// A picture and its offset file are written both or neither: a picture that cannot be written
// (a file-size limit standing for a full disk) leaves no offset file, an offset file that
// cannot be written no picture, and no temporary file stays behind.
TEST(ExportWorker, APictureAndItsOffsetFileAreWrittenBothOrNeither) {
    TTempDir Dir;
    const std::string Archive = Dir / "a.wzl";
    TGameImages(Archive, t_Wzl).CreateFile(8, "");
    {
        TWzl A(Archive);
        A.Initialize();
        A.BeginUpdate(-1);
        // BMP files of 246, 438, 630 and 822 bytes.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(A.Add(*NewArchiveDIB(8 * (i + 1), 8, 24), i, -i, 0, nullptr));
        A.EndUpdate();
    }
    TWzl Images(Archive);
    Images.Initialize();
    const struct {
        const char* Name;
        rlim_t Limit;      // 0: none
        bool NoPlacements; // the offset files' folder is missing
        std::vector<std::string> Pictures;
        TErrorKind Kind; // of the failures
    } Cases[] = {
        {"limit", 500, false, {"00000.BMP", "00001.BMP"}, TErrorKind::PictureNotWritten},
        {"tiny limit", 4, false, {}, TErrorKind::PictureNotWritten},
        {"no offset folder", 0, true, {}, TErrorKind::OffsetNotWritten},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Out = Dir / (std::string(C.Name) + "/");
        fs::create_directories(Out);
        const std::string Placements = C.NoPlacements ? Out + "Missing/" : Out + "Placements/";
        if (!C.NoPlacements) fs::create_directories(Placements);
        int Failed = 0;
        {
            std::unique_ptr<TFileSizeLimit> Limit;
            if (C.Limit) Limit = std::make_unique<TFileSizeLimit>(C.Limit);
            for (int i = 0; i < 4; ++i) {
                TErrorInfo Error;
                const TExportOutcome R = ExportEntry(Images, i, Out, Placements, IMAGE_BMP, false,
                                                     SaldrevikExportPolicy(), Error);
                if (R.Result != TExportResult::Failed) continue;
                ++Failed;
                EXPECT_TRUE(R.PictureFailed && R.PlacementFailed) << i;
                EXPECT_EQ(Error.Kind, C.Kind) << i;
                ASSERT_TRUE(Error.Cause) << i;
                if (C.Limit) {
                    EXPECT_EQ(Error.Cause->SysError, EFBIG) << i;
                }
            }
        }
        EXPECT_EQ(Failed, 4 - int(C.Pictures.size()));
        EXPECT_EQ(FileNames(Out), C.Pictures);
        std::vector<std::string> Offsets;
        for (const std::string& P : C.Pictures) {
            Offsets.push_back(P.substr(0, 5) + ".txt");
            EXPECT_EQ(ReadWholeFile(Out + P), ExpectedBmp(Images, std::stoi(P)));
        }
        if (!C.NoPlacements) {
            EXPECT_EQ(FileNames(Placements), Offsets);
        }
        if (!C.Pictures.empty()) {
            EXPECT_EQ(ReadWholeFile(Placements + "00001.txt"),
                      (std::vector<uint8_t>{'1', '\r', '\n', '-', '1', '\r', '\n'}));
        }
    }
}

// An export over an older export whose offset file cannot take the new one's place (a folder
// stands there) fails for that picture, says which offset file, and leaves the older picture
// file as it was; the next picture, whose offset file can be written, replaces both.
TEST(ExportWorker, AFailedOffsetFileLeavesTheOlderPictureFile) {
    TTempDir Dir;
    const std::string Archive = Dir / "a.wzl";
    MakeArchive(Archive, 2, 8, 8);
    TWzl Images(Archive);
    Images.Initialize();
    const std::string Out = Dir / "out/";
    const std::string Placements = Out + "Placements/";
    fs::create_directories(Placements + "00000.txt/inside");
    const std::vector<uint8_t> Older{'o', 'l', 'd'};
    for (const char* Name : {"00000.BMP", "00001.BMP"})
        WriteBytes(Out + Name, Older);
    WriteBytes(Placements + "00001.txt", {'9', '\r', '\n'});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TErrorInfo Error;
        const TExportOutcome R = ExportEntry(Images, i, Out, Placements, IMAGE_BMP, false,
                                             SaldrevikExportPolicy(), Error);
        if (i == 0) {
            EXPECT_EQ(R.Result, TExportResult::Failed);
            EXPECT_TRUE(R.PictureFailed && R.PlacementFailed);
            EXPECT_EQ(Error.Kind, TErrorKind::OffsetNotWritten);
            EXPECT_EQ(Error.Path, Placements + "00000.txt");
            EXPECT_EQ(ReadWholeFile(Out + "00000.BMP"), Older);
        } else {
            EXPECT_NE(R.Result, TExportResult::Failed);
            EXPECT_EQ(ReadWholeFile(Out + "00001.BMP"), ExpectedBmp(Images, 1));
            EXPECT_EQ(ReadWholeFile(Placements + "00001.txt"),
                      (std::vector<uint8_t>{'1', '\r', '\n', '-', '1', '\r', '\n'}));
        }
    }
    EXPECT_EQ(FileNames(Out), (std::vector<std::string>{"00000.BMP", "00001.BMP"}));
    EXPECT_EQ(FileNames(Placements), std::vector<std::string>{"00001.txt"});
}

// Workers that cannot be started (no thread, or memory refused) are counted off at once with
// the reason: the running count tells only those that run and falls to 0 when they end.
TEST(ExportWorker, WorkersThatCannotStartAreCountedOffWithTheReason) {
    TTempDir Dir;
    const std::string Archive = Dir / "a.wzl";
    MakeArchive(Archive, 300, 4, 4);
    g_GameImages = std::make_unique<TWzl>(Archive);
    g_GameImages->Initialize();
    const std::string Out = Dir / "out/";
    fs::create_directories(Out);
    MakeExportPlacementFolder(Out);
    TSaveToImageFile::ProcessorOverride = 4;
    std::atomic<int> Ended{0};
    const TQueueProc Queue = [](std::function<void()> Call) { Call(); };
    const auto OnEnd = [&](TSaveToImageFile*) {
        DecRunningThreadCount(1);
        ++Ended;
    };
    const struct {
        const char* Name;
        std::function<void(const TSaveToImageFile&)> Refuse;
        int32_t NotStarted;
        bool Memory; // the cause is memory refused
    } Cases[] = {
        // 300 entries: two workers, [0, 150] and [151, 299].
        {"second thread refused",
         [](const TSaveToImageFile& W) {
             if (W.m_nMin > 0)
                 throw std::system_error(
                     std::make_error_code(std::errc::resource_unavailable_try_again));
         },
         149, false},
        {"memory refused", [](const TSaveToImageFile&) { throw std::bad_alloc(); }, 300, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Ended = 0;
        TSaveToImageFile::OnStarting = C.Refuse;
        TErrorInfo Why;
        const int32_t NotStarted =
            StartExportWorkers(Out, IMAGE_BMP, 0, 299, SaldrevikExportPolicy(), Queue, OnEnd, Why);
        EXPECT_EQ(NotStarted, C.NotStarted);
        EXPECT_EQ(Why.Kind, TErrorKind::WorkerNotStarted);
        ASSERT_TRUE(Why.Cause);
        if (C.Memory) {
            EXPECT_EQ(Why.Cause->Kind, TErrorKind::OutOfMemory);
        }
        EXPECT_TRUE(WaitUntil([&] { return GetRunningThreadCount() == 0; }, 60000ms));
        const TExportTally Tally = TallyExportWorkers();
        EXPECT_EQ(Tally.Failed, 0);
        EXPECT_EQ(ExportedSoFar(), 300 - C.NotStarted);
        FreeExportWorkers();
        EXPECT_EQ(Ended, C.NotStarted == 300 ? 0 : 1);
        EXPECT_EQ(GetRunningThreadCount(), 0);
    }
    TSaveToImageFile::OnStarting = nullptr;
    TSaveToImageFile::ProcessorOverride = 0;
    g_GameImages.reset();
}
