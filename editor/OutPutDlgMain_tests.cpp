// Tests of the batch export dialog: exports of real and stand-in archives to temp folders
// (names, kinds, offset files), a worker's split, the range and folder checks, the busy flag
// and close refusal, failures reported, and the 批量导出 button.
#include "OutPutDlgMain.h"

#include "Bitmap.h"
#include "FileFind.h"
#include "ImageLoad.h"
#include "Main.h"
#include "PngImage.h"
#include "TestApp.h"
#include "TestPrompts.h"
#include "TestSupport.h"
#include "ThumbGrid.h"
#include "VShare.h"
#include "Wis.h"
#include "WisTestSupport.h"
#include "Wzl.h"
#include "ZLibEx.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

using TRanges = std::vector<TExportRange>;

// An archive of Count 8 x 8 8-bit pictures with offsets (i, -i). Entries in Empty give no
// picture, those in Alpha a PNG picture with alpha, Throw raises. Get checks that no two
// threads are inside it at once.
class TFakeArchive : public TGameImages {
public:
    // Setting the count and the initialized flag directly lets ImageCount and Get work without any
    // archive file on disk.
    explicit TFakeArchive(int Count) : TGameImages("fake", t_Wzl) {
        FImageCount = Count;
        FInitialized = true;
    }
    std::unique_ptr<TGraphic> Get(int Index, int& px, int& py) override {
        // Inside counts the callers in Get at the same moment. TLeave decrements it on every exit,
        // including the throw below, so Overlapped records any two threads reading at once.
        if (++Inside > 1) Overlapped = true;
        struct TLeave {
            std::atomic<int>& N;
            ~TLeave() { --N; }
        } Leave{Inside};
        // The throw is checked before the range and Empty tests, so the chosen index always
        // raises.
        if (Index == Throw) throw EZDecompressionError("damaged entry");
        if (Index < 0 || Index >= FImageCount || Empty.count(Index)) return nullptr;
        // Offsets (i, -i) make each offsets file predictable; entry 3, for example, is expected as
        // "3\r\n-3\r\n".
        px = Index;
        py = -Index;
        if (Alpha.count(Index)) {
            // Alpha entries are 4 x 4 with alpha x*60 per column, so their files are told apart
            // from the 8-pixel-wide plain ones by width.
            auto P = std::make_unique<TPngImage>(COLOR_RGBALPHA, 4, 4);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    P->AlphaScanline(y)[x] = uint8_t(x * 60);
            return P;
        }
        auto D = NewArchiveDIB(8, 8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                D->ScanLine(y)[x] = uint8_t(Index + x);
        return D;
    }
    std::set<int> Empty, Alpha;
    int Throw = -1;
    std::atomic<int> Inside{0};
    std::atomic<bool> Overlapped{false};
};

// Returns the file's bytes unchanged, so line ends such as "\r\n" can be compared exactly.
std::string ReadBytes(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
}

class OutPut : public ::testing::Test {
protected:
    // The global flags are reset because each test shares them with the dialog. g_sAppPath points
    // at Dir, where later tests read SaldrevikLog.txt.
    void SetUp() override {
        TestApp();
        g_boBusy = false;
        g_sAppPath = Dir.Path();
        SetRunningThreadCount(0);
        Dlg = std::make_unique<TfrmOutPutDlg>();
    }
    // The dialog goes first so its destructor frees the workers before the archive they read is
    // dropped. The checks then prove that no test leaves the flags set.
    void TearDown() override {
        Dlg.reset();
        g_GameImages.reset();
        TSaveToImageFile::ProcessorOverride = 0;
        EXPECT_FALSE(g_boBusy);
        EXPECT_EQ(GetRunningThreadCount(), 0);
        g_boBusy = false;
    }
    // The reference points into g_GameImages and stays valid only until that pointer is reset or
    // replaced.
    TFakeArchive& UseFake(int Count) {
        auto A = std::make_unique<TFakeArchive>(Count);
        TFakeArchive& Ref = *A;
        g_GameImages = std::move(A);
        return Ref;
    }
    void SetFields(int Start, int Stop, int Format, const std::string& Folder) {
        Dlg->EditX->setValue(Start);
        Dlg->EditY->setValue(Stop);
        Dlg->SetImageFormat(Format);
        Dlg->EditFileDir->setText(QString::fromStdString(Folder));
    }
    // Starts the threaded export and waits for its end.
    void Export(int Start, int Stop, int Format, const std::string& Folder) {
        SetFields(Start, Stop, Format, Folder);
        Dlg->BitBtnOK2Click();
        Wait();
    }
    // Timer1 stops only in the tick that ends the export. qWaitFor runs the event loop so that
    // queued end handlers and ticks happen.
    void Wait() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Dlg->Timer1->isActive(); }, HangLimitMs));
    }
    TTempFolder Dir;
    TTempFolder Out;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmOutPutDlg> Dlg;
};

} // namespace

TEST_F(OutPut, DialogControls) {
    EXPECT_EQ(Dlg->windowTitle(), "批量导出图片");
    EXPECT_EQ(Dlg->size(), QSize(262, 276));
    const QStringList Kinds = {"PNG", "BMP", "TGA", "自动"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Dlg->RadioGroupImageFormatItems->button(i)->text(), Kinds[i]);
    EXPECT_EQ(Dlg->ImageFormat(), 0);
    EXPECT_EQ(Dlg->RadioGroupImageFormat->toolTip(),
              "自动模式会根据存储的文件格式导出相应的文件格式");
    EXPECT_EQ(Dlg->BitBtnOK2->text(), "高速导出");
    EXPECT_EQ(Dlg->BitBtnClose->text(), "取消");
    EXPECT_TRUE(Dlg->BitBtnOK->isHidden());
    EXPECT_EQ(Dlg->Timer1->interval(), 500);
    EXPECT_FALSE(Dlg->Timer1->isActive());
    EXPECT_TRUE(Dlg->Label1->text().startsWith("大批量导出文件时，\n"));

    UseFake(7);
    int Shown = 0;
    Prompts.OnExec = [&](QDialog& D) {
        EXPECT_EQ(&D, Dlg.get());
        ++Shown;
        return 0;
    };
    Dlg->ProgressBar->setValue(30);
    // Open takes the range and resets the bar, which was set to 30 above, back to 0 out of 100.
    Dlg->Open(2, 6);
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(Dlg->EditX->value(), 2);
    EXPECT_EQ(Dlg->EditY->value(), 6);
    EXPECT_EQ(Dlg->ProgressBar->value(), 0);
    EXPECT_EQ(Dlg->ProgressBar->maximum(), 100);

    // The second answer cancels the folder prompt, so the typed folder must stay unchanged.
    Prompts.Answers = {QString::fromStdString(Out.Path()), std::nullopt};
    Dlg->EditFileDirButtonClick();
    EXPECT_EQ(Dlg->EditFileDir->text().toStdString(), Out.Path());
    Dlg->EditFileDirButtonClick();
    EXPECT_EQ(Dlg->EditFileDir->text().toStdString(), Out.Path());
    EXPECT_EQ(Prompts.Asked[1].Caption, "浏览文件夹");
}

TEST_F(OutPut, WritesNumberedPicturesAndOffsetFilesOfARealArchive) {
    const std::string Path = Dir / "a.wzl";
    TGameImages(Path, t_Wzl).CreateFile(8, "");
    {
        TWzl W(Path);
        W.Initialize();
        W.BeginUpdate(-1);
        for (int i = 0; i < 6; ++i) {
            auto Pic = NewArchiveDIB(8 + i, 6, 8);
            auto Alpha = NewArchiveDIB(8 + i, 6, 8);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8 + i; ++x) {
                    Pic->ScanLine(y)[x] = uint8_t(200 + x);
                    Alpha->ScanLine(y)[x] = 255;
                }
            // Entries 4 and 5 carry an alpha plane.
            ASSERT_TRUE(W.Add(*Pic, i * 3, -i, 0, i >= 4 ? Alpha.get() : nullptr));
        }
        W.EndUpdate();
    }
    auto W = std::make_unique<TWzl>(Path);
    W->Initialize();
    g_GameImages = std::move(W);

    // Without the trailing "/": it is added.
    std::string Folder = Out.Path();
    Folder.pop_back();
    // Kind 3 (自动) writes the plain entries as BMP and the alpha entries 4 and 5 as PNG.
    Export(1, 5, 3, Folder);
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出成功 ！！！"});
    EXPECT_EQ(FileNamesIn(Out.Path()), (std::set<std::string>{"00001.BMP", "00002.BMP", "00003.BMP",
                                                          "00004.PNG", "00005.PNG"}));
    EXPECT_EQ(
        FileNamesIn(Out / "Placements"),
        (std::set<std::string>{"00001.txt", "00002.txt", "00003.txt", "00004.txt", "00005.txt"}));
    EXPECT_EQ(ReadBytes(Out / "Placements/00003.txt"), "9\r\n-3\r\n");
    TDIB Back;
    Back.LoadFromFile(Out / "00002.BMP");
    EXPECT_EQ(Back.Width(), 10);
    EXPECT_EQ(Back.BitCount(), 8);
    TPngImage Png;
    Png.LoadFromFile(Out / "00005.PNG");
    EXPECT_EQ(Png.Width(), 13);
    EXPECT_TRUE(Png.HasAlpha());
    EXPECT_FALSE(g_boBusy);
    EXPECT_EQ(Dlg->ProgressBar->maximum(), 5);
    EXPECT_EQ(Dlg->ProgressBar->value(), 5);
    EXPECT_TRUE(Dlg->BitBtnOK2->isEnabled());
    EXPECT_TRUE(Dlg->BitBtnClose->isEnabled());
    EXPECT_TRUE(g_ExportThreads.empty());
}

TEST_F(OutPut, EachKindWritesItsExtensionAndEmptyEntriesNothing) {
    struct Case {
        int Format;
        const char *Plain, *Alpha;
    } Cases[] = {
        {0, ".PNG", ".PNG"}, {1, ".BMP", ".BMP"}, {2, ".TGA", ".TGA"}, {3, ".BMP", ".PNG"}};
    for (const Case& C : Cases) {
        TTempFolder Target;
        TFakeArchive& A = UseFake(4);
        // Entry 1 gives no picture: no file, no offsets file, and still a success message.
        A.Empty = {1};
        A.Alpha = {3};
        Prompts.Asked.clear();
        Export(0, 3, C.Format, Target.Path());
        EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出成功 ！！！"}) << C.Format;
        EXPECT_EQ(FileNamesIn(Target.Path()), (std::set<std::string>{"00000" + std::string(C.Plain),
                                                                 "00002" + std::string(C.Plain),
                                                                 "00003" + std::string(C.Alpha)}))
            << C.Format;
        EXPECT_EQ(FileNamesIn(Target / "Placements"),
                  (std::set<std::string>{"00000.txt", "00002.txt", "00003.txt"}));
        // Each file reads back in its kind, the 8-bit pictures too.
        for (const std::string& Name :
             {"00002" + std::string(C.Plain), "00003" + std::string(C.Alpha)}) {
            TBitmap B;
            EXPECT_TRUE(LoadImageFile(Target / Name, B, IMAGE_BY_EXTENSION)) << Name;
            // Name[4] is the last digit of the number: entry 2 is an 8-wide plain picture, entry 3
            // a 4-wide alpha one.
            EXPECT_EQ(B.Width(), Name[4] == '2' ? 8 : 4) << Name;
        }
        // Workers must never call Get at the same time.
        EXPECT_FALSE(A.Overlapped);
    }
}

TEST_F(OutPut, TheWindowThreadExportWritesTheSame) {
    // Kind 1 on the window thread with entry 0 empty: only entries 1 and 2 are written.
    UseFake(3).Empty = {0};
    SetFields(0, 2, 1, Out.Path());
    Dlg->BitBtnOKClick();
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出成功 ！！！"});
    EXPECT_EQ(FileNamesIn(Out.Path()), (std::set<std::string>{"00001.BMP", "00002.BMP"}));
    EXPECT_EQ(ReadBytes(Out / "Placements/00002.txt"), "2\r\n-2\r\n");
    EXPECT_FALSE(g_boBusy);
}

TEST_F(OutPut, InvalidRangesAndAnEmptyFolderExportNothingAndLeaveTheDialogUsable) {
    struct Case {
        int Start, Stop;
        std::string Folder;
    } Cases[] = {{-1, 3, Out.Path()}, {3, 2, Out.Path()}, {0, 5, Out.Path()}, {0, 4, "  "}};
    UseFake(5);
    for (const Case& C : Cases) {
        Prompts.Asked.clear();
        SetFields(C.Start, C.Stop, 0, C.Folder);
        Dlg->BitBtnOK2Click();
        ASSERT_EQ(Prompts.Messages().size(), 1);
        EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片导出失败 ！！！\n")) << C.Start;
        EXPECT_FALSE(g_boBusy);
        EXPECT_FALSE(Dlg->Timer1->isActive());
        EXPECT_TRUE(Dlg->BitBtnOK2->isEnabled());
        EXPECT_TRUE(Dlg->BitBtnClose->isEnabled());
        EXPECT_TRUE(FileNamesIn(Out.Path()).empty());
    }
    // Nothing happens without an archive or while busy.
    Prompts.Asked.clear();
    g_boBusy = true;
    Dlg->BitBtnOK2Click();
    g_boBusy = false;
    g_GameImages.reset();
    Dlg->BitBtnOK2Click();
    EXPECT_TRUE(Prompts.Asked.empty());
}

// A folder typed with a final "\" names another folder than the one beside it: the message
// names it as typed, not the folder that exists.
TEST_F(OutPut, AMissingFolderIsNamedAsTyped) {
    UseFake(5);
    // The backslash is not a separator here, so the path names a folder that does not exist.
    const std::string Typed = Out.Path() + "\\";
    SetFields(0, 4, 0, Typed);
    Dlg->BitBtnOK2Click();
    EXPECT_EQ(Prompts.Messages(), QStringList{QString::fromStdString(
                                      "图片导出失败 ！！！\n文件夹“" + Typed + "”不存在")});
    EXPECT_TRUE(FileNamesIn(Out.Path()).empty());
}

TEST_F(OutPut, WorkersAreCountedByTheRange) {
    struct Case {
        int Stop;
        size_t Workers;
    } Cases[] = {{99, 1}, {100, 2}, {999, 4}};
    UseFake(1000);
    for (const Case& C : Cases) {
        TTempFolder Target;
        SetFields(0, C.Stop, 1, Target.Path());
        Dlg->BitBtnOK2Click();
        {
            // The list is read under its lock because workers may still be adding to it.
            std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
            EXPECT_EQ(g_ExportThreads.size(), C.Workers);
        }
        Wait();
        EXPECT_EQ(FileNamesIn(Target.Path()).size(), size_t(C.Stop + 1));
    }
}

// The workers of one export share its offsets folder, found once: the folder listings of an
// export do not grow with its workers, also for a folder spelled otherwise, and each offset
// file is written under its exact name.
TEST_F(OutPut, TheOffsetsFolderIsFoundOnceForAllTheWorkers) {
    UseFake(1000);
    TSaveToImageFile::ProcessorOverride = 4;
    std::vector<int64_t> Listings;
    for (const int Stop : {29, 999}) { // one worker, four
        TTempFolder Target;
        fs::create_directory(Target / "placements");
        // A differently cased offsets file already exists. It must stay untouched, which is why
        // Stop+2 files are expected below.
        std::ofstream(Target / "placements/00003.TXT", std::ios::binary) << "old\r\n";
        const int64_t Before = FolderListingCount();
        Export(0, Stop, 1, Target.Path());
        Listings.push_back(FolderListingCount() - Before);
        EXPECT_EQ(FileNamesIn(Target / "placements").size(), size_t(Stop + 2));
        EXPECT_EQ(ReadBytes(Target / "placements/00003.txt"), "3\r\n-3\r\n");
        EXPECT_EQ(ReadBytes(Target / "placements/00003.TXT"), "old\r\n");
    }
    // The number of folder listings is the same for one worker as for four.
    EXPECT_EQ(Listings[0], Listings[1]);
}

TEST_F(OutPut, AWorkerPastItsFiveHundredthEntryHandsItsRestToNewWorkers) {
    TFakeArchive& A = UseFake(701);
    TSaveToImageFile::ProcessorOverride = 4;
    QObject Context;
    int Ended = 0;
    // One worker over entries 0 to 700 in kind 1, started by hand without the dialog.
    auto First = std::make_shared<TSaveToImageFile>(Out.Path(), 1, 0, 700);
    First->SetOnTerminate(QueueTo(&Context), [&](TSaveToImageFile*) {
        ++Ended;
        DecRunningThreadCount(1);
    });
    fs::create_directory(Out / "Placements");
    // The count is set for the one worker started here; the workers it hands entries to are added
    // to g_ExportThreads.
    SetRunningThreadCount(1);
    {
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        g_ExportThreads = {First};
    }
    First->Start();
    ASSERT_TRUE(QTest::qWaitFor([] { return GetRunningThreadCount() == 0; }, HangLimitMs));
    std::vector<std::shared_ptr<TSaveToImageFile>> Workers;
    {
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        Workers.swap(g_ExportThreads);
    }
    for (const auto& W : Workers)
        W->WaitFor();
    EXPECT_EQ(Ended, 4);
    ASSERT_EQ(Workers.size(), 4u);
    // The first worker stops after 500 entries; the three new workers' ranges are checked as
    // stored, and the 701 files show that entries 500 to 700 were all written.
    EXPECT_EQ(First->m_nCount, 500);
    TRanges Ranges;
    for (size_t i = 1; i < Workers.size(); ++i)
        Ranges.push_back({Workers[i]->m_nMin, Workers[i]->m_nMax});
    EXPECT_EQ(Ranges, (TRanges{{500, 667}, {668, 700}, {836, 700}}));
    EXPECT_EQ(FileNamesIn(Out.Path()).size(), 701u);
    EXPECT_FALSE(A.Overlapped);
}

namespace {

// Sends a close request to the dialog; true when it was accepted.
bool AsksToClose(QDialog& D) {
    QCloseEvent E;
    // sendEvent delivers the event at once, so isAccepted reflects what closeEvent decided.
    QCoreApplication::sendEvent(&D, &E);
    return E.isAccepted();
}

} // namespace

TEST_F(OutPut, ClosingIsRefusedWhileTheExportRuns) {
    UseFake(300);
    SetFields(0, 299, 0, Out.Path());
    // An odd result value shows whether reject changed anything.
    Dlg->setResult(77);
    Dlg->BitBtnOK2Click();
    // The workers' end handlers and the timer run only on the event loop: still busy here.
    EXPECT_TRUE(g_boBusy);
    EXPECT_TRUE(Dlg->Timer1->isActive());
    EXPECT_FALSE(Dlg->BitBtnOK2->isEnabled());
    EXPECT_FALSE(Dlg->BitBtnClose->isEnabled());
    EXPECT_FALSE(AsksToClose(*Dlg));
    Dlg->reject();
    EXPECT_EQ(Dlg->result(), 77);
    // A second start is refused while busy.
    Dlg->BitBtnOK2Click();
    Wait();
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出成功 ！！！"});
    EXPECT_EQ(FileNamesIn(Out.Path()).size(), 300u);
    EXPECT_TRUE(AsksToClose(*Dlg));
    Dlg->reject();
    EXPECT_EQ(Dlg->result(), QDialog::Rejected);
}

TEST_F(OutPut, FailedPicturesAreReportedNotCalledASuccess) {
    // A missing folder is told as such before anything is written, in every format.
    for (const int Format : {0, 1, 2}) {
        UseFake(5);
        Prompts.Asked.clear();
        Export(0, 4, Format, Out / "missing");
        ASSERT_EQ(Prompts.Messages().size(), 1);
        EXPECT_EQ(Prompts.Messages()[0], QString::fromStdString("图片导出失败 ！！！\n文件夹“" +
                                                                (Out / "missing") + "”不存在"))
            << Prompts.Messages()[0].toStdString();
        EXPECT_FALSE(fs::exists(Out / "missing"));
        EXPECT_FALSE(g_boBusy);
    }
    // An entry that cannot be read ends its worker: it and the rest of the range are reported.
    TFakeArchive& A = UseFake(5);
    // Entry 2 throws, so entries 2 to 4 fail (3 of 5) and only 00000 and 00001 are written.
    A.Throw = 2;
    Prompts.Asked.clear();
    Export(0, 4, 1, Out.Path());
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_EQ(Prompts.Messages()[0],
              QStringLiteral("图片导出失败 ！！！\n5 张图片中有 3 张未能导出：从图片 00002 "
                             "起未能导出：压缩数据已损坏"));
    EXPECT_EQ(FileNamesIn(Out.Path()), (std::set<std::string>{"00000.BMP", "00001.BMP"}));
    EXPECT_NE(ReadBytes(Dir / "SaldrevikLog.txt").find("damaged entry"), std::string::npos);
}

// A WIS that another program cut short while it was open: the entries whose bytes are gone
// are failures, counted and told; an entry without a picture is still skipped silently.
TEST_F(OutPut, EntriesOfAWisCutShortAreFailuresNotASuccess) {
    const std::string Archive = Dir / "a.wis";
    std::vector<int> Widths(20, 4);
    // A zero width makes entry 2 an entry without a picture.
    Widths[2] = 0;
    std::vector<int64_t> Ends;
    WriteBytes(Archive, BuildTestWis(Widths, &Ends));
    g_GameImages = std::make_unique<TWis>(Archive);
    g_GameImages->Initialize();
    ASSERT_EQ(g_GameImages->ImageCount(), 20);
    // The file is cut at the end of entry 4, so entries 5 to 19 (15 of them) are failures and
    // entry 2 is skipped silently.
    fs::resize_file(Archive, uintmax_t(Ends[4]));
    Export(0, 19, 1, Out.Path());
    EXPECT_EQ(
        Prompts.Messages(),
        QStringList{QString::fromStdString(
            "图片导出失败 ！！！\n20 张图片中有 15 张未能导出：图片 00005 未能从资源文件读出："
            "文件“" +
            Archive + "”已损坏：图片记录超出文件末尾")});
    EXPECT_EQ(FileNamesIn(Out.Path()),
              (std::set<std::string>{"00000.BMP", "00001.BMP", "00003.BMP", "00004.BMP"}));
    EXPECT_EQ(FileNamesIn(Out / "Placements"),
              (std::set<std::string>{"00000.txt", "00001.txt", "00003.txt", "00004.txt"}));
}

// Workers that cannot be started (no thread, memory refused) leave neither the busy flag nor
// the running count set: the export is told as failed and the dialog closes again.
TEST_F(OutPut, WorkersThatCannotStartAreToldAndLeaveTheDialogUsable) {
    UseFake(300);
    const struct {
        const char* Name;
        std::function<void(const TSaveToImageFile&)> Refuse;
        QString Text;
        size_t Written;
    } Cases[] = {
        {"memory refused", [](const TSaveToImageFile&) { throw std::bad_alloc(); },
         "图片导出失败 ！！！\n300 张图片中有 300 张未能导出：导出线程未能启动：", 0},
        {"second thread refused",
         [](const TSaveToImageFile& W) {
             // Only the worker whose range starts at 0 may run; it writes 151 pictures, and the
             // other 149 are counted as not started.
             if (W.m_nMin > 0)
                 throw std::system_error(
                     std::make_error_code(std::errc::resource_unavailable_try_again));
         },
         "图片导出失败 ！！！\n300 张图片中有 149 张未能导出：导出线程未能启动：", 151},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Folder = Out / C.Name;
        fs::create_directories(Folder);
        Prompts.Asked.clear();
        // Shown so that the close() at the export's end can be seen hiding it.
        Dlg->show();
        TSaveToImageFile::OnStarting = C.Refuse;
        Export(0, 299, 1, Folder);
        TSaveToImageFile::OnStarting = nullptr;
        ASSERT_EQ(Prompts.Messages().size(), 1);
        EXPECT_TRUE(Prompts.Messages()[0].startsWith(C.Text))
            << Prompts.Messages()[0].toStdString();
        EXPECT_GT(Prompts.Messages()[0].size(), C.Text.size());
        EXPECT_FALSE(g_boBusy);
        EXPECT_EQ(GetRunningThreadCount(), 0);
        EXPECT_TRUE(Dlg->BitBtnOK2->isEnabled());
        EXPECT_FALSE(Dlg->isVisible());
        EXPECT_EQ(FileNamesIn(Folder).size(), C.Written);
    }
    EXPECT_NE(ReadBytes(Dir / "SaldrevikLog.txt").find("no export worker could be started"),
              std::string::npos);
}

// ---- The 批量导出 button ----

TEST(SaveManyButton, OpensTheDialogFromTheCellAndRefusesToCloseTheWindowWhileExporting) {
    TestApp();
    g_boBusy = false;
    TTempFolder Dir, Out;
    TScriptedPrompts Prompts;
    auto Window = std::make_unique<TfrmMain>(Dir.Path());
    Window->TimerStart->stop();
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    // Without an archive, the button asks nothing and shows nothing.
    EXPECT_FALSE(Window->PendingCommands.count(Window->ToolButtonSaveManyBMP));
    Window->ToolButtonSaveManyBMP->click();
    EXPECT_TRUE(Prompts.Asked.empty());

    const std::string Path = Dir / "a.wzl";
    TGameImages(Path, t_Wzl).CreateFile(8, "");
    {
        TWzl W(Path);
        W.Initialize();
        W.BeginUpdate(-1);
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(W.Add(*NewArchiveDIB(8, 8, 8), i, i, 0, nullptr));
        W.EndUpdate();
    }
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    // Selecting cell 3 of 12 entries opens the dialog on 3 to 11, which gives the 9 files expected
    // below.
    ASSERT_TRUE(Window->DrawGrid->SelectCell(3, 0));
    bool Refused = false;
    Prompts.OnExec = [&](QDialog& D) {
        auto& Dlg = static_cast<TfrmOutPutDlg&>(D);
        EXPECT_EQ(Dlg.EditX->value(), 3);
        EXPECT_EQ(Dlg.EditY->value(), 11);
        Dlg.EditFileDir->setText(QString::fromStdString(Out.Path()));
        Dlg.BitBtnOK2Click();
        // The main window refuses to close while the export runs, so it stays visible.
        Window->close();
        Refused = Window->isVisible();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Dlg.Timer1->isActive(); }, HangLimitMs));
        return 0;
    };
    Window->ToolButtonSaveManyBMP->click();
    EXPECT_TRUE(Refused);
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出成功 ！！！"});
    EXPECT_EQ(FileNamesIn(Out.Path()).size(), 9u);
    EXPECT_FALSE(g_boBusy);
    Window.reset();
    // Destroying the window also releases the open archive.
    EXPECT_FALSE(g_GameImages);
}
