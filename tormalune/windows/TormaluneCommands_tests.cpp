// GUI tests of Tormalune's main-window commands under the offscreen platform, driven through
// the prompt interface, with archives made in a temporary folder: export of one picture, the
// password change, navigation and nudging an offset.
#include "TormaluneMain.h"

#include "TestApp.h"
#include "TestPrompts.h"
#include "ThumbGrid.h"
#include "TormaluneState.h"
#include "TormaluneTestArchives.h"
#include "VShare.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

using namespace tormtest;

namespace {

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

} // namespace
