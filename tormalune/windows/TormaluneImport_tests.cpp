// Tests of the main window's single import of one or several picture files and of the batch
// import and conversion launchers, driven through the prompt interface.
#include "TormaluneMain.h"

#include "ConvertDlg.h"
#include "InPutDlg.h"
#include "InPutManyDlg.h"
#include "IniFile.h"
#include "PngImage.h"
#include "TestFocus.h"
#include "ThumbGrid.h"
#include "TormaluneArchives.h"
#include "TormaluneState.h"
#include "TormaluneTestArchives.h"
#include "TormaluneTestWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tormtest;

namespace {

class SingleImport : public TWindowTest {
protected:
    // A PNG of W x H whose pixels are never black; with Box set, only that part has content.
    std::string Png(const std::string& Name, int W, int H, QRect Box = {}) {
        TPngImage P(COLOR_RGB, W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool In = Box.isNull() || Box.contains(x, y);
                uint8_t* Px = P.Scanline(y) + 3 * x;
                Px[0] = uint8_t(In ? 30 + x : 0);
                Px[1] = uint8_t(In ? 60 + y : 0);
                Px[2] = uint8_t(In ? 90 : 0);
            }
        P.SaveToFile(Dir / Name);
        return Dir / Name;
    }
    // The answer of the import options dialog: Mode, confirmed.
    void AnswerOptions(int Mode) {
        Prompts.OnExec = [this, Mode](QDialog& D) {
            auto* Options = dynamic_cast<TfrmInPutDlg*>(&D);
            EXPECT_TRUE(Options);
            if (!Options) return 0;
            CompressionShown = !Options->RadioGroup1->isHidden();
            Options->SetImportMode(Mode);
            Options->EditX->setValue(3);
            Options->EditY->setValue(-4);
            return mrConfirm;
        };
    }
    // The widths of the open archive's pictures.
    static std::vector<int> Widths() {
        std::vector<int> W;
        for (int i = 0; i < g_GameImages->ImageCount(); ++i) {
            int X = 0, Y = 0;
            auto G = g_GameImages->Get(i, X, Y);
            W.push_back(G ? G->Width() : -1);
        }
        return W;
    }

    bool CompressionShown = false;
};

TEST_F(SingleImport, SeveralFilesGoToTheCurrentCellByMode) {
    const QStringList Files = {QString::fromStdString(Png("a.png", 11, 3)),
                               QString::fromStdString(Png("b.png", 12, 3)),
                               QString::fromStdString(Png("c.png", 13, 3))};
    const struct {
        int Mode;
        std::vector<int> Expected; // widths of the entries afterwards
    } Cases[] = {
        {0, {4, 9, 14, 19, 24, 13, 4, 9, 14, 19}},
        {1, {4, 9, 14, 19, 24, 13, 12, 11, 29, 4, 9, 14, 19}},
        {2, {4, 9, 14, 19, 24, 29, 4, 9, 14, 19, 11, 12, 13}},
    };
    Start();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Mode);
        MakeWzl(Dir / "a.wzl", 10);
        ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
        ASSERT_TRUE(Window->DrawGrid->SelectCell(5, 0));
        Prompts.FileListAnswers.push_back(Files);
        AnswerOptions(C.Mode);
        Window->m_boImported = false;
        Window->ToolButtonAddClick();
        EXPECT_EQ(Prompts.Messages().back(), "图片导入成功 ！！！");
        EXPECT_TRUE(Window->m_boImported);
        EXPECT_EQ(Widths(), C.Expected);
        EXPECT_FALSE(CompressionShown);
        // The file holds what is shown.
        TWzl Stored(Dir / "a.wzl");
        Stored.Initialize();
        EXPECT_EQ(Stored.ImageCount(), int(C.Expected.size()));
        int X = 0, Y = 0;
        auto Pic = Stored.Get(C.Mode == 2 ? 12 : 5, X, Y);
        ASSERT_TRUE(Pic);
        EXPECT_EQ(Pic->Width(), 13);
        EXPECT_EQ(QPoint(X, Y), QPoint(3, -4));
        EXPECT_EQ(Window->StatusPane3->text().left(8), "序号:00005");
        EXPECT_EQ(Window->DrawGrid->RowCount(), int(C.Expected.size()) / 10 + 1);
        Window->RzToolButtonCloseFileClick();
    }
}

TEST_F(SingleImport, TinyPicturesBecomeOneByOneAndSingleClipCutsPngsOnly) {
    Png("tiny.png", 2, 2);
    Png("clip.png", 10, 8, QRect(2, 3, 4, 2));
    const std::vector<uint8_t> Bmp = Picture(10, 8, 24)->SaveToMemory();
    WriteFile(Dir / "clip.bmp", std::string(Bmp.begin(), Bmp.end()));
    Start();
    MakeWil(Dir / "a.wil", 2, 16);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wil", ""));
    for (const char* SingleClip : {"0", "1"}) {
        TIniFile(Dir / "Tormalune.ini").WriteString("Config", "SingleClip", SingleClip);
        Prompts.FileListAnswers.push_back(QStringList{QString::fromStdString(Dir / "tiny.png"),
                                                      QString::fromStdString(Dir / "clip.png"),
                                                      QString::fromStdString(Dir / "clip.bmp")});
        AnswerOptions(2);
        Window->ToolButtonAddClick();
        EXPECT_EQ(Prompts.Messages().back(), "图片导入成功 ！！！");
    }
    ASSERT_EQ(g_GameImages->ImageCount(), 8);
    auto Size = [](int Index) {
        int X = 0, Y = 0;
        auto G = g_GameImages->Get(Index, X, Y);
        return G ? QSize(G->Width(), G->Height()) : QSize();
    };
    // The 2 x 2 picture was stored 1 x 1, which reads as the placeholder.
    EXPECT_NE(Size(2), QSize(2, 2));
    EXPECT_EQ(Size(2), Size(5));
    EXPECT_EQ(Size(3), QSize(10, 8));
    EXPECT_EQ(Size(4), QSize(10, 8));
    EXPECT_EQ(Size(6), QSize(4, 2));
    EXPECT_EQ(Size(7), QSize(10, 8));
}

// The options dialog opens each time with the focus in X, its value selected: "9 Tab 9" typed at
// a second opening gives 9,9, whatever the first opening held, and although the first left the
// focus in Y, where its own typing ended.
TEST_F(SingleImport, TheOptionsDialogTakesTypedOffsetsAtEveryOpening) {
    const QString File = QString::fromStdString(Png("a.png", 11, 3));
    Start();
    MakeWzl(Dir / "a.wzl", 3);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    const struct {
        const char *X, *Y;
        QPoint Want;
    } Rounds[] = {{"5", "6", {5, 6}}, {"9", "9", {9, 9}}};
    for (const auto& R : Rounds) {
        SCOPED_TRACE(R.X);
        // Appended (the default mode) with the offsets typed.
        Prompts.FileListAnswers.push_back(QStringList{File});
        Prompts.OnExec = [&R](QDialog& D) {
            return testfocus::TypeTwoFieldsAndConfirm(D, R.X, R.Y);
        };
        Window->ToolButtonAddClick();
        EXPECT_EQ(Prompts.Messages().back(), "图片导入成功 ！！！");
        TWzl Stored(Dir / "a.wzl");
        Stored.Initialize();
        const TPoint P = Stored.GetPoint(Stored.ImageCount() - 1);
        EXPECT_EQ(QPoint(P.X, P.Y), R.Want);
    }
    EXPECT_EQ(g_GameImages->ImageCount(), 5);
}

// Every chosen file is imported, or named as not imported: here one of three does not exist.
TEST_F(SingleImport, EveryChosenFileIsImportedOrNamed) {
    Png("00001.png", 9, 4);
    Png("00004.png", 8, 4);
    Start();
    MakeWzl(Dir / "a.wzl", 10);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    const QString P = QString::fromStdString(Dir.Path());
    Prompts.FileListAnswers.push_back(
        QStringList{P + "00001.png", P + "00003.png", P + "00004.png"});
    AnswerOptions(2);
    Window->ToolButtonAddClick();
    // The two that can be read are stored; the missing one is named.
    EXPECT_EQ(Prompts.Messages().back(),
              "3 个文件中已导入 2 个，以下文件没有导入：\r\n文件“" + P + "00003.png”不存在");
    EXPECT_EQ(g_GameImages->ImageCount(), 12);
    EXPECT_TRUE(Window->m_boImported);
    Prompts.FileListAnswers.push_back(QStringList{P + "00001.png", P + "00004.png"});
    AnswerOptions(2);
    Window->ToolButtonAddClick();
    EXPECT_EQ(Prompts.Messages().back(), "图片导入成功 ！！！");
    EXPECT_EQ(g_GameImages->ImageCount(), 14);
}

// A file that cannot be read is left out and named with its reason; the files around it are
// imported in one rewrite. When none can be read the archive's file stays as it was.
TEST_F(SingleImport, AnUnreadableFileIsLeftOutAndTheOthersImported) {
    Png("good.png", 9, 4);
    WriteFile(Dir / "bad.bmp", "not a picture");
    WriteFile(Dir / "bad.png", "not a picture");
    Start();
    MakeWzl(Dir / "a.wzl", 10);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    const QString Good = QString::fromStdString(Dir / "good.png");
    int Count = 10;
    for (const char* Bad : {"bad.bmp", "bad.png"}) {
        const QString BadFile = QString::fromStdString(Dir / Bad);
        Prompts.FileListAnswers.push_back(QStringList{Good, BadFile, Good});
        AnswerOptions(2);
        Window->ToolButtonAddClick();
        const QString Shown = Prompts.Messages().back();
        EXPECT_TRUE(Shown.startsWith("3 个文件中已导入 2 个，以下文件没有导入：\r\n"))
            << Shown.toStdString();
        EXPECT_TRUE(Shown.contains(BadFile)) << Shown.toStdString();
        EXPECT_EQ(Shown.count("\r\n"), 1) << Shown.toStdString();
        Count += 2;
        ASSERT_TRUE(g_GameImages);
        EXPECT_EQ(g_GameImages->ImageCount(), Count);
        // What the window shows is what the file holds.
        auto Reader = CreateTormaluneImages(Dir / "a.wzl", t_Wzl);
        Reader->Initialize();
        EXPECT_EQ(Reader->ImageCount(), Count);
    }
    // Nothing readable: a failure naming every file, the archive's file untouched.
    const std::string Before = ReadFile(Dir / "a.wzl");
    Prompts.FileListAnswers.push_back(QStringList{QString::fromStdString(Dir / "bad.bmp")});
    AnswerOptions(2);
    Window->ToolButtonAddClick();
    EXPECT_TRUE(Prompts.Messages().back().startsWith("图片导入失败 ！！！\r\n"));
    EXPECT_TRUE(Prompts.Messages().back().contains(QString::fromStdString(Dir / "bad.bmp")));
    EXPECT_EQ(ReadFile(Dir / "a.wzl"), Before);
    EXPECT_EQ(g_GameImages->ImageCount(), Count);
}

TEST_F(SingleImport, ABatchImportWithNoPictureSelectedWritesBothPanes) {
    Start();
    MakeWzl(Dir / "a.wzl", 3);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.wzl", ""));
    // The selected picture was deleted: none is selected.
    g_nSelectIndex = -1;
    Window->StatusPane3->setText("before");
    Prompts.OnExec = [](QDialog&) { return 0; };
    Window->ToolButtonAddManyClick();
    EXPECT_EQ(Window->StatusPane2->text(), "0/3");
    EXPECT_EQ(Window->StatusPane3->text(), "序号:-00001 宽:0 高:0 偏移坐标:0,0");
}

TEST_F(SingleImport, CancelsNeedsAnArchiveAndShowsCompressionForPak) {
    Start();
    Window->ToolButtonAddClick();
    Window->ToolButtonAddManyClick();
    EXPECT_EQ(Prompts.Messages(), QStringList({"请先打开资源文件.", "请先打开资源文件."}));
    MakeVantz(Dir / "a.pak", 3, 16, g_sTormaluneDefaultPassword);
    ASSERT_TRUE(Window->OpenArchive(Dir / "a.pak", g_sTormaluneDefaultPassword));
    EXPECT_TRUE(Window->ToolButtonAdd->isEnabled());
    EXPECT_TRUE(Window->ToolButtonAddMany->isEnabled());
    EXPECT_TRUE(Window->ToolButtonConvertData->isEnabled());
    // No file chosen: the status panes are written, with picture 0.
    Window->StatusPane3->setText("before");
    Window->ToolButtonAddClick();
    EXPECT_TRUE(Window->StatusPane3->text().startsWith("序号:00000 "));
    // The options cancelled: nothing at all.
    Window->StatusPane3->setText("before");
    Png("a.png", 5, 5);
    Prompts.FileListAnswers.push_back(QStringList{QString::fromStdString(Dir / "a.png")});
    Prompts.OnExec = [this](QDialog& D) {
        if (auto* Options = dynamic_cast<TfrmInPutDlg*>(&D))
            CompressionShown = !Options->RadioGroup1->isHidden();
        return 0;
    };
    Window->ToolButtonAddClick();
    EXPECT_TRUE(CompressionShown);
    EXPECT_EQ(Window->StatusPane3->text(), "before");
    EXPECT_EQ(g_GameImages->ImageCount(), 3);
    EXPECT_FALSE(g_boBusy);
    // The launchers show their dialogs.
    Prompts.Asked.clear();
    Window->ToolButtonAddManyClick();
    Window->ToolButtonConvertDataClick();
    QStringList Shown;
    for (const auto& A : Prompts.Asked)
        if (A.Kind == "dialog") Shown << A.Caption;
    EXPECT_EQ(Shown, QStringList({"批量导入图片", "数据转换"}));
}

} // namespace

namespace {


class ConvertThroughTheWindow : public TWindowTest {};

} // namespace

// The conversion dialog driven as a user drives it, through the main window's button: the
// type clicked, the source typed, Tab into the next fields, the password clicked into and
// typed. A Pak whose password is not the default converts with it.
TEST_F(ConvertThroughTheWindow, ATypedPasswordConvertsAPakOfAnotherPassword) {
    const std::string PassWord = "Hx7-secret";
    ASSERT_NE(PassWord, g_sTormaluneDefaultPassword);
    MakeVantz(Dir / "s.Pak", 4, 8, PassWord, 0);
    Start();
    bool Reached = false;
    Prompts.OnExec = [&](QDialog& D) {
        auto* C = dynamic_cast<TfrmConvertDlg*>(&D);
        if (!C) return 0;
        C->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(C));
        wintest::ClickAt(C->RadioGroupItems->button(5)); // "Pak -> Pak(压缩)"
        EXPECT_EQ(C->Kind(), 5);
        wintest::ClickAt(C->EditFileDir);
        EXPECT_TRUE(C->EditFileDir->hasFocus());
        QTest::keyClicks(C->EditFileDir, QString::fromStdString(Dir / "s.Pak"));
        // Tab leaves the source for its picker button, then the target row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), C->EditFileDirButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), C->EditSaveDir);
        QTest::keyClicks(C->EditSaveDir, QString::fromStdString(Dir / "t.Pak"));
        wintest::ClickAt(C->EditPassWord);
        EXPECT_TRUE(C->EditPassWord->hasFocus());
        QTest::keyClick(C->EditPassWord, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(PassWord));
        EXPECT_EQ(C->EditPassWord->text().toStdString(), PassWord);
        EXPECT_EQ(C->EditFileDir->text().toStdString(), Dir / "s.Pak");
        EXPECT_EQ(C->EditSaveDir->text().toStdString(), Dir / "t.Pak");
        wintest::ClickAt(C->BitBtnOK);
        Reached = true;
        C->hide();
        return 0;
    };
    Window->ToolButtonConvertDataClick();
    ASSERT_TRUE(Reached);
    EXPECT_EQ(Prompts.Messages(), QStringList({"转换成功 ！！！"}));
    EXPECT_EQ(VantzHeights(Dir / "t.Pak", PassWord), VantzHeights(Dir / "s.Pak", PassWord));
}
