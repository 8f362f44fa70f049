// Tests of the delete dialog: its range rule as a table, deleting and blanking ranges of a
// real archive with their messages, the selection, refusals, a failed save, and the 删除
// button of the main window, under the offscreen platform.
#include "DelDlgMain.h"

#include "Main.h"
#include "OtherProgramTestSupport.h"
#include "TestWindow.h"
#include "ThumbGrid.h"
#include "VShare.h"
#include "Wzl.h"

#include <QButtonGroup>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// A WZL pair of Count pictures; picture i is 8 x (8 + i) with offsets (i, -i).
void MakeTallerWzl(const std::string& Path, int Count) {
    // Each picture's pixels are filled with 1 + i, so the pictures differ in content as well as in
    // height.
    wintest::MakeWzl(Path, Count, [](int i) {
        auto D = NewArchiveDIB(8, 8 + i, 8);
        std::memset(D->PBits(), 1 + i, D->Size());
        return D;
    });
}

// A WZL archive whose save fails on demand, as on a full disk; RemoveFile also takes its
// data file away first, so that it cannot be read again.
class TFullDiskWzl : public TWzl {
public:
    using TWzl::TWzl;
    // Fail is cleared before the throw, so only the first save fails and any later save goes
    // through to TWzl.
    void EndUpdate() override {
        if (Fail) {
            Fail = false;
            if (RemoveFile) std::filesystem::remove(FileName());
            throw EStreamError(
                MakeErrorInfo(TErrorKind::FileWrite,
                              "Cannot write \"" + FileName() + "\": No space left on device",
                              FileName(), ENOSPC));
        }
        TWzl::EndUpdate();
    }
    bool Fail = false;
    bool RemoveFile = false;
};

// Heights of the pictures of an archive, in order (0 for a picture that is not read).
std::vector<int> Heights(TGameImages& A) {
    std::vector<int> H;
    for (int i = 0; i < A.ImageCount(); ++i) {
        int x = 0, y = 0;
        auto P = A.Get(i, x, y);
        // A picture that is not read counts as height 0, so it shows in the list instead of
        // shortening it.
        H.push_back(P ? P->Height() : 0);
    }
    return H;
}

class DelDlg : public wintest::TDialogTest<TfrmDelDlg> {
protected:
    void SetUp() override {
        TDialogTest::SetUp();
        // The app path is the temporary folder, so the log the failed-save test reads is found in
        // Dir.
        g_sAppPath = Dir.Path();
        g_nSelectIndex = 0;
        Path = Dir / "a.wzl";
        // Ten pictures with heights 8 to 17 and offsets (i, -i); the table test rewrites this file
        // before each case.
        MakeTallerWzl(Path, 10);
        Dlg = std::make_unique<TfrmDelDlg>();
    }
    // A given archive, such as a TFullDiskWzl, becomes the open archive; without one the fixture's
    // file is opened as a plain TWzl, and it must initialize before it is installed.
    void OpenArchive(std::unique_ptr<TWzl> W = nullptr) {
        if (!W) W = std::make_unique<TWzl>(Path);
        W->Initialize();
        ASSERT_TRUE(W->Initialized());
        g_GameImages = std::move(W);
    }
    void Run(int Mode, int Start, int Stop) { wintest::RunDelete(*Dlg, Mode, Start, Stop); }
    std::string Path;
};

} // namespace

TEST_F(DelDlg, StartsAsItsFormAndOpenPresetsBothIndexes) {
    EXPECT_EQ(Dlg->windowTitle(), "删除图片");
    EXPECT_EQ(Dlg->size(), QSize(274, 152));
    EXPECT_EQ(Dlg->Mode(), 0);
    EXPECT_EQ(Dlg->RadioGroupItems->button(0)->text(), "彻底删除");
    EXPECT_EQ(Dlg->RadioGroupItems->button(1)->text(), "空图片代替");
    // Open(7) presets both the start and the end to 7, and the dialog is shown once through the
    // prompts as a "dialog" entry.
    Dlg->Open(7);
    EXPECT_EQ(Dlg->EditX->value(), 7);
    EXPECT_EQ(Dlg->EditY->value(), 7);
    EXPECT_EQ(Dlg->ProgressBar->maximum(), 100);
    ASSERT_EQ(Prompts.Asked.size(), size_t(1));
    EXPECT_EQ(Prompts.Asked[0].Kind, "dialog");
}

TEST_F(DelDlg, DeletesAndBlanksRangesOfARealArchive) {
    // Worked cases on heights 8..17: -3..2 is clamped to 0..2 and drops heights 8 to 10; 8..20
    // stops at the last picture, index 9; 5..3 acts on index 3 alone. Blanking keeps the count,
    // and each blanked picture reads back 1 high.
    struct Case {
        int Mode, Start, Stop;
        std::vector<int> Heights; // read back from the files
    } Cases[] = {
        {0, -3, 2, {11, 12, 13, 14, 15, 16, 17}},
        {0, 8, 20, {8, 9, 10, 11, 12, 13, 14, 15}},
        {0, 5, 3, {8, 9, 10, 12, 13, 14, 15, 16, 17}},
        {1, 8, 20, {8, 9, 10, 11, 12, 13, 14, 15, 1, 1}},
        {1, 5, 3, {8, 9, 10, 1, 12, 13, 14, 15, 16, 17}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Mode) + ": " + std::to_string(C.Start) + ".." +
                     std::to_string(C.Stop));
        // Each case starts from a fresh file, so no case sees another's deletions.
        MakeTallerWzl(Path, 10);
        OpenArchive();
        Prompts.Asked.clear();
        Run(C.Mode, C.Start, C.Stop);
        EXPECT_EQ(Prompts.Messages(), QStringList{"图片删除成功 ！！！"});
        EXPECT_EQ(Heights(*g_GameImages), C.Heights);
        // A second archive read from the file checks that the change was saved, not only made in
        // memory.
        TWzl Back(Path);
        Back.Initialize();
        EXPECT_EQ(Heights(Back), C.Heights);
        // After a run, the bar stands full and both buttons are usable again.
        EXPECT_EQ(Dlg->ProgressBar->value(), Dlg->ProgressBar->maximum());
        EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
        EXPECT_TRUE(Dlg->BitBtnClose->isEnabled());
        g_GameImages.reset();
    }
    // The offsets move with their pictures.
    MakeTallerWzl(Path, 10);
    OpenArchive();
    // Deleting 0..2 moves former picture 3, with offsets (3, -3), to index 0.
    Run(0, 0, 2);
    EXPECT_EQ(g_GameImages->GetPoint(0), (TPoint{3, -3}));
}

TEST_F(DelDlg, DeletingTheSelectedEntryClearsTheSelectionBlankingDoesNot) {
    OpenArchive();
    // Picture 4 is selected. Blanking 3..5 or deleting 6..9 keeps the index, and deleting 3..5,
    // which holds it, clears it to -1.
    g_nSelectIndex = 4;
    Run(1, 3, 5);
    EXPECT_EQ(g_nSelectIndex, 4);
    Run(0, 6, 9);
    EXPECT_EQ(g_nSelectIndex, 4);
    Run(0, 3, 5);
    EXPECT_EQ(g_nSelectIndex, -1);
}

TEST_F(DelDlg, AnUnusableRangeChangesNothingAndSaysNothing) {
    // The archive has no pictures, so no range can hit an entry: neither mode shows a message or
    // touches the file.
    MakeTallerWzl(Path, 0);
    const std::string Before = wintest::ReadFile(Path);
    OpenArchive();
    Run(0, 0, 0);
    Run(1, 0, 5);
    EXPECT_TRUE(Prompts.Asked.empty());
    EXPECT_EQ(wintest::ReadFile(Path), Before);
}

TEST_F(DelDlg, NothingHappensWithoutAnArchiveOrWhileBusy) {
    // This first run comes before any archive is opened in this test.
    Run(0, 0, 0);
    OpenArchive();
    // While busy, the run is ignored and leaves the flag set; the flag is cleared by hand so later
    // steps start idle.
    g_boBusy = true;
    Run(0, 0, 0);
    EXPECT_TRUE(g_boBusy);
    g_boBusy = false;
    EXPECT_TRUE(Prompts.Asked.empty());
    EXPECT_EQ(g_GameImages->ImageCount(), 10);
}

TEST_F(DelDlg, AReadOnlyArchiveIsRefusedWithAMessage) {
    // Without its .wzx index file, the archive opens read-only.
    std::filesystem::remove(Dir / "a.wzx");
    const std::string Before = wintest::ReadFile(Path);
    OpenArchive();
    ASSERT_TRUE(g_GameImages->ReadOnly());
    // Deleting and blanking are refused with the reason the archive opened read-only.
    Run(0, 0, 3);
    Run(1, 0, 3);
    const QString Refusal =
        QString::fromStdString("文件为只读，不能修改 ！！！\n索引文件不存在：文件 “" + Path + "”");
    // Each refused run shows the same message once.
    EXPECT_EQ(Prompts.Messages(), QStringList(2, Refusal));
    EXPECT_EQ(g_GameImages->ImageCount(), 10);
    EXPECT_EQ(wintest::ReadFile(Path), Before);
}

TEST_F(DelDlg, AFailedSaveSaysSoAndLeavesTheArchiveAsOnDisk) {
    // Each round opens a new TFullDiskWzl that fails its first save, once for deleting and once
    // for blanking.
    for (int Mode : {0, 1}) {
        SCOPED_TRACE(Mode);
        const std::string Before = wintest::ReadFile(Path);
        auto W = std::make_unique<TFullDiskWzl>(Path);
        W->Fail = true;
        OpenArchive(std::move(W));
        Prompts.Asked.clear();
        Run(Mode, 2, 6);
        ASSERT_EQ(Prompts.Messages().size(), 1);
        EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片删除失败 ！！！"));
        EXPECT_TRUE(Prompts.Messages()[0].contains("不能写入：磁盘空间不足"));
        // A failed save clears the busy flag and keeps the archive open, and the file on disk
        // stays byte for byte as before.
        EXPECT_FALSE(g_boBusy);
        EXPECT_FALSE(Dlg->ArchiveLost());
        EXPECT_EQ(wintest::ReadFile(Path), Before);
        // The records in memory are those of the files again.
        EXPECT_EQ(Heights(*g_GameImages), (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
        g_GameImages.reset();
    }
    // The reason of the failure reached the log through LogFailure.
    EXPECT_NE(wintest::ReadFile(Dir / "SaldrevikLog.txt").find("No space left"), std::string::npos);
}

// ---- The 删除 button ----

namespace {

class DelButton : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
        g_PakPasswords.clear();
        Window = std::make_unique<TfrmMain>(Dir.Path());
        Window->TimerStart->stop();
    }
    void TearDown() override {
        Window.reset();
        // Every scenario must end with the busy flag cleared; it is then reset so that a failure
        // does not carry into later tests.
        EXPECT_FALSE(g_boBusy);
        g_boBusy = false;
    }
    // Opens the archive, selects Cell and answers the dialog with a run of Mode over
    // Start..Stop.
    void DeleteThrough(const std::string& Path, int Cell, int Mode, int Start, int Stop) {
        Window->OpenArchive(Path);
        ASSERT_TRUE(g_GameImages);
        bool CanSelect = false;
        // Cell is split into column Cell % 10 and row Cell / 10, the grid having ten columns.
        Window->DrawGridSelectCell(Cell % 10, Cell / 10, CanSelect);
        // The scripted dialog checks that both fields were preset to the selected cell, then runs
        // the chosen mode and range through the OK handler.
        Prompts.OnExec = [=](QDialog& D) {
            auto& Dlg = static_cast<TfrmDelDlg&>(D);
            EXPECT_EQ(Dlg.EditX->value(), Cell);
            EXPECT_EQ(Dlg.EditY->value(), Cell);
            Dlg.SetMode(Mode);
            Dlg.EditX->setValue(Start);
            Dlg.EditY->setValue(Stop);
            Dlg.BitBtnOKClick();
            return 0;
        };
        Window->ToolButtonDel->click();
    }
    TTempFolder Dir;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmMain> Window;
};

} // namespace

TEST_F(DelButton, IsBuiltAndRefreshesTheStatusAfterADeletion) {
    EXPECT_FALSE(Window->PendingCommands.count(Window->ToolButtonDel));
    const std::string Path = Dir / "a.wzl";
    MakeTallerWzl(Path, 12);
    // With twelve pictures and cell 1 selected, deleting 0..3 leaves eight: the selection inside
    // the range is cleared, and the eight cells fit in one grid row.
    DeleteThrough(Path, 1, 0, 0, 3);
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片删除成功 ！！！"});
    EXPECT_EQ(g_nSelectIndex, -1);
    EXPECT_EQ(Window->StatusPane2->text(), "0/8");
    EXPECT_TRUE(Window->StatusPane3->text().isEmpty());
    EXPECT_EQ(Window->DrawGrid->RowCount(), 1);
    Window->CloseArchive();

    Prompts.Asked.clear();
    // Blanking 5..6 with cell 2 selected keeps the count at eight and the selection at 2, and the
    // status shows that entry again.
    DeleteThrough(Path, 2, 1, 5, 6);
    EXPECT_EQ(g_nSelectIndex, 2);
    EXPECT_EQ(Window->StatusPane2->text(), "3/8");
    EXPECT_TRUE(Window->StatusPane3->text().startsWith("序号:00002"));
}

TEST_F(DelButton, AnArchiveThatCannotBeReadAgainIsClosed) {
    const std::string Path = Dir / "a.wzl";
    MakeTallerWzl(Path, 4);
    // Every archive the window opens fails its save once and loses its data file, so the archive
    // cannot be read again after the failed deletion.
    Window->ArchiveFactory = [](const std::string& F, TImageType) {
        auto W = std::make_unique<TFullDiskWzl>(F);
        W->Fail = true;
        W->RemoveFile = true;
        return std::unique_ptr<TGameImages>(std::move(W));
    };
    DeleteThrough(Path, 0, 0, 0, 1);
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片删除失败 ！！！"));
    // The window then closes the archive and clears the first status pane.
    EXPECT_FALSE(g_GameImages);
    EXPECT_TRUE(Window->StatusPane1->text().isEmpty());
}

// The refusal of a read-only archive closes the dialog, as any answer of a run does: Return,
// which confirmed it, cannot confirm it again behind the box.
TEST_F(DelButton, AReadOnlyRefusalClosesTheDialog) {
    const std::string Path = Dir / "r.wzl";
    MakeTallerWzl(Path, 4);
    std::filesystem::remove(Dir / "r.wzx");
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages && g_GameImages->ReadOnly());
    bool ShownAfter = true;
    // The first Return confirms the run, which is refused. The dialog must be hidden by then, so
    // the second Return reaches nothing that could run it again.
    Prompts.OnExec = [&](QDialog& D) {
        D.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&D));
        QTest::keyClick(&D, Qt::Key_Return);
        ShownAfter = D.isVisible();
        QTest::keyClick(&D, Qt::Key_Return);
        return D.result();
    };
    Window->ToolButtonDel->click();
    EXPECT_FALSE(ShownAfter);
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QString::fromStdString(
                  "文件为只读，不能修改 ！！！\n索引文件不存在：文件 “" + Path + "”")});
    EXPECT_EQ(g_GameImages->ImageCount(), 4);
    Window->CloseArchive();
}

// A deletion refused because another program changed the archive reads it again, shows the
// other program's change and says both, as the window's other refused edits do.
TEST_F(DelButton, ARefusalForAnotherProgramsChangeSaysTheArchiveWasReadAgain) {
    const std::string Path = Dir / "a.wzl";
    MakeTallerWzl(Path, 12);
    Window->OpenArchive(Path);
    ASSERT_TRUE(g_GameImages);
    // Another program deletes the first picture behind the window, leaving 11 pictures whose first
    // is now 9 high.
    const std::string Replaced = wintest::OtherProgramDeletesFirst(Path);
    bool CanSelect = false;
    Window->DrawGridSelectCell(3, 0, CanSelect);
    Prompts.OnExec = [](QDialog& D) {
        wintest::RunDelete(static_cast<TfrmDelDlg&>(D), 0, 3, 4);
        return D.result();
    };
    Window->ToolButtonDel->click();
    // The refusal names the file and adds that the archive was read again; the file keeps the
    // other program's content, and the window shows its 11 pictures.
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QString::fromStdString("图片删除失败 ！！！\n文件“" + Path +
                                                 "”已被其他程序修改或删除，本次修改没有写入\r\n"
                                                 "已从磁盘重新读取资源文件")});
    EXPECT_EQ(wintest::ReadFile(Path), Replaced);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 11);
    EXPECT_EQ(Heights(*g_GameImages).front(), 9);
    EXPECT_EQ(Window->StatusPane2->text(), "0/11");
    EXPECT_NE(wintest::ReadFile(Dir / "SaldrevikLog.txt").find("changed by another program"),
              std::string::npos);
    // The same deletion now goes through.
    WaitPastFileTimes(Path);
    Prompts.Asked.clear();
    Window->ToolButtonDel->click();
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片删除成功 ！！！"});
    EXPECT_EQ(g_GameImages->ImageCount(), 9);
    Window->CloseArchive();
}
