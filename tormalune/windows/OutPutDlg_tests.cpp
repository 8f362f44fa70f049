// Tests of Tormalune's batch export on its own Pak archives: the files of each format with
// their offset files, empty entries, the pictures read with Get, invalid ranges and an empty
// folder, failures counted and told, the dialog staying open and usable, and a long range
// written by several workers while the window serves its events.
#include "OutPutDlg.h"

#include "DIB.h"
#include "ExportWorker.h"
#include "PngImage.h"
#include "TestApp.h"
#include "TestPrompts.h"
#include "TestSupport.h"
#include "TormaluneArchives.h"
#include "TormaluneState.h"
#include "TormaluneTestArchives.h"
#include "VShare.h"
#include "Wis.h"
#include "WisTestSupport.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

using namespace tormtest;
namespace fs = std::filesystem;

namespace {

const std::string Password = "pw";

// A 16-bit Pak of Count pictures: picture i is 8 x (8 + i) at (i - 5, -i), except the
// entries in Empty, stored empty.
void MakePak(const std::string& Path, int Count, const std::vector<int>& Empty = {}) {
    MakeVantz(Path, Count, 16, Password, 1, [&Empty](int I) {
        const bool IsEmpty = std::find(Empty.begin(), Empty.end(), I) != Empty.end();
        return IsEmpty ? Picture(1, 1, 16) : Picture(8, 8 + I, 16, I);
    });
}

// A Pak that counts the calls of GetBitmap, whose picture the archive owns and a repaint
// may replace: the export must not use it.
class TCountingVantz : public TVantz {
public:
    using TVantz::TVantz;
    TGraphic* GetBitmap(int Index) override {
        ++GetBitmapCalls;
        return TVantz::GetBitmap(Index);
    }
    int GetBitmapCalls = 0;
};

std::vector<std::string> FilesIn(const std::string& Folder) {
    std::vector<std::string> Names;
    for (const auto& E : fs::recursive_directory_iterator(Folder))
        Names.push_back(fs::relative(E.path(), Folder).string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

class TormOutPutDlg : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
        g_ExceptionLog.Clear();
        Path = Dir / "a.Pak";
        MakePak(Path, 8, {4});
        Out = Dir / "out/";
        fs::create_directory(Out);
        Dlg = std::make_unique<TfrmOutPutDlg>();
        Dlg->show();
    }
    void TearDown() override {
        Dlg.reset();
        g_GameImages.reset();
        EXPECT_FALSE(g_boBusy);
        g_boBusy = false;
    }
    void Run(const std::string& Folder, int Format, int Start, int Stop) {
        Dlg->EditFileDir->setText(QString::fromStdString(Folder));
        Dlg->SetImageFormat(Format);
        Dlg->EditX->setValue(Start);
        Dlg->EditY->setValue(Stop);
        Dlg->BitBtnOKClick();
    }
    TTempFolder Dir;
    std::string Path, Out;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmOutPutDlg> Dlg;
};

} // namespace

TEST_F(TormOutPutDlg, ExportsPicturesWithOffsetsAndAnEmptyFileForAnEmptyEntry) {
    auto* A = new TCountingVantz(Path);
    A->InputPassWord(Password);
    A->Initialize();
    g_GameImages.reset(A);
    const std::string Before = ReadFile(Path);
    // Blanks around the folder are dropped and a separator is added.
    Run(" " + Out.substr(0, Out.size() - 1) + " ", 0, 3, 5);
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出成功 ！！！"});
    EXPECT_EQ(FilesIn(Out),
              (std::vector<std::string>{"00003.BMP", "00004.BMP", "00005.BMP", "Placements",
                                        "Placements/00003.txt", "Placements/00005.txt"}));
    EXPECT_EQ(fs::file_size(Out + "00004.BMP"), 0u);
    for (int i : {3, 5}) {
        TDIB Bmp;
        Bmp.LoadFromFile(Out + "0000" + std::to_string(i) + ".BMP");
        EXPECT_EQ(Bmp.Width(), 8);
        EXPECT_EQ(Bmp.Height(), 8 + i);
        EXPECT_EQ(ReadFile(Out + "Placements/0000" + std::to_string(i) + ".txt"),
                  std::to_string(i - 5) + "\r\n-" + std::to_string(i) + "\r\n");
    }
    EXPECT_EQ(A->GetBitmapCalls, 0);
    EXPECT_EQ(ReadFile(Path), Before);
    // The dialog stays open, ready for the next export.
    EXPECT_TRUE(Dlg->isVisible());
    EXPECT_TRUE(Dlg->BitBtnOK->isEnabled() && Dlg->BitBtnClose->isEnabled());
    EXPECT_EQ(Dlg->ProgressBar->value(), 3);
    EXPECT_EQ(g_ExceptionLog.Count(), 0);
}

TEST_F(TormOutPutDlg, AFolderTypedWithAFinalSeparatorIsTaken) {
    g_GameImages = OpenVantz(Path, Password);
    const std::string Bare = Out.substr(0, Out.size() - 1);
    for (const std::string& Typed : {Bare + "\\", Bare + "/", Bare + "//", Bare + "/\\"}) {
        SCOPED_TRACE(Typed);
        fs::remove_all(Out);
        fs::create_directory(Out);
        Prompts.Asked.clear();
        Run(Typed, 0, 1, 1);
        EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出成功 ！！！"});
        EXPECT_EQ(FilesIn(Out),
                  (std::vector<std::string>{"00001.BMP", "Placements", "Placements/00001.txt"}));
    }
    // Nothing was written beside the folder.
    EXPECT_EQ(FilesIn(Dir.Path()).size(), FilesIn(Out).size() + 2); // a.Pak and out
}

TEST_F(TormOutPutDlg, EachFormatWritesItsKindOfFile) {
    g_GameImages = OpenVantz(Path, Password);
    struct Case {
        int Format;
        const char* Name;
        std::string Head; // the file's first bytes
    } Cases[] = {
        {0, "00002.BMP", "BM"},
        {1, "00002.PNG", "\x89PNG"},
        // an uncompressed-colour-map-less, run-length true-colour TGA
        {2, "00002.TGA", std::string("\0\0\x0a", 3)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Run(Out, C.Format, 2, 2);
        const std::string File = ReadFile(Out + C.Name);
        ASSERT_GE(File.size(), C.Head.size());
        EXPECT_EQ(File.substr(0, C.Head.size()), C.Head);
        EXPECT_TRUE(fs::exists(Out + "Placements/00002.txt"));
    }
    TPngImage Png;
    Png.LoadFromFile(Out + "00002.PNG");
    EXPECT_EQ(Png.Width(), 8);
    EXPECT_EQ(Png.Height(), 10);
}

TEST_F(TormOutPutDlg, AnInvalidRangeExportsNothingSilentlyAndAnEmptyFolderIsRefused) {
    g_GameImages = OpenVantz(Path, Password);
    const int Count = g_GameImages->ImageCount();
    struct Case {
        int Start, Stop;
    } Cases[] = {{0, Count}, {-1, 2}, {3, 2}};
    for (const Case& C : Cases) {
        Run(Out, 0, C.Start, C.Stop);
        EXPECT_TRUE(FilesIn(Out).empty());
        EXPECT_TRUE(Prompts.Messages().isEmpty());
        EXPECT_FALSE(g_boBusy);
        EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
    }
    Run("  ", 0, 0, 1);
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片导出失败 ！！！\n"));
    EXPECT_TRUE(FilesIn(Out).empty());
    // Still usable.
    Prompts.Asked.clear();
    Run(Out, 0, 0, 0);
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出成功 ！！！"});
    EXPECT_TRUE(fs::exists(Out + "00000.BMP"));
}

TEST_F(TormOutPutDlg, FilesThatCannotBeWrittenAreCountedAndTold) {
    g_GameImages = OpenVantz(Path, Password);
    const std::string Before = ReadFile(Path);
    Run(Dir / "missing/", 0, 1, 3);
    const QStringList Shown = Prompts.Messages();
    ASSERT_EQ(Shown.size(), 1);
    // The folder is named as missing; nothing was tried.
    EXPECT_EQ(Shown[0], QString::fromStdString("图片导出失败 ！！！\n文件夹“" + (Dir / "missing") +
                                               "”不存在"))
        << Shown[0].toStdString();
    EXPECT_FALSE(g_boBusy);
    EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
    EXPECT_EQ(ReadFile(Path), Before);
    EXPECT_EQ(g_ExceptionLog.Count(), 0);

    // Pictures whose names are taken by folders are counted, and the first reason is told.
    Prompts.Asked.clear();
    const std::string Blocked = Dir / "blocked/";
    for (const char* Name : {"00001.BMP", "00002.BMP", "00003.BMP"})
        fs::create_directories(Blocked + Name);
    Run(Blocked, 0, 1, 3);
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_EQ(
        Prompts.Messages()[0],
        QString::fromStdString("图片导出失败 ！！！\n3 张图片中有 3 张图片和 3 个坐标文件未能写入："
                               "图片 00001 未能写入：文件“" +
                               Blocked + "00001.BMP”不能被新内容替换：这是一个文件夹"));
    // A picture and its offset file are written both or neither.
    EXPECT_TRUE(fs::is_empty(Blocked + "Placements"));
    EXPECT_EQ(g_ExceptionLog.Count(), 1);
    EXPECT_FALSE(g_boBusy);
}

// A WIS that another program cut short while it was open: the entries whose bytes are gone
// are failures, counted and told, and get no file; an entry that holds no picture still gets
// its empty file.
TEST_F(TormOutPutDlg, EntriesOfAWisCutShortAreFailuresNotASuccess) {
    const std::string Archive = Dir / "a.wis";
    std::vector<int> Widths(20, 4);
    Widths[2] = 0;
    std::vector<int64_t> Ends;
    WriteBytes(Archive, BuildTestWis(Widths, &Ends));
    g_GameImages = CreateTormaluneImages(Archive, t_Wis);
    g_GameImages->Initialize();
    ASSERT_EQ(g_GameImages->ImageCount(), 20);
    fs::resize_file(Archive, uintmax_t(Ends[4]));
    Run(Out, 0, 0, 19);
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QString::fromStdString(
                  "图片导出失败 ！！！\n20 张图片中有 15 张图片和 0 个坐标文件未能写入：图片 00005 "
                  "未能从资源文件读出：文件“" +
                  Archive + "”已损坏：图片记录超出文件末尾")});
    EXPECT_EQ(FilesIn(Out), (std::vector<std::string>{
                                "00000.BMP", "00001.BMP", "00002.BMP", "00003.BMP", "00004.BMP",
                                "Placements", "Placements/00000.txt", "Placements/00001.txt",
                                "Placements/00003.txt", "Placements/00004.txt"}));
    EXPECT_EQ(fs::file_size(Out + "00002.BMP"), 0u);
    EXPECT_GT(fs::file_size(Out + "00004.BMP"), 0u);
}

// A WZL and a Pak cut short before they are opened: the entries whose records the end of the
// file cut are failures, counted and told, and get no file, not even an empty one; an entry that
// the format leaves empty still gets its empty file, and the others are written as from the
// whole file.
TEST_F(TormOutPutDlg, EntriesOfAnArchiveCutShortBeforeItIsOpenedAreFailures) {
    const struct {
        const char* File;
        TImageType Kind;
    } Cases[] = {{"c.wzl", t_Wzl}, {"c.Pak", t_Korvelund}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string Archive = Dir / C.File;
        if (C.Kind == t_Wzl)
            MakeWzl(Archive, 6, 0,
                    [](int I) { return I == 1 ? Picture(1, 1) : NumberedPicture(I); });
        else
            MakePak(Archive, 6, {1});
        auto Open = [&] {
            g_GameImages = CreateTormaluneImages(Archive, C.Kind);
            g_GameImages->InputPassWord(Password);
            g_GameImages->Initialize();
            ASSERT_EQ(g_GameImages->ImageCount(), 6);
        };
        const std::string Whole = Dir / (std::string(C.File) + " whole/"),
                          Short = Dir / (std::string(C.File) + " short/");
        fs::create_directories(Whole);
        fs::create_directories(Short);
        Open();
        Run(Whole, 0, 0, 5);
        const TImageData* Rec = g_GameImages->Record(4);
        ASSERT_TRUE(Rec && Rec->DataSize > Rec->HeaderSize + 1);
        const int64_t Cut = int64_t(Rec->OffSet) + Rec->HeaderSize + 1;
        g_GameImages.reset();
        fs::resize_file(Archive, uintmax_t(Cut));
        Open();
        Prompts.Asked.clear();
        Run(Short, 0, 0, 5);
        EXPECT_EQ(Prompts.Messages(),
                  QStringList{QString::fromStdString(
                      "图片导出失败 ！！！\n6 张图片中有 2 张图片和 0 个坐标文件未能写入：图片 "
                      "00004 未能从资源文件读出：文件“" +
                      Archive + "”已损坏：图片记录超出文件末尾")});
        EXPECT_EQ(FilesIn(Short),
                  (std::vector<std::string>{"00000.BMP", "00001.BMP", "00002.BMP", "00003.BMP",
                                            "Placements", "Placements/00000.txt",
                                            "Placements/00002.txt", "Placements/00003.txt"}));
        EXPECT_EQ(fs::file_size(Short + "00001.BMP"), 0u);
        for (const char* Name : {"00000.BMP", "00002.BMP", "00003.BMP", "Placements/00002.txt"})
            EXPECT_EQ(ReadFile(Short + Name), ReadFile(Whole + Name)) << Name;
        g_GameImages.reset();
    }
}

// A WZL and a WIL whose index is cut inside its offset table before they are opened: the
// entries whose offsets the cut took away are failures, counted and told with the index's
// incomplete data as their cause, and get no file, not even an empty one; the others are
// written as from the whole index.
TEST_F(TormOutPutDlg, EntriesAnIndexCutInsideItsTableLostAreFailures) {
    const struct {
        const char* File;
        const char* Index;
        TImageType Kind;
    } Cases[] = {{"i.wzl", "i.wzx", t_Wzl}, {"i.wil", "i.WIX", t_Wil}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string Archive = Dir / C.File, Index = Dir / C.Index;
        if (C.Kind == t_Wzl)
            MakeWzl(Archive, 6);
        else
            MakeWil(Archive, 6, 8);
        ASSERT_TRUE(fs::exists(Index));
        auto Open = [&] {
            g_GameImages = CreateTormaluneImages(Archive, C.Kind);
            g_GameImages->Initialize();
            ASSERT_EQ(g_GameImages->ImageCount(), 6);
        };
        const std::string Whole = Dir / (std::string(C.File) + " whole/"),
                          Short = Dir / (std::string(C.File) + " short/");
        fs::create_directories(Whole);
        fs::create_directories(Short);
        Open();
        Run(Whole, 0, 0, 5);
        g_GameImages.reset();
        // The index ends inside the offset of entry 3.
        fs::resize_file(Index, fs::file_size(Index) - 3 * 4 + 2);
        Open();
        EXPECT_TRUE(g_GameImages->ReadOnly());
        Prompts.Asked.clear();
        Run(Short, 0, 0, 5);
        EXPECT_EQ(Prompts.Messages(),
                  QStringList{QString::fromStdString(
                      "图片导出失败 ！！！\n6 张图片中有 3 张图片和 0 个坐标文件未能写入：图片 "
                      "00003 未能从资源文件读出：文件“" +
                      Index + "”的数据不完整")});
        std::vector<std::string> Kept;
        for (const std::string& Name : FilesIn(Whole))
            if (Name.find("00003") == std::string::npos &&
                Name.find("00004") == std::string::npos && Name.find("00005") == std::string::npos)
                Kept.push_back(Name);
        EXPECT_EQ(FilesIn(Short), Kept);
        EXPECT_GT(Kept.size(), 3u);
        for (const std::string& Name : Kept) {
            if (!fs::is_directory(Short + Name)) {
                EXPECT_EQ(ReadFile(Short + Name), ReadFile(Whole + Name)) << Name;
            }
        }
        g_GameImages.reset();
    }
}

// Workers that cannot be started leave neither the busy flag nor the running count set: the
// export is told as failed and the dialog closes again.
TEST_F(TormOutPutDlg, WorkersThatCannotStartAreToldAndLeaveTheDialogUsable) {
    g_GameImages = OpenVantz(Path, Password);
    TSaveToImageFile::OnStarting = [](const TSaveToImageFile&) { throw std::bad_alloc(); };
    Run(Out, 0, 0, 7);
    TSaveToImageFile::OnStarting = nullptr;
    const QString Head = QStringLiteral(
        "图片导出失败 ！！！\n8 张图片中有 8 张图片和 0 个坐标文件未能写入：导出线程未能启动：");
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith(Head)) << Prompts.Messages()[0].toStdString();
    EXPECT_GT(Prompts.Messages()[0].size(), Head.size());
    EXPECT_FALSE(g_boBusy);
    EXPECT_EQ(GetRunningThreadCount(), 0);
    EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
    EXPECT_TRUE(FilesIn(Out) == std::vector<std::string>{} ||
                FilesIn(Out) == std::vector<std::string>{"Placements"});
    Dlg->BitBtnCloseClick();
    EXPECT_FALSE(Dlg->isVisible());
}

TEST_F(TormOutPutDlg, NothingRunsOrClosesWhileBusy) {
    g_GameImages = OpenVantz(Path, Password);
    g_boBusy = true;
    Run(Out, 0, 0, 1);
    EXPECT_TRUE(FilesIn(Out).empty());
    Dlg->BitBtnCloseClick();
    Dlg->reject();
    EXPECT_TRUE(Dlg->isVisible());
    g_boBusy = false;
    Dlg->BitBtnCloseClick();
    EXPECT_FALSE(Dlg->isVisible());
}

TEST_F(TormOutPutDlg, ALongRangeRunsOnSeveralWorkersWhileTheWindowServesItsEvents) {
    // 300 entries: two workers; every 7th entry empty, so each worker meets empty entries.
    std::vector<int> Empty;
    for (int i = 0; i < 300; i += 7)
        Empty.push_back(i);
    const std::string Big = Dir / "big.Pak";
    MakeVantz(Big, 300, 16, Password, 1, [&Empty](int I) {
        const bool IsEmpty = std::find(Empty.begin(), Empty.end(), I) != Empty.end();
        return IsEmpty ? Picture(1, 1, 16) : Picture(8, 8 + I % 20, 16, I);
    });
    g_GameImages = OpenVantz(Big, Password);
    TSaveToImageFile::ProcessorOverride = 4;
    // A timer event during the export: the click serves the window's events while it waits.
    bool Served = false, BusyMeanwhile = false, ButtonsOff = false;
    QTimer::singleShot(0, Dlg.get(), [&] {
        Served = true;
        BusyMeanwhile = g_boBusy;
        ButtonsOff = !Dlg->BitBtnOK->isEnabled() && !Dlg->BitBtnClose->isEnabled();
        Dlg->reject(); // refused while busy
    });
    Run(Out, 0, 0, 299);
    TSaveToImageFile::ProcessorOverride = 0;
    EXPECT_TRUE(Served && BusyMeanwhile && ButtonsOff);
    EXPECT_TRUE(Dlg->isVisible());
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出成功 ！！！"});
    EXPECT_EQ(Dlg->ProgressBar->maximum(), 300);
    EXPECT_EQ(Dlg->ProgressBar->value(), 300);
    EXPECT_EQ(GetRunningThreadCount(), 0);
    EXPECT_TRUE(g_ExportThreads.empty());
    int Pictures = 0, Placements = 0;
    for (int i = 0; i < 300; ++i) {
        char Name[16];
        std::snprintf(Name, sizeof Name, "%05d", i);
        const bool IsEmpty = i % 7 == 0;
        ASSERT_TRUE(fs::exists(Out + Name + ".BMP")) << Name;
        if (IsEmpty) {
            EXPECT_EQ(fs::file_size(Out + Name + ".BMP"), 0u) << Name;
        } else {
            TDIB Bmp;
            Bmp.LoadFromFile(Out + Name + ".BMP");
            Pictures += Bmp.Height() == 8 + i % 20;
        }
        Placements += fs::exists(Out + "Placements/" + Name + ".txt");
    }
    EXPECT_EQ(Pictures, 300 - int(Empty.size()));
    EXPECT_EQ(Placements, 300 - int(Empty.size()));
    EXPECT_EQ(ReadFile(Out + "Placements/00299.txt"), "294\r\n-299\r\n");
}
