// Tests of the batch import: its item-count rule and control states as tables, the runs
// through the dialog (on a recording archive and on real ones), the picture loading, the
// folder picker and the 批量导入 button of the main window, all through the prompt interface
// under the offscreen platform.
#include "InPutManyDlgMain.h"

#include "Bitmap.h"
#include "FileFind.h"
#include "Korvelund.h"
#include "Main.h"
#include "OtherProgramTestSupport.h"
#include "PngImage.h"
#include "TGA.h"
#include "TestWindow.h"
#include "ThumbGrid.h"
#include "VShare.h"
#include "Wil.h"
#include "Wzl.h"

#include <QButtonGroup>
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

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// An archive that records what the import hands it and stores nothing.
class TRecorder : public TGameImages {
public:
    // One call the import made on the archive, compared field by field. Index is -1 for Add; for
    // Insert and Replace it comes from the recorder's own counter m_nIndex, not from the index
    // argument, and each such call advances it. The overwrite test expects indices 3 and 4 after
    // BeginUpdate(3).
    struct TCall {
        char Op; // 'A'dd, 'I'nsert, 'R'eplace
        int Index;
        int W, H, Bits, X, Y, Compress;
        bool Alpha;
        bool operator==(const TCall&) const = default;
    };
    // Poses as an archive already opened, with Count entries at depth Bits and no file behind it.
    // LoadImageToDIB and the placeholder therefore follow Kind and Bits, as they would for a real
    // archive.
    explicit TRecorder(int Count, TImageType Kind = t_Wzl, int Bits = 8)
        : TGameImages("recorder", Kind) {
        FImageCount = Count;
        FBitCount = Bits;
        FInitialized = true;
    }
    // ReadOnly() then reports true, so BitBtnOKClick refuses before any run begins.
    void SetReadOnly() { FReadOnly = true; }
    // Records the index the run starts at: -1 when the plan appends, otherwise the plan's first
    // index. An empty Begun therefore means no run was started.
    void BeginUpdate(int Index) override {
        Begun.push_back(Index);
        TGameImages::BeginUpdate(Index);
    }
    // Counted only when a run gets through every item. A run ended by a failed store or a throw
    // skips EndUpdate, so Ended stays 0.
    void EndUpdate() override {
        ++Ended;
        TGameImages::EndUpdate();
    }
    bool Add(const TDIB& S, int X, int Y, uint8_t C, const TDIB* A) override {
        return Record('A', -1, S, X, Y, C, A);
    }
    bool Insert(int, const TDIB& S, int X, int Y, uint8_t C, const TDIB* A) override {
        return Record('I', m_nIndex++, S, X, Y, C, A);
    }
    bool Replace(int, const TDIB& S, int X, int Y, uint8_t C, const TDIB* A) override {
        return Record('R', m_nIndex++, S, X, Y, C, A);
    }
    std::vector<int> Begun;
    int Ended = 0;
    std::vector<TCall> Calls;
    // The call (counted from 0) that fails, if any.
    int FailAt = -1;

private:
    // FailAt is compared with the number of calls recorded so far, so the failing call is never
    // recorded. With FailAt 1, Calls holds exactly one entry afterwards. Returning false makes
    // RunImport throw and end the run.
    bool Record(char Op, int Index, const TDIB& S, int X, int Y, uint8_t C, const TDIB* A) {
        if (int(Calls.size()) == FailAt) return false;
        // Only the picture's size and depth and whether an alpha plane came with it are kept.
        // Pixel contents are checked through LoadImageToDIB directly.
        Calls.push_back({Op, Index, S.Width(), S.Height(), S.BitCount(), X, Y, C, A != nullptr});
        return true;
    }
};

// A 24-bit BMP of W x H, every pixel 0x203040.
void WriteBmp(const std::string& Path, int W, int H) {
    // The bytes go blue, green, red in each 24-bit pixel, so 0x40, 0x30, 0x20 is the colour
    // 0x203040.
    TDIB D(W, H, 24);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* P = D.ScanLine(y) + 3 * x;
            P[0] = 0x40;
            P[1] = 0x30;
            P[2] = 0x20;
        }
    D.SaveToFile(Path);
}

// Also writes deliberately broken picture files, such as a .bmp holding plain text.
void WriteText(const std::string& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary) << Text;
}

// Ten BMPs f0 .. f9 of widths 10 .. 19, written out of order.
void WriteTenFiles(const TTempFolder& Dir) {
    // Written out of order so that only the scan's sort can put them in place. Width 10 + i tells
    // which file became which entry: width 10 is f0.
    for (int i : {7, 2, 9, 0, 5, 1, 8, 3, 6, 4})
        WriteBmp(Dir / ("f" + std::to_string(i) + ".bmp"), 10 + i, 6);
}

// A WZL pair of Count 8 x 8 pictures with offsets (i, -i).
void MakeWzlOf8x8(const std::string& Path, int Count) {
    // The offsets (i, -i) come from wintest::MakeWzl. Later tests read them back, for example (3,
    // -3) for entry 3, to prove that the records in memory match the file.
    wintest::MakeWzl(Path, Count, [](int) { return NewArchiveDIB(8, 8, 8); });
}

// Each test gets a fresh dialog and temporary folders. g_sAppPath points at Dir, so the program's
// log file lands there and can be read.
class InPutMany : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
        g_sAppPath = Dir.Path();
        Dlg = std::make_unique<TfrmInPutManyDlg>();
    }
    // The dialog goes before the archive it may refer to. Every path through BitBtnOKClick must
    // leave g_boBusy cleared.
    void TearDown() override {
        Dlg.reset();
        g_GameImages.reset();
        EXPECT_FALSE(g_boBusy);
        g_boBusy = false;
    }
    // g_GameImages owns the recorder. The returned reference is valid only until g_GameImages is
    // replaced or reset.
    TRecorder& UseRecorder(int Count, TImageType Kind = t_Wzl, int Bits = 8) {
        auto R = std::make_unique<TRecorder>(Count, Kind, Bits);
        TRecorder& Ref = *R;
        g_GameImages = std::move(R);
        return Ref;
    }
    // Sets the dialog's values and runs the import.
    void Run(int Content, int Mode, int Start, int Stop, const std::string& Folder,
             const QString& XY = "0,0", bool SameNameOffsets = true) {
        // Mode is set before content because some contents force a mode. Setting them in this
        // order lets the content's rule win, as in the control-state table.
        Dlg->SetMode(Mode);
        Dlg->SetContent(Content);
        Dlg->EditX->setValue(Start);
        Dlg->EditY->setValue(Stop);
        Dlg->EditFileDir->setText(QString::fromStdString(Folder));
        Dlg->EditXY->setText(XY);
        (SameNameOffsets ? Dlg->RadioButton1 : Dlg->RadioButton2)->setChecked(true);
        Dlg->BitBtnOKClick();
    }

    TTempFolder Dir;
    TTempFolder Pictures;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmInPutManyDlg> Dlg;
};

} // namespace

// The fixed size is the plain height, because the compression group starts hidden. Content 0, mode
// 0, compression 0 and "0,0" are the defaults every run begins from.
TEST_F(InPutMany, StartsWithTheFirstContentAndModeAndItsControls) {
    EXPECT_EQ(Dlg->windowTitle(), "批量导入图片");
    EXPECT_EQ(Dlg->size(), QSize(345, 313));
    EXPECT_EQ(Dlg->Content(), 0);
    EXPECT_EQ(Dlg->Mode(), 0);
    EXPECT_EQ(Dlg->Compression(), 0);
    EXPECT_FALSE(Dlg->GroupBox2->isEnabled());
    EXPECT_TRUE(Dlg->RadioButton1->isChecked());
    EXPECT_EQ(Dlg->EditXY->text(), "0,0");
    EXPECT_TRUE(Dlg->RadioGroup2->isHidden());
    const QStringList Contents = {"图片和坐标", "图片", "坐标", "空图片"};
    const QStringList Modes = {"从尾部添加", "按编号插入", "按编号覆盖"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Dlg->RadioGroup1Items->button(i)->text(), Contents[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Dlg->RadioGroup3Items->button(i)->text(), Modes[i]);
    EXPECT_EQ(Dlg->RadioGroup1->title(), "导入内容");
    EXPECT_EQ(Dlg->GroupBox4->title(), "坐标获得方式");
    EXPECT_EQ(Dlg->BitBtnOK->text(), "确定");
    EXPECT_EQ(Dlg->BitBtnClose->text(), "取消");
}

// Each row is checked on a new dialog. isEnabledTo(GroupBox2) tests a spin box's own state
// regardless of whether its group is disabled.
TEST_F(InPutMany, ControlStatesFollowContentAndMode) {
    // -1: not changed by this combination.
    struct Case {
        int Content, Mode;
        bool FileDir, Group2;
        int EditX, EditY;
        bool Mode3, Offsets;
        const char *Folder, *Label1, *Label2;
        int ModeAfter;
    } Cases[] = {
        {0, 0, true, false, -1, -1, true, true, "图片所在文件夹:", "起始编号:", "结束编号:", 0},
        {0, 1, true, true, 1, 0, true, true, "图片所在文件夹:", "起始编号:", "结束编号:", 1},
        {0, 2, true, true, 1, 1, true, true, "图片所在文件夹:", "起始编号:", "结束编号:", 2},
        {1, 0, true, false, -1, -1, true, false, "图片所在文件夹:", "起始编号:", "结束编号:", 0},
        {1, 1, true, true, 1, 0, true, false, "图片所在文件夹:", "起始编号:", "结束编号:", 1},
        {1, 2, true, true, 1, 1, true, false, "图片所在文件夹:", "起始编号:", "结束编号:", 2},
        {2, 0, true, true, 1, 1, false, true, "坐标所在文件夹:", "起始编号:", "结束编号:", 2},
        {2, 1, true, true, 1, 1, false, true, "坐标所在文件夹:", "起始编号:", "结束编号:", 2},
        {3, 0, false, true, 1, 0, true, false, "图片所在文件夹:", "添加张数:", "结束编号:", 0},
        {3, 1, false, true, 1, 1, true, false, "图片所在文件夹:", "起始编号:", "添加张数:", 1},
        {3, 2, false, true, 1, 1, true, false, "图片所在文件夹:", "起始编号:", "结束编号:", 2},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Content) + "/" + std::to_string(C.Mode));
        TfrmInPutManyDlg D;
        // Disabled first so that the last check proves that only a content-3 click enables it
        // again.
        D.RadioGroup2->setEnabled(false);
        D.SetMode(C.Mode);
        // A click on the content button, as the user does.
        D.RadioGroup1Items->button(C.Content)->click();
        // Offsets-only content forces mode 2 whatever mode was set, as the rows for content 2
        // show.
        EXPECT_EQ(D.Mode(), C.ModeAfter);
        EXPECT_EQ(D.EditFileDir->isEnabled(), C.FileDir);
        EXPECT_EQ(D.EditFileDirButton->isEnabled(), C.FileDir);
        EXPECT_EQ(D.GroupBox2->isEnabled(), C.Group2);
        if (C.EditX >= 0) {
            EXPECT_EQ(D.EditX->isEnabledTo(D.GroupBox2), C.EditX == 1);
        }
        if (C.EditY >= 0) {
            EXPECT_EQ(D.EditY->isEnabledTo(D.GroupBox2), C.EditY == 1);
        }
        EXPECT_EQ(D.RadioGroup3->isEnabled(), C.Mode3);
        EXPECT_EQ(D.GroupBox4->isEnabled(), C.Offsets);
        EXPECT_EQ(D.RzLabel->text(), C.Folder);
        EXPECT_EQ(D.RzLabel1->text(), C.Label1);
        EXPECT_EQ(D.RzLabel2->text(), C.Label2);
        // Only the empty pictures enable the compression group.
        EXPECT_EQ(D.RadioGroup2->isEnabled(), C.Content == 3);
    }
}

// Start 7 is past Stop 3 and past the archive's 5 entries. The plan becomes indices 3..4, two
// items, the count bounded by the archive's size. They get the first two sorted files (widths 10
// and 11), and the field's offsets because RadioButton2 is checked.
TEST_F(InPutMany, OverwriteFromSevenToThreeTakesTheFirstTwoSortedFiles) {
    WriteTenFiles(Pictures);
    TRecorder& R = UseRecorder(5);
    Run(0, 2, 7, 3, Pictures.Path(), "1,1", false);
    EXPECT_EQ(R.Begun, std::vector<int>{3});
    EXPECT_EQ(R.Ended, 1);
    ASSERT_EQ(R.Calls.size(), size_t(2));
    EXPECT_EQ(R.Calls[0], (TRecorder::TCall{'R', 3, 10, 6, 24, 1, 1, 0, false}));
    EXPECT_EQ(R.Calls[1], (TRecorder::TCall{'R', 4, 11, 6, 24, 1, 1, 0, false}));
    // The scan still keeps all ten paths; only the plan limited how many were used.
    EXPECT_EQ(g_ImageFileList->Count(), 10);
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"});
    EXPECT_EQ(Dlg->windowTitle(), "批量导入图片(2/2)");
    EXPECT_EQ(Dlg->ProgressBar->value(), 2);
    EXPECT_EQ(Dlg->ProgressBar->maximum(), 2);
    EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
    EXPECT_TRUE(Dlg->BitBtnClose->isEnabled());
}

// Insert into an archive of 0 entries is run as an append: BeginUpdate gets -1 and each call is an
// Add. Capitalised .BMP files are found; a text file and a folder named sub.bmp are skipped.
TEST_F(InPutMany, InsertIntoAnEmptyArchiveAppendsInSortedOrder) {
    for (int i : {2, 0, 1})
        WriteBmp(Pictures / ("p" + std::to_string(i) + ".BMP"), 10 + i, 6);
    WriteText(Pictures / "notes.txt", "not a picture");
    std::filesystem::create_directory(Pictures / "sub.bmp");
    TRecorder& R = UseRecorder(0);
    // Without a trailing slash the folder gets one.
    std::string Folder = Pictures.Path();
    Folder.pop_back();
    Run(1, 1, 0, 0, Folder);
    EXPECT_EQ(R.Begun, std::vector<int>{-1});
    ASSERT_EQ(R.Calls.size(), size_t(3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(R.Calls[size_t(i)].Op, 'A');
        EXPECT_EQ(R.Calls[size_t(i)].W, 10 + i);
    }
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"});
}

// Content 3 in append mode takes EditX (5) as the number to add. Each placeholder is 1x1 at the
// recorder's 8 bits and takes the field's offsets; the spaces around " 12,-3 " are ignored.
TEST_F(InPutMany, EmptyPicturesTakeTheDefaultOffsets) {
    TRecorder& R = UseRecorder(5);
    Run(3, 0, 5, 0, "", " 12,-3 ");
    ASSERT_EQ(R.Calls.size(), size_t(5));
    for (const auto& C : R.Calls)
        EXPECT_EQ(C, (TRecorder::TCall{'A', -1, 1, 1, 8, 12, -3, 0, false}));
    EXPECT_EQ(Dlg->windowTitle(), "批量导入图片(5/5)");
}

// A real WIL checks that placeholders are actually stored: three entries in memory with the
// field's offsets, and three in the file when it is opened again separately.
TEST_F(InPutMany, EmptyPicturesAreAppendedToARealWil) {
    const std::string Path = Dir / "a.wil";
    TGameImages(Path, t_Wil).CreateFile(8, "");
    auto W = std::make_unique<TWil>(Path);
    W->Initialize();
    g_GameImages = std::move(W);
    Run(3, 0, 3, 0, "", "12,-3");
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"});
    ASSERT_EQ(g_GameImages->ImageCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(g_GameImages->GetPoint(i), (TPoint{12, -3}));
    TWil Back(Path);
    Back.Initialize();
    EXPECT_EQ(Back.ImageCount(), 3);
}

// Placement files live in a Placements subfolder under the picture's name with .txt. Their two
// lines give X and Y, so "-12" and "+7" become (-12, 7). A picture with no such file gets 0,0, not
// the field's 5,6.
TEST_F(InPutMany, OffsetsComeFromSameNamePlacementFiles) {
    WriteBmp(Pictures / "a.bmp", 8, 8);
    WriteBmp(Pictures / "b.bmp", 8, 8);
    std::filesystem::create_directory(Pictures / "Placements");
    WriteText(Pictures / "Placements/a.txt", "-12\r\n+7\r\n");
    TRecorder& R = UseRecorder(0);
    Run(0, 0, 0, 0, Pictures.Path(), "5,6", true);
    ASSERT_EQ(R.Calls.size(), size_t(2));
    EXPECT_EQ(std::pair(R.Calls[0].X, R.Calls[0].Y), std::pair(-12, 7));
    EXPECT_EQ(std::pair(R.Calls[1].X, R.Calls[1].Y), std::pair(0, 0)); // no placement file
    // Pictures only: the offsets of the field.
    R.Calls.clear();
    // Content 1 never reads placement files, even with RadioButton1 checked.
    Run(1, 0, 0, 0, Pictures.Path(), "5,6", true);
    ASSERT_EQ(R.Calls.size(), size_t(2));
    EXPECT_EQ(std::pair(R.Calls[0].X, R.Calls[0].Y), std::pair(5, 6));
}

// The placement files of a batch of many pictures are read with one listing of their folder,
// not one per picture; files spelled in capitals are found too.
TEST_F(InPutMany, ManyPlacementFilesAreReadWithOneListingOfTheirFolder) {
    constexpr int Count = 200;
    std::filesystem::create_directory(Pictures / "Placements");
    for (int i = 0; i < Count; ++i) {
        const std::string Name = QString::asprintf("%.5d", i).toStdString();
        WriteBmp(Pictures / (Name + ".bmp"), 2, 2);
        if (i % 2 == 0)
            WriteText(Pictures / ("Placements/" + Name + (i % 4 ? ".TXT" : ".txt")),
                      std::to_string(i) + "\r\n" + std::to_string(-i) + "\r\n");
    }
    TRecorder& R = UseRecorder(0);
    const int64_t Before = FolderListingCount();
    Run(0, 0, 0, 0, Pictures.Path(), "5,6", true);
    EXPECT_EQ(FolderListingCount() - Before, 1);
    ASSERT_EQ(R.Calls.size(), size_t(Count));
    for (int i = 0; i < Count; ++i) {
        const int X = i % 2 ? 0 : i;
        EXPECT_EQ(std::pair(R.Calls[size_t(i)].X, R.Calls[size_t(i)].Y), std::pair(X, -X)) << i;
    }
}

// Offsets-only content with nothing to import plans no items. RunImport returns true before
// BeginUpdate, so success is reported and the archive is untouched.
TEST_F(InPutMany, OffsetsOnlyImportNothing) {
    WriteTenFiles(Pictures);
    TRecorder& R = UseRecorder(5);
    Run(2, 2, 0, 4, Pictures.Path());
    EXPECT_TRUE(R.Calls.empty());
    EXPECT_TRUE(R.Begun.empty());
    EXPECT_EQ(Prompts.Messages(), (QStringList{"图片导入成功 ！！！"}));
}

// A folder field that names no folder with pictures is told as such, never as a success; the
// archive is not touched and the dialog stays open for another folder.
TEST_F(InPutMany, NoFolderOrNoPicturesIsToldNotCalledASuccess) {
    TRecorder& R = UseRecorder(5);
    const std::string Empty = Pictures / "empty";
    std::filesystem::create_directory(Empty);
    WriteText(Empty + "/notes.txt", "x");
    const std::string Missing = Pictures / "missing";
    // A blank but non-empty "   " is treated as a folder name that does not exist. "missing/" is
    // reported by the name without its trailing slash.
    const struct {
        std::string Folder;
        QString Reason;
    } Cases[] = {
        {"", "没有指定图片所在的文件夹。"},
        {"   ", "文件夹“   ”不存在"},
        {Missing, QString::fromStdString("文件夹“" + Missing + "”不存在")},
        {Missing + "/", QString::fromStdString("文件夹“" + Missing + "”不存在")},
        {Empty, QString::fromStdString("文件夹“" + Empty +
                                       "”中没有可以导入的图片（BMP、PNG 或 TGA 文件）。")},
    };
    for (int Content : {0, 1})
        for (const auto& C : Cases) {
            Prompts.Asked.clear();
            Dlg->show();
            Run(Content, 0, 0, 0, C.Folder);
            EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入失败 ！！！\n" + C.Reason})
                << C.Folder;
            EXPECT_TRUE(Dlg->isVisible()) << C.Folder;
            EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
        }
    EXPECT_TRUE(R.Calls.empty());
    EXPECT_TRUE(R.Begun.empty());
    EXPECT_EQ(R.Ended, 0);
    Dlg->close();
}

// Korvelund archives are the kind that offers compression. Button 1 of the group arrives as 1 in
// every Add call.
TEST_F(InPutMany, TheCompressionChoiceIsPassedOn) {
    TRecorder& R = UseRecorder(5, t_Korvelund);
    Dlg->RadioGroup2Items->button(1)->setChecked(true);
    Run(3, 0, 2, 0, "");
    ASSERT_EQ(R.Calls.size(), size_t(2));
    EXPECT_EQ(R.Calls[0].Compress, 1);
}

// The first Run happens with no archive open, because the fixture starts with none. The second
// happens while busy. Neither asks anything or calls the archive. g_boBusy stays set because
// BitBtnOKClick returns before its busy guard.
TEST_F(InPutMany, NothingHappensWithoutAnArchiveOrWhileBusy) {
    Run(3, 0, 2, 0, "");
    TRecorder& R = UseRecorder(5);
    g_boBusy = true;
    Run(3, 0, 2, 0, "");
    EXPECT_TRUE(g_boBusy);
    g_boBusy = false;
    EXPECT_TRUE(R.Calls.empty());
    EXPECT_TRUE(Prompts.Asked.empty());
}

TEST_F(InPutMany, AReadOnlyArchiveIsRefused) {
    TRecorder& R = UseRecorder(5);
    R.SetReadOnly();
    Run(3, 0, 2, 0, "");
    EXPECT_TRUE(R.Begun.empty());
    EXPECT_EQ(Prompts.Messages(), QStringList{"文件是只读的，不能导入图片 ！！！"});
}

// Deleting the .wzx index makes the WZL open read-only. The refusal adds the archive's own reason
// after a newline, and the file's bytes are compared to prove nothing was written.
TEST_F(InPutMany, ARealArchiveWithoutItsIndexIsReadOnlyAndUntouched) {
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf8x8(Path, 3);
    std::filesystem::remove(Dir / "a.wzx");
    const std::string Before = wintest::ReadFile(Path);
    auto W = std::make_unique<TWzl>(Path);
    W->Initialize();
    ASSERT_TRUE(W->ReadOnly());
    g_GameImages = std::move(W);
    Run(3, 0, 2, 0, "");
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QString::fromStdString(
                  "文件是只读的，不能导入图片 ！！！\n索引文件不存在：文件 “" + Path + "”")});
    EXPECT_EQ(wintest::ReadFile(Path), Before);
}

// A WZL archive whose Add or EndUpdate fails on demand.
class TFailingAddWzl : public TWzl {
public:
    using TWzl::TWzl;
    bool Add(const TDIB& S, int X, int Y, uint8_t C, const TDIB* A) override {
        if (++Adds == AddThrowsAt) throw EStreamError("read error");
        return TWzl::Add(S, X, Y, C, A);
    }
    void EndUpdate() override {
        if (EndThrows) {
            if (RemoveFile) std::filesystem::remove(FileName());
            throw EStreamError(MakeErrorInfo(TErrorKind::FileWrite, "Cannot write: disk full",
                                             FileName(), ENOSPC));
        }
        TWzl::EndUpdate();
    }
    int Adds = 0;
    int AddThrowsAt = -1;
    bool EndThrows = false;
    bool RemoveFile = false;
};

// One case fails mid-run on the second Add; the other fails at EndUpdate after every picture was
// added. Either way the file keeps its bytes and memory is read back to 4 entries.
TEST_F(InPutMany, AFailedRunSaysSoAndLeavesTheArchiveAsOnDisk) {
    struct Case {
        int AddThrowsAt;
        bool EndThrows;
    } Cases[] = {{2, false}, {-1, true}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.AddThrowsAt);
        const std::string Path = Dir / "a.wzl";
        MakeWzlOf8x8(Path, 4);
        const std::string Before = wintest::ReadFile(Path);
        auto W = std::make_unique<TFailingAddWzl>(Path);
        W->Initialize();
        W->AddThrowsAt = C.AddThrowsAt;
        W->EndThrows = C.EndThrows;
        g_GameImages = std::move(W);
        Prompts.Asked.clear();
        Run(3, 0, 3, 0, "");
        ASSERT_EQ(Prompts.Messages().size(), 1);
        EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片导入失败 ！！！"))
            << Prompts.Messages()[0].toStdString();
        EXPECT_FALSE(g_boBusy);
        EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
        EXPECT_TRUE(Dlg->BitBtnClose->isEnabled());
        EXPECT_FALSE(Dlg->ArchiveLost());
        EXPECT_EQ(wintest::ReadFile(Path), Before);
        // The records in memory are those of the file again, and readable.
        EXPECT_EQ(g_GameImages->ImageCount(), 4);
        int x = 0, y = 0;
        EXPECT_NE(g_GameImages->Get(3, x, y), nullptr);
        EXPECT_EQ(std::pair(x, y), std::pair(3, -3));
        g_GameImages.reset();
    }
    // The log holds the English text kept in FFailureLog. Only the EndUpdate case carries "disk
    // full".
    EXPECT_NE(wintest::ReadFile(Dir / "SaldrevikLog.txt").find("disk full"), std::string::npos);
}

// Replace mode over entries 0..4 with the second store refused. The first call is recorded, the
// run throws, and EndUpdate is never reached.
TEST_F(InPutMany, APictureTheArchiveCannotStoreEndsTheRun) {
    TRecorder& R = UseRecorder(5);
    R.FailAt = 1;
    Run(3, 2, 0, 4, "");
    EXPECT_EQ(R.Calls.size(), size_t(1));
    EXPECT_EQ(R.Ended, 0);
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片导入失败 ！！！"));
    // The recorder has no file to read back: it is reported lost, in the words every command
    // uses for it, and takes nothing more.
    EXPECT_TRUE(Dlg->ArchiveLost());
    EXPECT_TRUE(Prompts.Messages()[0].contains("；资源文件不能重新读取，已关闭："))
        << Prompts.Messages()[0].toStdString();
    Run(3, 0, 2, 0, "");
    EXPECT_EQ(R.Calls.size(), size_t(1));
    EXPECT_EQ(Prompts.Messages().size(), 1);
}

// Both close() and reject() are refused while busy, so the dialog stays visible. BitBtnCloseClick
// closes it once g_boBusy is clear.
TEST_F(InPutMany, ClosingIsRefusedWhileBusy) {
    Dlg->show();
    g_boBusy = true;
    Dlg->close();
    Dlg->reject();
    EXPECT_TRUE(Dlg->isVisible());
    g_boBusy = false;
    Dlg->BitBtnCloseClick();
    EXPECT_FALSE(Dlg->isVisible());
}

// OnExec stands in for the modal loop, so Open returns at once. Open(3) on 7 entries fills 3 and
// the last index 6, and resets the bar to 0 of 100. It shows the compression group and grows to
// the Pak height.
TEST_F(InPutMany, OpenPreparesTheFieldsAndTheCompressionGroup) {
    UseRecorder(7, t_Korvelund);
    int Shown = 0;
    Prompts.OnExec = [&](QDialog& D) {
        ++Shown;
        EXPECT_EQ(&D, Dlg.get());
        return 0;
    };
    // Left at 40 and at compression 1 beforehand, to prove that Open resets the bar but keeps the
    // compression choice.
    Dlg->ProgressBar->setValue(40);
    Dlg->RadioGroup2Items->button(1)->setChecked(true);
    Dlg->Open(3);
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(Dlg->EditX->value(), 3);
    EXPECT_EQ(Dlg->EditY->value(), 6);
    EXPECT_EQ(Dlg->ProgressBar->value(), 0);
    EXPECT_EQ(Dlg->ProgressBar->maximum(), 100);
    EXPECT_FALSE(Dlg->RadioGroup2->isHidden());
    EXPECT_EQ(Dlg->Compression(), 1);
    EXPECT_EQ(Dlg->RadioGroup2Items->button(0)->text(), "不压缩");
    EXPECT_EQ(Dlg->height(), 347);
    // Opening for a WZL hides the group and shrinks back to the plain height.
    UseRecorder(2, t_Wzl);
    Dlg->Open(0);
    EXPECT_TRUE(Dlg->RadioGroup2->isHidden());
    EXPECT_EQ(Dlg->height(), 313);
    // The hidden group keeps the last choice.
    EXPECT_EQ(Dlg->Compression(), 1);
}

// ---- Pictures ----

TEST_F(InPutMany, PngWithAlphaZeroesTransparentPixelsAndCarriesThePlane) {
    // Alpha runs 0, 100 and 200 across each row. The pixel with alpha 0 has its colour cleared to
    // 0; the others keep red 30, green 20, blue 10, which reads as 0x1E140A.
    TPngImage P(COLOR_RGBALPHA, 3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* C = P.Scanline(y) + 3 * x;
            C[0] = 10;
            C[1] = 20;
            C[2] = 30;
            P.AlphaScanline(y)[x] = uint8_t(x * 100);
        }
    P.SaveToFile(Pictures / "a.png");
    UseRecorder(0, t_Wzl);
    std::unique_ptr<TDIB> D, A;
    LoadImageToDIB(Pictures / "a.png", D, A);
    ASSERT_TRUE(D && A);
    EXPECT_EQ(D->BitCount(), 24);
    EXPECT_EQ(A->BitCount(), 8);
    // The plane is an 8-bit DIB on the default palette with one alpha byte per pixel.
    EXPECT_EQ(A->ColorTable(), g_DefaultPalette);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(A->ScanLine(y)[x], x * 100);
            EXPECT_EQ(D->PixelRGB(x, y), x == 0 ? 0u : 0x1E140Au);
        }
    // The plane travels to Add.
    TRecorder& R = UseRecorder(0, t_Wzl);
    Run(1, 0, 0, 0, Pictures.Path());
    ASSERT_EQ(R.Calls.size(), size_t(1));
    EXPECT_TRUE(R.Calls[0].Alpha);
}

TEST_F(InPutMany, TgaWhiteBecomesZero) {
    // The middle column is pure white and the rest grey 0x40. After loading, the white pixels are
    // 0 and the grey ones keep 0x404040.
    TBitmap B(3, 2, pf24bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* P = B.ScanLine(y) + 3 * x;
            P[0] = P[1] = P[2] = x == 1 ? 0xFF : 0x40;
        }
    ASSERT_TRUE(SaveTGAFile(Pictures / "a.tga", B, TGA_RLE));
    UseRecorder(0, t_Wzl);
    std::unique_ptr<TDIB> D, A;
    LoadImageToDIB(Pictures / "a.tga", D, A);
    ASSERT_TRUE(D);
    // A TGA never yields an alpha plane here.
    EXPECT_FALSE(A);
    EXPECT_EQ(D->BitCount(), 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(D->PixelRGB(x, y), x == 1 ? 0u : 0x404040u);
    // Index 4 + 3 is the fourth byte of pixel 1 in a 32-bit row, so the white pixel's extra byte
    // is cleared too.
    EXPECT_EQ(D->ScanLine(0)[4 + 3], 0); // the white pixel is 0 in all four bytes
}

// Each row sets the archive kind and depth, then loads one file. Width 10 becomes 12 only at the
// WIL/WIS depth of 8 bits; at 16 bits it stays 10. WZL keeps the file's own 24 bits.
TEST_F(InPutMany, DepthFollowsTheArchiveKind) {
    WriteBmp(Pictures / "a.bmp", 10, 3);
    WriteBmp(Pictures / "tiny.bmp", 2, 2);
    // Starts with "BM" but holds no picture: an unreadable BMP, loaded as the 1x1 placeholder.
    WriteText(Pictures / "bad.bmp", "BM not really");
    struct Case {
        TImageType Kind;
        int Bits;
        const char* File;
        int W, H, ResultBits;
    } Cases[] = {
        {t_Wil, 8, "a.bmp", 12, 3, 8},     // to the archive's depth, width to a multiple of 4
        {t_Wil, 16, "a.bmp", 10, 3, 16},   //
        {t_Wis, 8, "a.bmp", 12, 3, 8},     //
        {t_Wzl, 8, "a.bmp", 10, 3, 24},    // its own depth
        {t_Wzl, 8, "tiny.bmp", 1, 1, 24},  // 4 pixels or fewer become 1x1
        {t_Wzl, 8, "bad.bmp", 1, 1, 8},    // unreadable: 1x1
        {t_Wzl, 16, "gone.bmp", 1, 1, 16}, // missing: the placeholder at the archive's depth
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.File);
        UseRecorder(0, C.Kind, C.Bits);
        std::unique_ptr<TDIB> D, A;
        LoadImageToDIB(Pictures / C.File, D, A);
        ASSERT_TRUE(D);
        EXPECT_EQ(D->Width(), C.W);
        EXPECT_EQ(D->Height(), C.H);
        EXPECT_EQ(D->BitCount(), C.ResultBits);
    }
}

TEST_F(InPutMany, PalettePicturesAreStoredOnTheDefaultPalette) {
    // Index 1 is pure red in the file; red is entry 249 of the default palette.
    TDIB Own(8, 2, 8);
    Own.ColorTable().fill(TRGBQuad{});
    Own.ColorTable()[1] = TRGBQuad{0, 0, 0xFF, 0};
    for (int x = 0; x < 8; ++x)
        Own.ScanLine(0)[x] = 1;
    Own.SaveToFile(Pictures / "own.bmp");
    // A picture on the default palette keeps its indices.
    TDIB Default(8, 2, 8);
    Default.ColorTable() = g_DefaultPalette;
    for (int x = 0; x < 8; ++x)
        Default.ScanLine(0)[x] = uint8_t(5 + x);
    Default.SaveToFile(Pictures / "default.bmp");
    // 4 and 1 bits: two colours, white and pure red.
    for (int Bits : {4, 1}) {
        // Only two colours, so the only set pixel is (0, 1). 0x10 and 0x80 put index 1 in the
        // first pixel of the row for 4-bit and 1-bit lines. Loading must give 8 bits on the
        // default palette with red and white intact.
        TDIB Low(8, 2, Bits);
        Low.ColorTable().fill(TRGBQuad{});
        Low.SetColorCount(1 << Bits);
        Low.ColorTable()[0] = TRGBQuad{0xFF, 0xFF, 0xFF, 0};
        Low.ColorTable()[1] = TRGBQuad{0, 0, 0xFF, 0};
        Low.ScanLine(1)[0] = Bits == 4 ? 0x10 : 0x80; // pixel (0, 1) is red
        Low.SaveToFile(Pictures / ("low" + std::to_string(Bits) + ".bmp"));
    }
    // A palette PNG goes the same way: index 1, red in the file, must become entry 249.
    TPngImage Png(COLOR_PALETTE, 8, 2);
    Png.Palette() = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{0, 0, 0xFF, 0}};
    for (int x = 0; x < 8; ++x)
        Png.Scanline(0)[x] = 1;
    Png.SaveToFile(Pictures / "pal.png");

    // Checked for WZL and WIL alike, since both end at 8 bits here.
    for (TImageType Kind : {t_Wzl, t_Wil}) {
        SCOPED_TRACE(int(Kind));
        UseRecorder(0, Kind, 8);
        std::unique_ptr<TDIB> D, A;
        LoadImageToDIB(Pictures / "own.bmp", D, A);
        EXPECT_EQ(D->BitCount(), 8);
        EXPECT_EQ(D->ColorTable(), g_DefaultPalette);
        EXPECT_EQ(D->ScanLine(0)[0], 249);
        EXPECT_EQ(D->ScanLine(1)[0], 0);

        LoadImageToDIB(Pictures / "default.bmp", D, A);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(D->ScanLine(0)[x], 5 + x);

        for (const char* Name : {"low4.bmp", "low1.bmp"}) {
            LoadImageToDIB(Pictures / Name, D, A);
            EXPECT_EQ(D->BitCount(), 8) << Name;
            EXPECT_EQ(D->ColorTable(), g_DefaultPalette);
            EXPECT_EQ(D->PixelRGB(0, 1), 0xFF0000u) << Name;
            EXPECT_EQ(D->PixelRGB(1, 1), 0xFFFFFFu) << Name;
        }

        LoadImageToDIB(Pictures / "pal.png", D, A);
        EXPECT_EQ(D->BitCount(), 8);
        EXPECT_EQ(D->ScanLine(0)[3], 249);
    }
}

// A palette picture imported into a real WZL shows its own colours when read back.
TEST_F(InPutMany, RoundTripOfAPalettePictureThroughAWzl) {
    // The same red-on-own-palette picture as above, now stored in an empty WZL and read back from
    // the file through a fresh TWzl.
    TDIB Own(8, 2, 8);
    Own.ColorTable().fill(TRGBQuad{});
    Own.ColorTable()[1] = TRGBQuad{0, 0, 0xFF, 0};
    for (int x = 0; x < 8; ++x)
        Own.ScanLine(0)[x] = 1;
    Own.SaveToFile(Pictures / "own.bmp");
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf8x8(Path, 0);
    auto W = std::make_unique<TWzl>(Path);
    W->Initialize();
    g_GameImages = std::move(W);
    Run(1, 0, 0, 0, Pictures.Path());
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"});
    TWzl Back(Path);
    Back.Initialize();
    ASSERT_EQ(Back.ImageCount(), 1);
    int x = 0, y = 0;
    auto P = Back.Get(0, x, y);
    // Get returns a generic picture; the cast checks it is a DIB before its pixel is read.
    auto* D = dynamic_cast<TDIB*>(P.get());
    ASSERT_TRUE(D);
    EXPECT_EQ(D->PixelRGB(0, 0), 0xFF0000u);
}

// ---- Folder picker ----

TEST_F(InPutMany, FolderPickerFillsTheFieldOrLeavesIt) {
    // The first answer is a cancel and must leave "/keep". The second fills the field. The browser
    // is started from an empty folder, not from the field's text.
    Dlg->EditFileDir->setText("/keep");
    Prompts.Answers = {std::nullopt, QString::fromStdString(Pictures.Path())};
    Dlg->EditFileDirButton->click();
    EXPECT_EQ(Dlg->EditFileDir->text(), "/keep");
    Dlg->EditFileDirButtonClick();
    EXPECT_EQ(Dlg->EditFileDir->text(), QString::fromStdString(Pictures.Path()));
    ASSERT_EQ(Prompts.Asked.size(), size_t(2));
    EXPECT_EQ(Prompts.Asked[0].Kind, "folder");
    EXPECT_EQ(Prompts.Asked[0].Caption, "浏览文件夹");
    EXPECT_EQ(Prompts.Asked[0].Value, "");
}

// ---- The 批量导入 button ----

namespace {

// Runs through the main window. Its start timer is stopped and Pak passwords are cleared, so
// nothing but the test acts on it. On teardown the window must leave no archive open and not be
// busy.
class AddManyButton : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
        g_PakPasswords.clear();
        Window = std::make_unique<TfrmMain>(Dir.Path());
        Window->TimerStart->stop();
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    void TearDown() override {
        Window.reset();
        EXPECT_FALSE(g_GameImages);
        EXPECT_FALSE(g_boBusy);
        g_boBusy = false;
    }
    TTempFolder Dir;
    TTempFolder Pictures;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmMain> Window;
};

} // namespace

// The button is enabled even with no archive, but a click with none, or while busy, shows no
// dialog.
TEST_F(AddManyButton, WithoutAnArchiveOrWhileBusyNothingIsShown) {
    EXPECT_TRUE(Window->ToolButtonAddMany->isEnabled());
    Window->ToolButtonAddMany->click();
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf8x8(Path, 3);
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    g_boBusy = true;
    Window->ToolButtonAddManyClick();
    g_boBusy = false;
    EXPECT_TRUE(Prompts.Asked.empty());
}

// Selecting cell 2 of 9 entries opens the dialog at 2..8. Appending three pictures gives 12
// entries. The window then shows the selection as 3/12, with entry 2's 8x8 size and offsets (2,
// -2). The last entry, 11, is n2.bmp, of height 12.
TEST_F(AddManyButton, ImportsAndRefreshesTheGridAndStatus) {
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf8x8(Path, 9);
    for (int i = 0; i < 3; ++i)
        WriteBmp(Pictures / ("n" + std::to_string(i) + ".bmp"), 20, 10 + i);
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    bool CanSelect = false;
    Window->DrawGridSelectCell(2, 0, CanSelect);
    ASSERT_EQ(g_nSelectIndex, 2);
    Prompts.OnExec = [&](QDialog& D) {
        auto& Dlg = static_cast<TfrmInPutManyDlg&>(D);
        EXPECT_EQ(Dlg.windowTitle(), "批量导入图片");
        EXPECT_EQ(Dlg.EditX->value(), 2);
        EXPECT_EQ(Dlg.EditY->value(), 8);
        Dlg.EditFileDir->setText(QString::fromStdString(Pictures.Path()));
        Dlg.SetContent(1);
        Dlg.SetMode(0);
        Dlg.BitBtnOKClick();
        return 0;
    };
    Window->ToolButtonAddMany->click();
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"});
    EXPECT_FALSE(g_boBusy);
    EXPECT_EQ(g_GameImages->ImageCount(), 12);
    EXPECT_EQ(Window->DrawGrid->RowCount(), 2);
    EXPECT_EQ(Window->StatusPane2->text(), "3/12");
    EXPECT_EQ(Window->StatusPane3->text(),
              QString::asprintf("序号:%.5d 宽:%d 高:%d 偏移坐标:%d,%d", 2, 8, 8, 2, -2));
    TWzl Back(Path);
    Back.Initialize();
    ASSERT_EQ(Back.ImageCount(), 12);
    int x = 0, y = 0;
    auto P = Back.Get(11, x, y);
    ASSERT_TRUE(P);
    EXPECT_EQ(P->Height(), 12);
}

// A selection of -1 still writes both panes: 0 of 3, and entry -1 shown as "-00001" with zero size
// and offsets.
TEST_F(AddManyButton, WithNoPictureSelectedBothPanesAreWritten) {
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf8x8(Path, 3);
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    // The selected picture was deleted: none is selected.
    g_nSelectIndex = -1;
    Window->StatusPane3->setText("before");
    Prompts.OnExec = [](QDialog&) { return 0; };
    Window->ToolButtonAddMany->click();
    EXPECT_EQ(Window->StatusPane2->text(), "0/3");
    EXPECT_EQ(Window->StatusPane3->text(), "序号:-00001 宽:0 高:0 偏移坐标:0,0");
}

// The factory makes every archive the window opens fail at its final save. With Lose the file is
// also removed, so it cannot be read back: the window drops it and clears the first pane. Without
// it, 4 entries remain, and the archive is closed before the next pass.
TEST_F(AddManyButton, AFailedImportIsReportedAndALostArchiveClosed) {
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf8x8(Path, 4);
    for (bool Lose : {false, true}) {
        SCOPED_TRACE(Lose);
        Window->ArchiveFactory = [Lose](const std::string& F, TImageType) {
            auto W = std::make_unique<TFailingAddWzl>(F);
            W->EndThrows = true;
            W->RemoveFile = Lose;
            return std::unique_ptr<TGameImages>(std::move(W));
        };
        Window->OpenArchive(Path);
        ASSERT_TRUE(g_GameImages);
        Prompts.Asked.clear();
        Prompts.OnExec = [&](QDialog& D) {
            auto& Dlg = static_cast<TfrmInPutManyDlg&>(D);
            Dlg.SetContent(3);
            Dlg.SetMode(0);
            Dlg.EditX->setValue(2);
            Dlg.BitBtnOKClick();
            return 0;
        };
        Window->ToolButtonAddManyClick();
        ASSERT_EQ(Prompts.Messages().size(), 1);
        EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片导入失败 ！！！"));
        EXPECT_FALSE(g_boBusy);
        if (Lose) {
            EXPECT_FALSE(g_GameImages);
            EXPECT_TRUE(Window->StatusPane1->text().isEmpty());
        } else {
            ASSERT_TRUE(g_GameImages);
            EXPECT_EQ(g_GameImages->ImageCount(), 4);
            EXPECT_EQ(Window->StatusPane2->text().section('/', 1), "4");
            Window->CloseArchive();
        }
    }
}

// A batch import refused because another program changed the archive reads it again, shows
// the other program's change and says both, as the window's own refused edits do.
TEST_F(AddManyButton, ARefusalForAnotherProgramsChangeSaysTheArchiveWasReadAgain) {
    const std::string Path = Dir / "a.wzl";
    MakeWzlOf8x8(Path, 12);
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    const std::string Replaced = wintest::OtherProgramDeletesFirst(Path);
    Prompts.OnExec = [](QDialog& D) {
        wintest::RunEmptyBatchImport(static_cast<TfrmInPutManyDlg&>(D), 2);
        return D.result();
    };
    Window->ToolButtonAddMany->click();
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QString::fromStdString("图片导入失败 ！！！\n文件“" + Path +
                                                 "”已被其他程序修改或删除，本次修改没有写入\r\n"
                                                 "已从磁盘重新读取资源文件")});
    EXPECT_EQ(wintest::ReadFile(Path), Replaced);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 11);
    int x = 0, y = 0;
    EXPECT_TRUE(g_GameImages->Get(0, x, y));
    EXPECT_EQ(std::pair(x, y), std::pair(1, -1));
    EXPECT_EQ(Window->StatusPane2->text().section('/', 1), "11");
    EXPECT_NE(wintest::ReadFile(Dir / "SaldrevikLog.txt").find("changed by another program"),
              std::string::npos);
    // The same import now goes through.
    WaitPastFileTimes(Path);
    Prompts.Asked.clear();
    Window->ToolButtonAddMany->click();
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"});
    EXPECT_EQ(g_GameImages->ImageCount(), 13);
    Window->CloseArchive();
}
