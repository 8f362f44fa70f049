// GUI tests of Tormalune's main-window commands under the offscreen platform, driven through
// the prompt interface, with archives made in a temporary folder: export of one picture, the
// password change, navigation and nudging an offset.
#include "TormaluneMain.h"

#include "Application.h"
#include "ArchiveView.h"
#include "ConfigDlg.h"
#include "ConvertDlg.h"
#include "CreateDataDlg.h"
#include "DelDlg.h"
#include "ErrorText.h"
#include "InPutManyDlg.h"
#include "IniFile.h"
#include "OtherProgramTestSupport.h"
#include "PakRecords.h"
#include "PictureAlphaTestSupport.h"
#include "TestApp.h"
#include "TestFocus.h"
#include "TestPrompts.h"
#include "TestSupport.h"
#include "ThumbGrid.h"
#include "TormaluneArchives.h"
#include "TormaluneState.h"
#include "TormaluneTestArchives.h"
#include "VShare.h"
#include "WisTestSupport.h"
#include "Wzl.h"
#include "XYDlg.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

using namespace tormtest;

namespace {

// A WZL whose next edit fails as on a full disk after its files were removed, so that it
// cannot be read again.
class TVanishingWzl : public TWzl {
public:
    using TWzl::TWzl;
    void SetPoint(int, TPoint) override { Fail(); }
    void EndUpdate() override { Fail(); }

private:
    [[noreturn]] void Fail() {
        std::filesystem::remove(FileName());
        std::filesystem::remove(IndexFileName());
        throw EStreamError(MakeErrorInfo(
            TErrorKind::FileWrite, "Cannot write \"" + FileName() + "\": No space left on device",
            FileName(), ENOSPC));
    }
};

namespace {
// Answers the offset dialog with (X, Y).
std::function<int(QDialog&)> AnswerOffset(int X, int Y) {
    return [=](QDialog& D) {
        auto& Dlg = static_cast<TfrmXYDlg&>(D);
        Dlg.EditX->setValue(X);
        Dlg.EditY->setValue(Y);
        return mrConfirm;
    };
}
} // namespace

class TormaluneCommands : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
        Window = std::make_unique<TfrmMain>(Dir.Path());
        Window->LogFileName = Dir / "SaldrevikLog.txt";
        Window->Timer1->stop();
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    void TearDown() override {
        EXPECT_FALSE(g_boBusy);
        Window.reset();
        EXPECT_FALSE(g_GameImages);
        g_boBusy = false;
    }
    void Select(int Col, int Row) { ASSERT_TRUE(Window->DrawGrid->SelectCell(Col, Row)); }
    // Extends the selection to a cell as a shift-click does.
    void ExtendTo(int Col, int Row) {
        QTest::mouseClick(Window->DrawGrid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          Window->DrawGrid->CellRect(Col, Row).center());
    }

    // An edit of the selected cell that fails, and the start of its failure box (the command's
    // failure text and its separator).
    struct TEditCase {
        const char* Name;
        std::function<void()> Run;
        QString Head;
    };
    // The edits Names, in their order: "offsets", "nudge", "import" (of PictureFile), "delete"
    // and "batch import".
    std::vector<TEditCase> EditCases(const std::vector<std::string>& Names,
                                     const std::string& PictureFile) {
        const TEditCase All[] = {
            {"offsets",
             [this] {
                 Prompts.OnExec = AnswerOffset(5, 6);
                 Window->ToolButtonXYClick();
             },
             "图片坐标修改失败 ！！！\r\n"},
            {"nudge", [this] { Window->NudgeOffset(Qt::Key_D); }, "图片坐标修改失败 ！！！\r\n"},
            {"import",
             [=, this] {
                 Prompts.FileListAnswers.push_back(
                     QStringList{QString::fromStdString(PictureFile)});
                 Prompts.OnExec = [](QDialog&) { return mrConfirm; };
                 Window->ToolButtonAddClick();
             },
             "导入图片出错:\r\n"},
            {"delete",
             [this] {
                 Prompts.OnExec = [](QDialog& D) {
                     wintest::RunDelete(static_cast<TfrmDelDlg&>(D), 0, 1, 1);
                     return D.result();
                 };
                 Window->ToolButtonDelClick();
             },
             "图片删除失败 ！！！\n"},
            {"batch import",
             [this] {
                 Prompts.OnExec = [](QDialog& D) {
                     wintest::RunEmptyBatchImport(static_cast<TfrmInPutManyDlg&>(D), 2);
                     return D.result();
                 };
                 Window->ToolButtonAddManyClick();
             },
             "图片导入失败 ！！！\n"},
        };
        std::vector<TEditCase> Chosen;
        for (const std::string& N : Names)
            for (const TEditCase& C : All)
                if (N == C.Name) Chosen.push_back(C);
        return Chosen;
    }

    TTempFolder Dir;
    TScriptedPrompts Prompts;
    std::unique_ptr<TfrmMain> Window;
};

TEST_F(TormaluneCommands, ExportOfOnePictureIsNamedAfterItsNumber) {
    MakeWzl(Dir / "a.wzl", 10);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    const std::string Out = Dir / "out/";
    std::filesystem::create_directories(Out);
    Select(7, 0);
    // The dialog left on its first filter: 00007.BMP in the folder the dialog was confirmed
    // in, whatever name was typed there.
    Prompts.Answers.push_back(QString::fromStdString(Out + "typed.bmp"));
    Window->ToolButtonSaveBMPClick();
    ASSERT_EQ(Prompts.Asked.size(), size_t(2));
    EXPECT_EQ(Prompts.Asked[0].Kind, "save");
    EXPECT_EQ(Prompts.Asked[0].Caption, "保存为图片文件");
    EXPECT_EQ(Prompts.Asked[0].Value, "00007");
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导出成功 ！！！"});
    EXPECT_FALSE(std::filesystem::exists(Out + "typed.bmp"));
    TDIB Saved;
    Saved.LoadFromFile(Out + "00007.BMP");
    EXPECT_EQ(Saved.Width(), NumberedPicture(7)->Width());
    EXPECT_EQ(g_sSaveFileName, Out + "00007.BMP");

    // The type changed to the second filter while the dialog is open: 00007.PNG.
    EXPECT_EQ(Window->SaveDialog1TypeChange(2, QString::fromStdString(Out + "00007"), 7),
              QString::fromStdString(Out + "00007.PNG"));
    EXPECT_EQ(g_btSaveFormat, 1);
    EXPECT_EQ(Window->SaveDialog1TypeChange(3, "00007", 7), "00007.TGA");
    EXPECT_EQ(g_btSaveFormat, 2);
    EXPECT_FALSE(g_boBusy);
}

TEST_F(TormaluneCommands, ExportAsksBeforeReplacingAFileTheDialogDidNotAskAbout) {
    MakeWzl(Dir / "a.wzl", 4);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    Select(2, 0);
    WriteFile(Dir / "00002.BMP", "keep");
    // Refused: the file stays.
    Prompts.Answers.push_back(QString::fromStdString(Dir / "other.bmp"));
    Prompts.YesNoAnswers.push_back(false);
    Window->ToolButtonSaveBMPClick();
    EXPECT_EQ(ReadFile(Dir / "00002.BMP"), "keep");
    ASSERT_EQ(Prompts.Asked.back().Kind, "yesno");
    EXPECT_TRUE(Prompts.Asked.back().Text.startsWith("文件已存在，是否覆盖？"));
    // The dialog itself asked about that very name: no second question.
    Prompts.Asked.clear();
    Prompts.Answers.push_back(QString::fromStdString(Dir / "00002.BMP"));
    Window->ToolButtonSaveBMPClick();
    for (const auto& A : Prompts.Asked)
        EXPECT_NE(A.Kind, "yesno");
    EXPECT_NE(ReadFile(Dir / "00002.BMP"), "keep");
    // Past the last picture, and cancelled: nothing is written or said.
    Prompts.Asked.clear();
    Select(5, 0);
    Window->ToolButtonSaveBMPClick();
    EXPECT_TRUE(Prompts.Asked.empty());
    Select(1, 0);
    Window->ToolButtonSaveBMPClick();
    EXPECT_EQ(Prompts.Asked.size(), size_t(1));
    EXPECT_FALSE(std::filesystem::exists(Dir / "00001.BMP"));
    // Without an archive it says so.
    Window->RzToolButtonCloseFileClick();
    Window->ToolButtonSaveBMPClick();
    EXPECT_EQ(Prompts.Messages().back(), "请先打开资源文件.");
}

TEST_F(TormaluneCommands, AFailedExportIsToldWithItsReason) {
    MakeWzl(Dir / "a.wzl", 2);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    Select(1, 0);
    Prompts.Answers.push_back(QString::fromStdString(Dir / "missing/x.bmp"));
    Window->ToolButtonSaveBMPClick();
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith("图片导出失败 ！！！\r\n"));
    EXPECT_GT(Prompts.Messages()[0].size(), QString("图片导出失败 ！！！\r\n").size());
    EXPECT_FALSE(g_boBusy);
}

// The pictures an archive cannot give (those of a WZL and a Pak cut short before they are
// opened, of a WIS cut short after, of a WZL and a WIL whose index is cut inside its offset
// table): the export of one of them is a failure told with its
// cause, and writes nothing; the pictures the archive can give export as from the whole file.
TEST_F(TormaluneCommands, AnExportOfAPictureTheArchiveCannotGiveIsAFailureWithItsCause) {
    std::vector<int64_t> WisEnds;
    // The offset of the record of entry 3 of the Tormalune archive at Path.
    auto ThirdRecord = [](const std::string& Path, TImageType Kind) {
        auto A = CreateTormaluneImages(Path, Kind);
        A->InputPassWord("pw");
        A->Initialize();
        return A->Record(3) ? int64_t(A->Record(3)->OffSet) + A->Record(3)->HeaderSize + 1 : 0;
    };
    const struct {
        const char* File;
        std::function<void(const std::string&)> Make;
        std::function<int64_t(const std::string&)> Cut;
        bool WhileOpen;
        const char* Index = ""; // the index cut; "": the archive is cut
    } Cases[] = {
        {"a.wzl", [](const std::string& P) { MakeWzl(P, 5); },
         [&](const std::string& P) { return ThirdRecord(P, t_Wzl); }, false},
        {"a.Pak", [](const std::string& P) { MakeVantz(P, 5, 8, "pw", 0); },
         [&](const std::string& P) { return ThirdRecord(P, TImageType(3)); }, false},
        {"a.wis",
         [&](const std::string& P) {
             WriteBytes(P, BuildTestWis({4, 4, 4, 4, 4}, &WisEnds));
         },
         [&](const std::string&) { return WisEnds[2]; }, true},
        {"i.wzl", [](const std::string& P) { MakeWzl(P, 5); },
         [&](const std::string&) {
             return int64_t(std::filesystem::file_size(Dir / "i.wzx")) - 2 * 4 + 2;
         },
         false, "i.wzx"},
        {"i.wil", [](const std::string& P) { MakeWil(P, 5, 8); },
         [&](const std::string&) {
             return int64_t(std::filesystem::file_size(Dir / "i.WIX")) - 2 * 4 + 2;
         },
         false, "i.WIX"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string Archive = Dir / C.File;
        C.Make(Archive);
        const std::string Whole = Dir / (std::string(C.File) + " whole/"),
                          Short = Dir / (std::string(C.File) + " short/");
        std::filesystem::create_directories(Whole);
        std::filesystem::create_directories(Short);
        auto ExportEach = [&](const std::string& Folder) {
            for (int i = 0; i < 5; ++i) {
                Select(i, 0);
                Prompts.Answers.push_back(QString::fromStdString(Folder + "x.bmp"));
                Window->ToolButtonSaveBMPClick();
            }
        };
        ASSERT_TRUE(Window->OpenArchive(Archive, "pw"));
        ExportEach(Whole);
        ASSERT_EQ(FolderEntries(Whole).size(), 5u);
        const int64_t Cut = C.Cut(Archive);
        ASSERT_GT(Cut, 0);
        if (!C.WhileOpen) Window->RzToolButtonCloseFileClick();
        const std::string CutFile = *C.Index ? Dir / C.Index : Archive;
        std::filesystem::resize_file(CutFile, uintmax_t(Cut));
        if (!C.WhileOpen) {
            ASSERT_TRUE(Window->OpenArchive(Archive, "pw"));
        }
        Prompts.Asked.clear();
        ExportEach(Short);
        QStringList Expected;
        for (int i = 0; i < 5; ++i)
            Expected << (i < 3
                             ? QStringLiteral("图片导出成功 ！！！")
                             : QString::fromStdString(
                                   "图片导出失败 ！！！\r\n图片 0000" + std::to_string(i) +
                                   " 未能从资源文件读出：文件“" + CutFile +
                                   (*C.Index ? "”的数据不完整" : "”已损坏：图片记录超出文件末尾")));
        EXPECT_EQ(Prompts.Messages(), Expected);
        const std::vector<std::string> Kept{"00000.BMP", "00001.BMP", "00002.BMP"};
        EXPECT_EQ(FolderEntries(Short), Kept);
        for (const std::string& Name : Kept)
            EXPECT_EQ(ReadFile(Short + Name), ReadFile(Whole + Name)) << Name;
        Window->RzToolButtonCloseFileClick();
        EXPECT_FALSE(g_boBusy);
    }
}

TEST_F(TormaluneCommands, ThePasswordChangeReopensThePakWithoutAPrompt) {
    const std::string Pak = Dir / "a.Pak";
    MakeVantz(Pak, 3, 8, "old");
    ASSERT_TRUE(Window->OpenArchive(Pak, "old"));
    g_sDefPwd = "offered";
    Prompts.Answers = {QStringLiteral("new"), QStringLiteral("new")};
    Window->btnChangePakPwdClick();
    ASSERT_EQ(Prompts.Asked.size(), size_t(3));
    EXPECT_EQ(Prompts.Asked[0].Caption, "修改密码");
    EXPECT_EQ(Prompts.Asked[0].Text, "输入新密码:");
    EXPECT_EQ(Prompts.Asked[0].Value, "offered");
    EXPECT_TRUE(Prompts.Asked[0].Password);
    EXPECT_TRUE(Prompts.Asked[1].Password);
    EXPECT_EQ(Prompts.Messages(), QStringList{"修改密码成功!"});
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 3);
    // The file now opens with the new password only.
    TVantz Check(Pak);
    Check.InputPassWord("new");
    Check.Initialize();
    EXPECT_TRUE(Check.Initialized());
    EXPECT_FALSE(g_boBusy);
}

// Every picture of the open archive is the one MakeVantz wrote, with its offsets.
void ExpectVantzPictures(int Count) {
    ASSERT_TRUE(g_GameImages);
    ASSERT_TRUE(g_GameImages->Initialized());
    ASSERT_EQ(g_GameImages->ImageCount(), Count);
    for (int i = 0; i < Count; ++i) {
        int x = 0, y = 0;
        const auto G = g_GameImages->Get(i, x, y);
        const auto* D = dynamic_cast<const TDIB*>(G.get());
        ASSERT_TRUE(D) << i;
        const auto Want = NumberedPicture(i);
        ASSERT_EQ(D->Width(), Want->Width()) << i;
        ASSERT_EQ(D->Height(), Want->Height()) << i;
        for (int r = 0; r < D->Height(); ++r)
            ASSERT_EQ(std::memcmp(D->ScanLine(r), Want->ScanLine(r), size_t(D->Width())), 0) << i;
        EXPECT_EQ((TPoint{x, y}), (TPoint{i - 5, -i})) << i;
    }
}

TEST_F(TormaluneCommands, APasswordChangeWhoseMemoryStepFailsIsDone) {
    const std::string Pak = Dir / "a.Pak";
    MakeVantz(Pak, 3, 8, "old");
    ASSERT_TRUE(Window->OpenArchive(Pak, "old"));
    Prompts.Answers = {QStringLiteral("new"), QStringLiteral("new")};
    g_PakAdoptHook = [](size_t i) {
        if (i == 1) throw std::bad_alloc();
    };
    Window->btnChangePakPwdClick();
    g_PakAdoptHook = nullptr;
    EXPECT_EQ(Prompts.Messages(), QStringList{"修改密码成功!"});
    ExpectVantzPictures(3);
    EXPECT_FALSE(OpenVantz(Pak, "new")->ReadOnly());
}

TEST_F(TormaluneCommands, AFailedPasswordChangeLeavesTheFileAndTellsWhy) {
    const std::string Pak = Dir / "a.Pak";
    MakeVantz(Pak, 3, 8, "old");
    const std::string Before = ReadFile(Pak);
    ASSERT_TRUE(Window->OpenArchive(Pak, "old"));
    Prompts.Answers = {QStringLiteral("new"), QStringLiteral("new")};
    {
        // The disk is full: the new file cannot be written whole.
        TFileSizeLimit Limit(300);
        Window->btnChangePakPwdClick();
    }
    const QStringList Shown = Prompts.Messages();
    ASSERT_EQ(Shown.size(), 1);
    const QString Head = QStringLiteral("修改密码失败 ！！！\r\n");
    ASSERT_TRUE(Shown[0].startsWith(Head)) << Shown[0].toStdString();
    const QString Reason = Shown[0].mid(Head.size());
    // Told in Chinese, not in the engine's English.
    EXPECT_TRUE(std::any_of(Reason.begin(), Reason.end(), [](QChar c) {
        return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
    })) << Reason.toStdString();
    EXPECT_EQ(Reason, QStringLiteral("文件“") + QString::fromStdString(Pak) +
                          QStringLiteral("”不能写入：") + SystemErrorText(EFBIG));
    EXPECT_EQ(ReadFile(Pak), Before);
    // The open archive goes on under the old password.
    ExpectVantzPictures(3);
    g_GameImages->SetPoint(0, {1, 2});
    auto Old = OpenVantz(Pak, "old");
    EXPECT_EQ(Old->GetPoint(0), (TPoint{1, 2}));
    EXPECT_FALSE(g_boBusy);
}

TEST_F(TormaluneCommands, ThePasswordChangeRefusesAMismatchAndOtherKinds) {
    const std::string Pak = Dir / "a.Pak";
    MakeVantz(Pak, 2, 8, "old");
    const std::string Before = ReadFile(Pak);
    ASSERT_TRUE(Window->OpenArchive(Pak, "old"));
    const struct {
        std::vector<std::optional<QString>> Answers;
        QStringList Messages;
    } Cases[] = {
        {{QStringLiteral("new"), QStringLiteral("nwe")}, {"两次输入的密码不一致 ！！！"}},
        {{QStringLiteral("new"), std::nullopt}, {}},
        {{QString()}, {}},
        {{std::nullopt}, {}},
    };
    for (const auto& C : Cases) {
        Prompts.Asked.clear();
        Prompts.Answers.assign(C.Answers.begin(), C.Answers.end());
        Window->btnChangePakPwdClick();
        EXPECT_EQ(Prompts.Messages(), C.Messages);
        EXPECT_EQ(ReadFile(Pak), Before);
    }
    // A Min archive and the plain variant: nothing is asked.
    MakeVantz(Dir / "a.Min", 2, 8, "old");
    MakePlainPak(Dir / "plain.Pak");
    for (const std::string& Other : {Dir / "a.Min", Dir / "plain.Pak"}) {
        ASSERT_TRUE(Window->OpenArchive(Other, "old"));
        const std::string Kept = ReadFile(Other);
        Prompts.Asked.clear();
        Window->btnChangePakPwdClick();
        EXPECT_TRUE(Prompts.Asked.empty()) << Other;
        EXPECT_EQ(ReadFile(Other), Kept);
    }
    // A WZL: nothing either.
    MakeWzl(Dir / "a.wzl", 1);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    Window->btnChangePakPwdClick();
    EXPECT_TRUE(Prompts.Asked.empty());
}

TEST_F(TormaluneCommands, APasswordChangeOverAFileAnotherProgramReplacedIsRefused) {
    const std::string Pak = Dir / "a.Pak";
    MakeVantz(Pak, 3, 8, "old");
    ASSERT_TRUE(Window->OpenArchive(Pak, "old"));
    {
        // Another program deletes picture 0; its save replaces the file.
        TVantz Other(Pak);
        Other.InputPassWord("old");
        Other.Initialize();
        ASSERT_TRUE(Other.Delete(0, 0, {}));
    }
    const std::string Replaced = ReadFile(Pak);
    Prompts.Answers = {QStringLiteral("new"), QStringLiteral("new")};
    Window->btnChangePakPwdClick();
    EXPECT_EQ(Prompts.Messages().back(),
              QStringLiteral("修改密码失败 ！！！\r\n文件“") + QString::fromStdString(Pak) +
                  QStringLiteral("”已被其他程序修改或删除，本次修改没有写入\r\n"
                                 "已从磁盘重新读取资源文件"));
    EXPECT_EQ(ReadFile(Pak), Replaced);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 2);
    // Read again, the archive takes the change.
    Prompts.Answers = {QStringLiteral("new"), QStringLiteral("new")};
    Window->btnChangePakPwdClick();
    EXPECT_EQ(Prompts.Messages().back(), "修改密码成功!");
    TVantz Check(Pak);
    Check.InputPassWord("new");
    Check.Initialize();
    EXPECT_EQ(Check.ImageCount(), 2);
    EXPECT_FALSE(g_boBusy);
}

TEST_F(TormaluneCommands, NavigationPrevGotoNext) {
    MakeWzl(Dir / "a.wzl", 25);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    ASSERT_EQ(Window->DrawGrid->RowCount(), 3);
    Select(0, 0);
    Window->RzToolButtonPrevClick();
    EXPECT_EQ(Window->CellIndex(), 0);
    Select(9, 0);
    Window->RzToolButtonNextClick();
    EXPECT_EQ(Window->CellIndex(), 10);
    EXPECT_EQ(g_nSelectIndex, 10);
    Window->RzToolButtonPrevClick();
    EXPECT_EQ(Window->CellIndex(), 9);
    // The last cell of the grid lies past the pictures; Next goes no further.
    Select(9, 2);
    Window->RzToolButtonNextClick();
    EXPECT_EQ(Window->CellIndex(), 29);
    EXPECT_TRUE(Window->Image->Picture().isNull());

    const struct {
        std::optional<QString> Answer;
        int Cell;
    } Gotos[] = {{QStringLiteral("12"), 12}, {QStringLiteral("abc"), 12},
                 {QStringLiteral("-1"), 0},  {QStringLiteral("+21"), 21},
                 {std::nullopt, 21},         {QStringLiteral("99999"), 9 + 2 * 10}};
    for (const auto& G : Gotos) {
        Prompts.Answers.push_back(G.Answer);
        Window->RzToolButtonGotoClick();
        EXPECT_EQ(Window->CellIndex(), G.Cell) << G.Answer.value_or("cancel").toStdString();
        EXPECT_EQ(Prompts.Asked.back().Caption, "输入编号");
        EXPECT_EQ(Prompts.Asked.back().Text, "请输入数字编号");
    }
    EXPECT_EQ(Prompts.Asked[1].Value, "12"); // preset with the shown picture's number
}

TEST_F(TormaluneCommands, NudgingMovesTheOffsetByOneAndStopsAtTheLimits) {
    MakeWzl(Dir / "a.wzl", 3, 0, [](int I) { return NumberedPicture(I); });
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    Select(2, 0);
    const TPoint Start = g_GameImages->GetPoint(2);
    Window->ImageClick();
    ASSERT_TRUE(Window->pnlImageInfo->hasFocus());
    QTest::keyClick(Window->pnlImageInfo, Qt::Key_D);
    EXPECT_EQ(g_GameImages->GetPoint(2), (TPoint{Start.X + 1, Start.Y}));
    QTest::keyClick(Window->pnlImageInfo, Qt::Key_A);
    QTest::keyClick(Window->pnlImageInfo, Qt::Key_S);
    QTest::keyClick(Window->pnlImageInfo, Qt::Key_W);
    EXPECT_EQ(g_GameImages->GetPoint(2), Start);
    QTest::keyClick(Window->pnlImageInfo, Qt::Key_S);
    const auto Pic = NumberedPicture(2);
    EXPECT_EQ(Window->OverlayText(),
              QString::asprintf("序号:  2, 大小:%3d x %3d, 偏移坐标 x =%2d, y =%2d", Pic->Width(),
                                Pic->Height(), Start.X, Start.Y + 1));
    // Written into the file at once.
    Window->RzToolButtonCloseFileClick();
    {
        TWzl Check(Dir / "a.wzl");
        Check.Initialize();
        EXPECT_EQ(Check.GetPoint(2), (TPoint{Start.X, Start.Y + 1}));
    }
    // At the limits the offset stays.
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    Select(1, 0);
    g_GameImages->SetPoint(1, {32767, -32768});
    for (int Key : {Qt::Key_D, Qt::Key_W})
        Window->NudgeOffset(Key);
    EXPECT_EQ(g_GameImages->GetPoint(1), (TPoint{32767, -32768}));
    // Other keys, and keys while another control has the focus, do nothing.
    QTest::keyClick(Window->pnlImageInfo, Qt::Key_Q);
    Window->DrawGrid->setFocus();
    QTest::keyClick(Window->DrawGrid, Qt::Key_A);
    EXPECT_EQ(g_GameImages->GetPoint(1), (TPoint{32767, -32768}));
    // Busy: nothing.
    g_boBusy = true;
    Window->NudgeOffset(Qt::Key_A);
    g_boBusy = false;
    EXPECT_EQ(g_GameImages->GetPoint(1), (TPoint{32767, -32768}));
}

// Pictures 2 (1 x 5) and 11 (1 x 1, stored empty) are too small to be moved by a shift.
std::unique_ptr<TDIB> ShiftPicture(int I) {
    if (I == 2) return Picture(1, 5);
    if (I == 11) return Picture(1, 1);
    return NumberedPicture(I);
}

TEST_F(TormaluneCommands, OffsetsOfOnePictureOrARelativeShiftOfASelection) {
    MakeWzl(Dir / "a.wzl", 20, 0, ShiftPicture);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    std::vector<TPoint> Before;
    for (int i = 0; i < 20; ++i)
        Before.push_back(g_GameImages->GetPoint(i));
    // A 3 x 2 selection: columns 1 to 3 of rows 0 and 1.
    Select(1, 0);
    ExtendTo(3, 1);
    ASSERT_EQ(Window->DrawGrid->Selection(), QRect(QPoint(1, 0), QPoint(3, 1)));
    QString Caption;
    Prompts.OnExec = [&](QDialog& D) {
        auto& Dlg = static_cast<TfrmXYDlg&>(D);
        Caption = Dlg.windowTitle();
        EXPECT_EQ(Dlg.EditX->value(), 0);
        EXPECT_EQ(Dlg.EditY->value(), 0);
        Dlg.EditX->setValue(5);
        Dlg.EditY->setValue(-3);
        return mrConfirm;
    };
    Window->ToolButtonXYClick();
    EXPECT_EQ(Caption, "偏移坐标 -- 多项相对移动");
    EXPECT_EQ(Prompts.Messages(), QStringList{"4个图片坐标修改成功 ！！！"});
    for (int i = 0; i < 20; ++i) {
        const bool Moved = i == 1 || i == 3 || i == 12 || i == 13;
        const TPoint Want = Moved ? TPoint{Before[i].X + 5, Before[i].Y - 3} : Before[i];
        EXPECT_EQ(g_GameImages->GetPoint(i), Want) << i;
    }
    // Written into the file at once.
    {
        TWzl Check(Dir / "a.wzl");
        Check.Initialize();
        EXPECT_EQ(Check.GetPoint(12), (TPoint{Before[12].X + 5, Before[12].Y - 3}));
    }

    // One cell: its own offsets, replaced by the values confirmed.
    Select(4, 0);
    Prompts.Asked.clear();
    Prompts.OnExec = [&](QDialog& D) {
        auto& Dlg = static_cast<TfrmXYDlg&>(D);
        Caption = Dlg.windowTitle();
        EXPECT_EQ(Dlg.EditX->value(), Before[4].X);
        EXPECT_EQ(Dlg.EditY->value(), Before[4].Y);
        Dlg.EditX->setValue(32767);
        Dlg.EditY->setValue(-7);
        return mrConfirm;
    };
    Window->ToolButtonXYClick();
    EXPECT_EQ(Caption, "偏移坐标");
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片坐标修改成功 ！！！"});
    EXPECT_EQ(g_GameImages->GetPoint(4), (TPoint{32767, -7}));
    EXPECT_EQ(Window->StatusPane3->text().endsWith("偏移坐标:32767,-7"), true);

    // A shift from 32767 by +1 stays at 32767.
    Select(4, 0);
    ExtendTo(5, 0);
    Prompts.OnExec = [](QDialog& D) {
        static_cast<TfrmXYDlg&>(D).EditX->setValue(1);
        return mrConfirm;
    };
    Window->ToolButtonXYClick();
    EXPECT_EQ(g_GameImages->GetPoint(4).X, 32767);
    EXPECT_EQ(g_GameImages->GetPoint(5).X, Before[5].X + 1);

    // Cancelled, or busy: nothing changes.
    Prompts.OnExec = nullptr;
    Window->ToolButtonXYClick();
    g_boBusy = true;
    Prompts.Asked.clear();
    Window->ToolButtonXYClick();
    EXPECT_TRUE(Prompts.Asked.empty());
    g_boBusy = false;
    EXPECT_EQ(g_GameImages->GetPoint(5).X, Before[5].X + 1);
}

// The offset dialog opens each time with the focus in X, its value selected: "9 Tab 9" typed at a
// second opening gives 9,9, whatever the first opening showed, and although the first left the
// focus in Y, where its own typing ended.
TEST_F(TormaluneCommands, TheOffsetDialogTakesTypedOffsetsAtEveryOpening) {
    MakeWzl(Dir / "a.wzl", 3);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    Select(1, 0);
    const struct {
        const char *X, *Y;
        TPoint Want;
    } Rounds[] = {{"5", "6", {5, 6}}, {"9", "9", {9, 9}}};
    for (const auto& R : Rounds) {
        SCOPED_TRACE(R.X);
        Prompts.OnExec = [&R](QDialog& D) {
            return testfocus::TypeTwoFieldsAndConfirm(D, R.X, R.Y);
        };
        Window->ToolButtonXYClick();
        EXPECT_EQ(Prompts.Messages().back(), "图片坐标修改成功 ！！！");
        TWzl Stored(Dir / "a.wzl");
        Stored.Initialize();
        EXPECT_EQ(Stored.GetPoint(1), R.Want);
    }
}

TEST_F(TormaluneCommands, ANewFileOfEachKind) {
    const struct {
        int Kind, BitIndex;
        const char* Typed; // the name typed in the save dialog
        const char* Made;
        const char* Title;
    } Cases[] = {
        {0, 1, "w", "w.Wil", "创建Wil文件"},
        {2, 0, "z.wzl", "z.wzl", "创建Wzl文件"},
        {3, 0, "p", "p.Pak", "创建Pak文件"},
        {4, 0, "m.Min", "m.Min", "创建Min文件"},
    };
    for (const auto& C : Cases) {
        Prompts.Asked.clear();
        Prompts.OnExec = [&](QDialog& D) {
            auto& Dlg = static_cast<TFrmCreateData&>(D);
            Dlg.SetKind(C.Kind);
            Dlg.SetBitCountIndex(C.BitIndex);
            Dlg.EditPassWord->clear(); // the default password
            return mrConfirm;
        };
        Prompts.Answers.push_back(QString::fromStdString(Dir / C.Typed));
        Window->ToolButtonCreateFileClick();
        EXPECT_EQ(Prompts.Messages(), QStringList{"创建成功 ！！！"}) << C.Made;
        ASSERT_GE(Prompts.Asked.size(), size_t(2));
        EXPECT_EQ(Prompts.Asked[1].Caption, C.Title);
        ASSERT_TRUE(Window->OpenArchive(Dir / C.Made, "Tarwk7")) << C.Made;
        EXPECT_EQ(g_GameImages->ImageCount(), 0);
        if (C.Kind == 0) {
            EXPECT_EQ(g_GameImages->BitCount(), 16);
        }
    }
    // The next dialog proposes the last name with the kind's extension.
    Prompts.Asked.clear();
    Prompts.OnExec = [](QDialog& D) {
        static_cast<TFrmCreateData&>(D).SetKind(2);
        return mrConfirm;
    };
    Window->ToolButtonCreateFileClick();
    EXPECT_EQ(Prompts.Asked[1].Value.toStdString(), Dir / "m.Wzl");
    EXPECT_FALSE(g_boBusy);
}

TEST_F(TormaluneCommands, ANewFileNeverReplacesTheOpenArchive) {
    MakeWzl(Dir / "a.wzl", 3);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    const std::string Data = ReadFile(Dir / "a.wzl"), Index = ReadFile(Dir / "a.wzx");
    Prompts.OnExec = [](QDialog& D) {
        static_cast<TFrmCreateData&>(D).SetKind(2);
        return mrConfirm;
    };
    for (const char* Target : {"a.wzl", "a.WZL"}) {
        Prompts.Asked.clear();
        Prompts.Answers.push_back(QString::fromStdString(Dir / Target));
        Prompts.YesNoAnswers.push_back(true);
        Window->ToolButtonCreateFileClick();
        // The index beside "a.WZL" is the open archive's "a.wzx": refused all the same.
        EXPECT_EQ(Prompts.Messages(), QStringList{"不能覆盖当前打开的文件 ！！！"}) << Target;
    }
    EXPECT_EQ(ReadFile(Dir / "a.wzl"), Data);
    EXPECT_EQ(ReadFile(Dir / "a.wzx"), Index);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 3);
    // Another existing file is replaced only when the user says so.
    WriteFile(Dir / "b.wzl", "keep");
    Prompts.Asked.clear();
    Prompts.YesNoAnswers.clear();
    Prompts.Answers.push_back(QString::fromStdString(Dir / "b.wzl"));
    Prompts.YesNoAnswers.push_back(false);
    Window->ToolButtonCreateFileClick();
    EXPECT_EQ(ReadFile(Dir / "b.wzl"), "keep");
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    // A failure is told with its reason.
    Prompts.Asked.clear();
    Prompts.Answers.push_back(QString::fromStdString(Dir / "missing/c.wzl"));
    Window->ToolButtonCreateFileClick();
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith("创建失败 ！！！"));
    // WIS cannot be confirmed; a cancelled dialog does nothing.
    Prompts.OnExec = nullptr;
    Prompts.Asked.clear();
    Window->ToolButtonCreateFileClick();
    EXPECT_EQ(Prompts.Asked.size(), size_t(1));
    EXPECT_FALSE(g_boBusy);
}

TEST_F(TormaluneCommands, TheDeleteLauncherRefreshesTheView) {
    MakeWzl(Dir / "a.wzl", 10);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    const struct {
        int Selected, Start, Stop;
        int Count;
        QString Position;
    } Cases[] = {
        {2, 5, 2, 9, "0/9"},  // entry 2 only: the selected picture went
        {7, -3, 1, 7, "0/7"}, // the cell past the last picture: none shown
    };
    for (const auto& C : Cases) {
        Select(C.Selected, 0);
        Prompts.OnExec = [&](QDialog& D) {
            auto& Dlg = static_cast<TfrmDelDlg&>(D);
            EXPECT_EQ(Dlg.EditX->value(), C.Selected);
            Dlg.EditX->setValue(C.Start);
            Dlg.EditY->setValue(C.Stop);
            Dlg.BitBtnOKClick();
            return Dlg.result();
        };
        Window->ToolButtonDelClick();
        ASSERT_TRUE(g_GameImages);
        EXPECT_EQ(g_GameImages->ImageCount(), C.Count);
        EXPECT_EQ(Window->StatusPane2->text(), C.Position);
        EXPECT_EQ(Window->DrawGrid->RowCount(), 1);
    }
    EXPECT_FALSE(g_boBusy);
    // Without an archive: nothing.
    Window->RzToolButtonCloseFileClick();
    Prompts.Asked.clear();
    Window->ToolButtonDel->click();
    Window->ToolButtonXY->click();
    EXPECT_TRUE(Prompts.Asked.empty());
    Window->ToolButtonSaveManyBMP->click();
    EXPECT_EQ(Prompts.Messages(), QStringList{"请先打开资源文件."});
}

TEST_F(TormaluneCommands, TheSettingsDialogSetsTheGameFolder) {
    Prompts.OnExec = [](QDialog& D) {
        auto& Dlg = static_cast<TfrmConfig&>(D);
        Dlg.btnPath->setText("/e/game");
        Dlg.btnOkClick();
        return Dlg.result();
    };
    Window->btnConfigClick();
    EXPECT_EQ(Window->m_sGamePath, "/e/game/");
    EXPECT_EQ(TIniFile(Dir / "Tormalune.ini").ReadString("Config", "GamePath", ""), "/e/game/");
    // Cancelled: the folder stays as it was read.
    Prompts.OnExec = [](QDialog& D) {
        auto& Dlg = static_cast<TfrmConfig&>(D);
        Dlg.btnPath->setText("/elsewhere");
        return int(QDialog::Rejected);
    };
    Window->btnConfigClick();
    EXPECT_EQ(Window->m_sGamePath, "/e/game/");
}

} // namespace

// ---- another editor on the same archive ----

// Saldrevik (the engine's archive class under its rules) and this window edit one archive in
// turn: each edit that follows the other's is refused, the window reads the archive again and
// shows the other's change, the next edit goes through, and no edit is undone.
TEST_F(TormaluneCommands, TwoEditorsOnOneArchiveNeverUndoEachOther) {
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, 60);
    ASSERT_TRUE(Window->OpenArchive(Path, ""));
    TWzl Other(Path, SaldrevikRules);
    Other.Initialize();
    ASSERT_TRUE(Other.Initialized());
    const QString Refused = QStringLiteral("文件“") + QString::fromStdString(Path) +
                            QStringLiteral("”已被其他程序修改或删除，本次修改没有写入");
    auto Answer = [this](int X, int Y) {
        Prompts.OnExec = [=](QDialog& D) {
            auto& Dlg = static_cast<TfrmXYDlg&>(D);
            Dlg.EditX->setValue(X);
            Dlg.EditY->setValue(Y);
            return mrConfirm;
        };
    };

    // The other editor deletes picture 0; its save replaces the pair.
    ASSERT_TRUE(Other.Delete(0, 0, {}));
    const std::string Deleted = ReadFile(Path);
    Select(5, 0);
    Answer(55, 66);
    Window->ToolButtonXYClick();
    EXPECT_EQ(Prompts.Messages().back(), QStringLiteral("图片坐标修改失败 ！！！\r\n") + Refused +
                                             QStringLiteral("\r\n已从磁盘重新读取资源文件"));
    EXPECT_EQ(ReadFile(Path), Deleted);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 59);
    EXPECT_EQ(g_GameImages->GetPoint(0), (TPoint{-4, -1}));

    // The same edit again goes through.
    WaitPastFileTimes(Path);
    Window->ToolButtonXYClick();
    EXPECT_EQ(Prompts.Messages().back(), "图片坐标修改成功 ！！！");

    // The other editor's offset is refused; it reads the file again and writes.
    WaitPastFileTimes(Path);
    EXPECT_THROW(Other.SetPoint(7, {1, 2}), EFileChanged);
    Other.Reload();
    EXPECT_EQ(Other.GetPoint(5), (TPoint{55, 66}));
    Other.SetPoint(7, {1, 2});

    // This window's nudge with a key is refused and shows the other's offset; the next one
    // goes through.
    WaitPastFileTimes(Path);
    Select(5, 0);
    Window->NudgeOffset(Qt::Key_D);
    EXPECT_EQ(Prompts.Messages().back(), QStringLiteral("图片坐标修改失败 ！！！\r\n") + Refused +
                                             QStringLiteral("\r\n已从磁盘重新读取资源文件"));
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->GetPoint(7), (TPoint{1, 2}));
    Window->NudgeOffset(Qt::Key_D);

    // Every edit of both is in the file.
    TWzl Disk(Path);
    Disk.Initialize();
    EXPECT_EQ(Disk.ImageCount(), 59);
    EXPECT_EQ(Disk.GetPoint(0), (TPoint{-4, -1}));
    EXPECT_EQ(Disk.GetPoint(5), (TPoint{56, 66}));
    EXPECT_EQ(Disk.GetPoint(7), (TPoint{1, 2}));
    EXPECT_FALSE(g_boBusy);
}

TEST_F(TormaluneCommands, AnArchiveThatCannotBeReadAgainIsClosedAndTheUserIsTold) {
    const std::string Path = Dir / "v.wzl";
    const std::string Picture = Dir / "p.bmp";
    {
        const std::vector<uint8_t> Bmp = tormtest::Picture(10, 8, 24)->SaveToMemory();
        WriteFile(Picture, std::string(Bmp.begin(), Bmp.end()));
    }
    Window->ArchiveFactory = [](const std::string& F, uint8_t) {
        return std::unique_ptr<TGameImages>(std::make_unique<TVanishingWzl>(F, TormaluneRules));
    };
    const std::string Cause = "文件“" + Path + "”不能写入：磁盘空间不足\r\n" +
                              "资源文件不能重新读取，已关闭：文件“" + Path +
                              "”不能再次读取（文件已被改动或移走）";
    const struct {
        const char* Command;
        std::function<void()> Run;
        std::string Message;
    } Cases[] = {
        {"offsets",
         [&] {
             Prompts.OnExec = [](QDialog&) { return mrConfirm; };
             Window->ToolButtonXYClick();
         },
         "图片坐标修改失败 ！！！\r\n" + Cause},
        {"import",
         [&] {
             Prompts.FileListAnswers.push_back(QStringList{QString::fromStdString(Picture)});
             Prompts.OnExec = [](QDialog&) { return mrConfirm; };
             Window->ToolButtonAddClick();
         },
         "导入图片出错:\r\n" + Cause},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Command);
        MakeWzl(Path, 3);
        ASSERT_TRUE(Window->OpenArchive(Path, ""));
        Select(1, 0);
        Prompts.Asked.clear();
        C.Run();
        EXPECT_EQ(Prompts.Messages(), QStringList{QString::fromStdString(C.Message)});
        // The window is left as closing leaves it.
        EXPECT_FALSE(g_GameImages);
        EXPECT_FALSE(g_boBusy);
    }
}

// Pictures of the failure boxes and the read-only notice that tell a cause, into the folder
// SALD_FAILURE_SHOTS names.
TEST_F(TormaluneCommands, FailureBoxesScreenshots) {
    const char* Folder = std::getenv("SALD_FAILURE_SHOTS");
    if (!Folder || !*Folder) GTEST_SKIP() << "SALD_FAILURE_SHOTS not set";
    InstallQtTranslations(*qApp);
    const std::string Shots = std::string(Folder) + "/tormalune-";
    // Offsets of an archive that is gone before the reload.
    Window->ArchiveFactory = [](const std::string& F, uint8_t K) {
        return K == 2 ? std::unique_ptr<TGameImages>(
                            std::make_unique<TVanishingWzl>(F, TormaluneRules))
                      : CreateTormaluneImages(F, TImageType(K));
    };
    const std::string Path = Dir / "存档.wzl";
    MakeWzl(Path, 3);
    ASSERT_TRUE(Window->OpenArchive(Path, ""));
    Select(1, 0);
    Prompts.OnExec = [](QDialog&) { return mrConfirm; };
    Window->ToolButtonXYClick();
    // A conversion whose target cannot grow.
    MakeWzl(Dir / "c.wzl", 3);
    auto* Convert = Window->frmConvertDlg;
    Convert->SetKind(2);
    Convert->EditFileDir->setText(QString::fromStdString(Dir / "c.wzl"));
    Convert->EditSaveDir->setText(QString::fromStdString(Dir / "转换.Pak"));
    Convert->EditPassWord->setText("pw");
    {
        TFileSizeLimit Limit(400);
        Convert->BitBtnOKClick();
    }
    const QStringList Messages = Prompts.Messages();
    ASSERT_EQ(Messages.size(), 2);
    const char* Names[] = {"offsets-archive-closed", "convert-target-named"};
    for (int i = 0; i < Messages.size(); ++i) {
        // As the program's prompt shows a message.
        const auto Box = NewMessageBox(Window.get(), Messages[i]);
        Box->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(Box->grab().save(QString::fromStdString(Shots + Names[i] + ".png")));
    }
    // Random bytes named ".wil": the read-only notice tells what is wrong with them.
    std::mt19937 Random(28);
    std::string Bytes(4096, '\0');
    for (char& B : Bytes)
        B = char(Random());
    WriteFile(Dir / "random.wil", Bytes);
    ASSERT_TRUE(Window->OpenArchive(Dir / "random.wil", ""));
    Window->resize(1400, 700);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Window->grab().save(QString::fromStdString(Shots + "random-wil-notice.png")));
    Window->RzToolButtonCloseFileClick();
}

TEST_F(TormaluneCommands, ExportOfOne32BitPictureWithoutAlphaIsWrittenOpaque) {
    // Tormalune reads no WZL alpha plane: a 32-bit entry comes with its fourth bytes as stored.
    alphatest::MakeAlphaWzl(Dir / "a.wzl");
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    const std::string Out = Dir / "out/";
    std::filesystem::create_directories(Out);
    // The dialog's second filter is PNG, its third TGA.
    for (const int Type : {2, 3})
        for (int i = 0; i < 2; ++i) {
            Prompts.SaveFileType = Type;
            Select(i, 0);
            Prompts.Answers.push_back(QString::fromStdString(Out + "x"));
            Window->ToolButtonSaveBMPClick();
            EXPECT_EQ(Prompts.Messages().back(), "图片导出成功 ！！！");
            const std::string File = Out + (i ? "00001" : "00000") + (Type == 2 ? ".PNG" : ".TGA");
            const alphatest::TAlpha A = i ? alphatest::TAlpha::Real : alphatest::TAlpha::AllZero;
            // The single export writes a picture without a PNG's alpha as a PNG of its colours.
            if (Type == 2)
                alphatest::ExpectPng(File, A, true);
            else
                alphatest::ExpectTga(File, A);
        }
}

namespace {
const QString RefusedBecauseChanged = QStringLiteral("已被其他程序修改或删除，本次修改没有写入");

} // namespace

// Another program cuts the archive's data file short: the edit is refused, the archive is read
// again and is now read-only, and the window tells it as a fresh opening of the file tells it:
// the read-only notice, and the warning of the opening's box, which follows the refusal in the
// failure box.
TEST_F(TormaluneCommands, AnArchiveReadAgainTellsWhatAFreshOpeningTells) {
    const std::string PictureFile = Dir / "p.bmp";
    {
        const std::vector<uint8_t> Bmp = tormtest::Picture(10, 8, 24)->SaveToMemory();
        WriteFile(PictureFile, std::string(Bmp.begin(), Bmp.end()));
    }
    const auto Cases =
        EditCases({"offsets", "nudge", "import", "delete", "batch import"}, PictureFile);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Dir / (std::string(C.Name) + ".wzl");
        MakeWzl(Path, 12);
        ASSERT_TRUE(Window->OpenArchive(Path, ""));
        ASSERT_FALSE(g_GameImages->ReadOnly());
        EXPECT_TRUE(Window->View->ReadOnlyNotice->isHidden());
        Select(1, 0);
        ApplyOtherChange(TOtherChange::CutShort, Path, {});
        Prompts.Asked.clear();
        C.Run();
        const QStringList Told = Prompts.Messages();
        ASSERT_TRUE(g_GameImages);
        EXPECT_TRUE(g_GameImages->ReadOnly());
        const QString Notice = Window->View->ReadOnlyNotice->text();
        EXPECT_FALSE(Window->View->ReadOnlyNotice->isHidden());
        EXPECT_FALSE(g_boBusy);

        // What a fresh opening of the file tells.
        Window->RzToolButtonCloseFileClick();
        Prompts.Asked.clear();
        ASSERT_TRUE(Window->OpenArchive(Path, ""));
        const QStringList Fresh = Prompts.Messages();
        ASSERT_EQ(Fresh.size(), 1);
        EXPECT_FALSE(Fresh[0].isEmpty());
        EXPECT_FALSE(Notice.isEmpty());
        EXPECT_EQ(Notice, Window->View->ReadOnlyNotice->text());
        EXPECT_EQ(Told, QStringList{C.Head + QStringLiteral("文件“") +
                                    QString::fromStdString(Path) + "”" + RefusedBecauseChanged +
                                    QStringLiteral("\r\n已从磁盘重新读取资源文件\r\n") + Fresh[0]});
        Window->RzToolButtonCloseFileClick();
    }
}

// The refusal of a read-only archive closes the delete dialog, as any answer of a run does:
// Return, which confirmed it, cannot confirm it again behind the box.
TEST_F(TormaluneCommands, AReadOnlyRefusalClosesTheDeleteDialog) {
    const std::string Path = Dir / "r.wzl";
    MakeWzl(Path, 4);
    std::filesystem::remove(Dir / "r.wzx");
    ASSERT_TRUE(Window->OpenArchive(Path, ""));
    ASSERT_TRUE(g_GameImages && g_GameImages->ReadOnly());
    Prompts.Asked.clear();
    bool ShownAfter = true;
    Prompts.OnExec = [&](QDialog& D) {
        D.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&D));
        QTest::keyClick(&D, Qt::Key_Return);
        ShownAfter = D.isVisible();
        QTest::keyClick(&D, Qt::Key_Return);
        return D.result();
    };
    Window->ToolButtonDelClick();
    EXPECT_FALSE(ShownAfter);
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QString::fromStdString(
                  "文件为只读，不能修改 ！！！\n索引文件不存在：文件 “" + Path + "”")});
    EXPECT_EQ(g_GameImages->ImageCount(), 4);
    Window->RzToolButtonCloseFileClick();
}

// A deletion refused because another program changed the archive reads it again, shows the
// other program's change and says both, as the window's other refused edits do.
TEST_F(TormaluneCommands, ADeleteRefusedForAnotherProgramsChangeSaysTheArchiveWasReadAgain) {
    g_ExceptionLog.Clear();
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, 12);
    ASSERT_TRUE(Window->OpenArchive(Path, ""));
    const std::string Replaced = wintest::OtherProgramDeletesFirst(Path);
    Select(3, 0);
    Prompts.Asked.clear();
    Prompts.OnExec = [](QDialog& D) {
        wintest::RunDelete(static_cast<TfrmDelDlg&>(D), 0, 3, 4);
        return D.result();
    };
    Window->ToolButtonDelClick();
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QStringLiteral("图片删除失败 ！！！\n文件“") +
                          QString::fromStdString(Path) + "”" + RefusedBecauseChanged +
                          QStringLiteral("\r\n已从磁盘重新读取资源文件")});
    EXPECT_EQ(ReadFile(Path), Replaced);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 11);
    EXPECT_EQ(g_GameImages->GetPoint(0), (TPoint{-4, -1}));
    EXPECT_TRUE(Window->StatusPane2->text().endsWith("/11"))
        << Window->StatusPane2->text().toStdString();
    EXPECT_EQ(g_ExceptionLog.Count(), 1);
    // The same deletion now goes through.
    WaitPastFileTimes(Path);
    Prompts.Asked.clear();
    Window->ToolButtonDelClick();
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片删除成功 ！！！"});
    EXPECT_EQ(g_GameImages->ImageCount(), 9);
    Window->RzToolButtonCloseFileClick();
}

namespace {
// A WZL whose offsets of picture FailAt cannot be written, as on a failing disk.
class TOffsetFailingWzl : public TWzl {
public:
    using TWzl::TWzl;
    void SetPoint(int Index, TPoint Value) override {
        if (Index == FailAt)
            throw EStreamError(MakeErrorInfo(TErrorKind::FileWrite,
                                             "Cannot write \"" + FileName() + "\": I/O error",
                                             FileName(), EIO));
        TWzl::SetPoint(Index, Value);
    }
    static inline int FailAt = -1;
};
} // namespace

// A shift of several pictures that stops at a picture whose offsets cannot be written says
// which one, and that those moved before it keep their new offsets, in the file too; the rest
// are unmoved.
TEST_F(TormaluneCommands, AShiftOfSeveralPicturesThatStopsSaysWhichWereMoved) {
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, 20);
    TOffsetFailingWzl::FailAt = 12;
    Window->ArchiveFactory = [](const std::string& F, uint8_t) {
        return std::unique_ptr<TGameImages>(std::make_unique<TOffsetFailingWzl>(F, TormaluneRules));
    };
    ASSERT_TRUE(Window->OpenArchive(Path, ""));
    std::vector<TPoint> Before;
    for (int i = 0; i < 20; ++i)
        Before.push_back(g_GameImages->GetPoint(i));
    // Columns 1 to 3 of rows 0 and 1, column by column: 1, 11, 2, then 12 stops the shift.
    Select(1, 0);
    ExtendTo(3, 1);
    Prompts.Asked.clear();
    Prompts.OnExec = AnswerOffset(5, -3);
    Window->ToolButtonXYClick();
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QStringLiteral("图片坐标修改失败 ！！！\r\n文件“") +
                          QString::fromStdString(Path) +
                          QStringLiteral("”不能写入：磁盘读写错误\r\n在图片 00012 处停止："
                                         "之前的 3 个图片坐标已修改，其余的没有修改")});
    ASSERT_TRUE(g_GameImages);
    TWzl Disk(Path);
    Disk.Initialize();
    for (int i = 0; i < 20; ++i) {
        const bool Moved = i == 1 || i == 11 || i == 2;
        const TPoint Want = Moved ? TPoint{Before[i].X + 5, Before[i].Y - 3} : Before[i];
        EXPECT_EQ(g_GameImages->GetPoint(i), Want) << i;
        EXPECT_EQ(Disk.GetPoint(i), Want) << i;
    }
    EXPECT_FALSE(g_boBusy);
}

namespace {
// A WZL whose next save fails as on a full disk, its data file then found cut to half its
// size, so that it reads again read-only.
class TCutFailingWzl : public TWzl {
public:
    using TWzl::TWzl;
    void EndUpdate() override {
        if (FailNext) {
            FailNext = false;
            std::filesystem::resize_file(FileName(), std::filesystem::file_size(FileName()) / 2);
            throw EStreamError(
                MakeErrorInfo(TErrorKind::FileWrite,
                              "Cannot write \"" + FileName() + "\": No space left on device",
                              FileName(), ENOSPC));
        }
        TWzl::EndUpdate();
    }
    static inline bool FailNext = false;
};
} // namespace

// A save that fails (a full disk) after which the archive's data file is found cut short: the
// archive read again is read-only, and the failure box and the read-only notice tell it as a
// fresh opening of the file tells it, in the dialogs that edit the archive themselves as in
// the window's own import.
TEST_F(TormaluneCommands, AFailedSaveReadAgainReadOnlyTellsWhatAFreshOpeningTells) {
    Window->ArchiveFactory = [](const std::string& F, uint8_t) {
        return std::unique_ptr<TGameImages>(std::make_unique<TCutFailingWzl>(F, TormaluneRules));
    };
    const std::string PictureFile = Dir / "p.bmp";
    {
        const std::vector<uint8_t> Bmp = tormtest::Picture(10, 8, 24)->SaveToMemory();
        WriteFile(PictureFile, std::string(Bmp.begin(), Bmp.end()));
    }
    const auto Cases = EditCases({"import", "delete", "batch import"}, PictureFile);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Dir / (std::string(C.Name) + ".wzl");
        MakeWzl(Path, 12);
        ASSERT_TRUE(Window->OpenArchive(Path, ""));
        ASSERT_FALSE(g_GameImages->ReadOnly());
        Select(1, 0);
        TCutFailingWzl::FailNext = true;
        Prompts.Asked.clear();
        C.Run();
        TCutFailingWzl::FailNext = false;
        const QStringList Told = Prompts.Messages();
        ASSERT_TRUE(g_GameImages);
        EXPECT_TRUE(g_GameImages->ReadOnly());
        const QString Notice = Window->View->ReadOnlyNotice->text();
        EXPECT_FALSE(Window->View->ReadOnlyNotice->isHidden());
        EXPECT_FALSE(g_boBusy);

        // What a fresh opening of the file tells.
        Window->RzToolButtonCloseFileClick();
        Prompts.Asked.clear();
        ASSERT_TRUE(Window->OpenArchive(Path, ""));
        const QStringList Fresh = Prompts.Messages();
        ASSERT_EQ(Fresh.size(), 1);
        EXPECT_FALSE(Fresh[0].isEmpty());
        EXPECT_FALSE(Notice.isEmpty());
        EXPECT_EQ(Notice, Window->View->ReadOnlyNotice->text());
        EXPECT_EQ(Told,
                  QStringList{C.Head + QStringLiteral("文件“") + QString::fromStdString(Path) +
                              QStringLiteral("”不能写入：磁盘空间不足\r\n") + Fresh[0]});
        Window->RzToolButtonCloseFileClick();
    }
}

// A batch import refused because another program changed the archive reads it again, shows
// the other program's change and says both, as the window's own refused edits do.
TEST_F(TormaluneCommands, ABatchImportRefusedForAnotherProgramsChangeSaysTheArchiveWasReadAgain) {
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, 12);
    ASSERT_TRUE(Window->OpenArchive(Path, ""));
    const TPoint Second = g_GameImages->GetPoint(1);
    const std::string Replaced = wintest::OtherProgramDeletesFirst(Path);
    Prompts.Asked.clear();
    Prompts.OnExec = [](QDialog& D) {
        wintest::RunEmptyBatchImport(static_cast<TfrmInPutManyDlg&>(D), 2);
        return D.result();
    };
    Window->ToolButtonAddManyClick();
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QStringLiteral("图片导入失败 ！！！\n文件“") +
                          QString::fromStdString(Path) + "”" + RefusedBecauseChanged +
                          QStringLiteral("\r\n已从磁盘重新读取资源文件")});
    EXPECT_EQ(ReadFile(Path), Replaced);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->ImageCount(), 11);
    EXPECT_EQ(g_GameImages->GetPoint(0), Second);
    EXPECT_TRUE(Window->StatusPane2->text().endsWith("/11"))
        << Window->StatusPane2->text().toStdString();
    // The same import now goes through.
    WaitPastFileTimes(Path);
    Prompts.Asked.clear();
    Window->ToolButtonAddManyClick();
    EXPECT_EQ(Prompts.Messages(), QStringList{"图片导入成功 ！！！"});
    EXPECT_EQ(g_GameImages->ImageCount(), 13);
    Window->RzToolButtonCloseFileClick();
}
