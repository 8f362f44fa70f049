// GUI tests of the Pak password list dialog and the 密码管理 button, under the offscreen
// platform: editing the grid, "保存" into "Pak.txt", "清空" and "导入".
#include "PassWordManage.h"

#include "FileFind.h"
#include "Main.h"
#include "TestApp.h"
#include "TestPrompts.h"
#include "TestWindow.h"
#include "VShare.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

using wintest::ReadFile;
using wintest::WriteFile;

class PasswordList : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
        g_sAppPath = Dir.Path();
        g_PakPasswords = {{"C:\\g\\Data\\a.Pak", "secret"}, {"/b/B.pak", "plumverse"}};
        Dlg = std::make_unique<TFrmPassword>();
    }
    void TearDown() override {
        Dlg.reset();
        g_PakPasswords.clear();
    }

    // Row r (from 1) of the grid as "number|file|password".
    QString Row(int R) const {
        QStringList Cells;
        for (int C = 0; C < 3; ++C) {
            const QTableWidgetItem* Item = Dlg->StringGridPak->item(R - 1, C);
            Cells << (Item ? Item->text() : QString());
        }
        return Cells.join('|');
    }
    void SetCell(int R, int C, const QString& Text) {
        Dlg->StringGridPak->setItem(R - 1, C, new QTableWidgetItem(Text));
    }
    // Shows the window; Act runs while it is open.
    int Open(const std::function<void()>& Act) {
        Prompts.OnExec = [&](QDialog& D) {
            EXPECT_EQ(&D, Dlg.get());
            Act();
            return Dlg->result();
        };
        Dlg->Open();
        return Prompts.Asked.empty() ? -1 : Dlg->result();
    }

    TTempFolder Dir;
    TScriptedPrompts Prompts;
    std::unique_ptr<TFrmPassword> Dlg;
};

TEST_F(PasswordList, OpenShowsTheListWithPasswordsInPlainText) {
    Open([&] {
        EXPECT_EQ(Dlg->windowTitle(), "Pak补丁密码管理");
        QStringList Header;
        for (int C = 0; C < 3; ++C)
            Header << Dlg->StringGridPak->horizontalHeaderItem(C)->text();
        EXPECT_EQ(Header, (QStringList{"序号", "文件", "密码"}));
        EXPECT_EQ(Dlg->RowCount(), 3);
        EXPECT_EQ(Row(1), "0|C:\\g\\Data\\a.Pak|secret");
        EXPECT_EQ(Row(2), "1|/b/B.pak|plumverse");
        EXPECT_EQ(Dlg->StringGridPak->columnWidth(1), 572);
        EXPECT_TRUE(Dlg->StringGridPak->verticalHeader()->isHidden());
    });
    ASSERT_EQ(Prompts.Asked.size(), size_t(1));
    EXPECT_EQ(Prompts.Asked[0].Caption, "Pak补丁密码管理");
}

TEST_F(PasswordList, AddAppendsARowButLeavesTheListAlone) {
    Dlg->RefStringGrid();
    Prompts.Answers = {QString("/games/Data/New.Pak"), std::nullopt};
    Dlg->ButtonPasswordAdd->click();
    Dlg->ButtonPasswordAdd->click(); // cancelled
    ASSERT_EQ(Dlg->RowCount(), 4);
    // Numbered by the new row count until the grid is refilled.
    EXPECT_EQ(Row(3), "4|/games/Data/New.Pak|");
    EXPECT_EQ(g_PakPasswords.size(), size_t(2));
    EXPECT_FALSE(FileExists(Dir / "Pak.txt"));
}

TEST_F(PasswordList, SaveTurnsTheGridIntoTheListAndPakTxt) {
    WriteFile(Dir / "Pak.txt", "C:\\g\\Data\\a.Pak|secret\r\n/b/B.pak|plumverse\r\n");
    chmod((Dir / "Pak.txt").c_str(), 0644);
    LoadPakPasswords("");
    const int Result = Open([&] {
        Prompts.Answers = {QString("/games/Data/New.Pak")};
        Dlg->ButtonPasswordAdd->click();
        // A row without a file is dropped; cells are taken as they stand.
        Dlg->StringGridPak->setRowCount(Dlg->StringGridPak->rowCount() + 1);
        SetCell(4, 2, "orphan");
        SetCell(1, 2, " typed pw ");
        SetCell(2, 2, "");
        Dlg->ButtonPasswordOK->click();
    });
    EXPECT_EQ(Result, mrConfirm);
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    // The file holds the cell as it stands; the list is what the file gives back, its line
    // trimmed as every line read.
    ASSERT_EQ(g_PakPasswords.size(), size_t(3));
    EXPECT_EQ(g_PakPasswords[0].sPassWord, " typed pw");
    EXPECT_EQ(g_PakPasswords[1].sPassWord, "plumverse");
    EXPECT_EQ(g_PakPasswords[2].sFileName, "/games/Data/New.Pak");
    EXPECT_EQ(g_PakPasswords[2].sPassWord, "plumverse");
    // The grid is refilled, the default spelled out.
    ASSERT_EQ(Dlg->RowCount(), 4);
    EXPECT_EQ(Row(3), "2|/games/Data/New.Pak|plumverse");
    EXPECT_EQ(ReadFile(Dir / "Pak.txt"), "C:\\g\\Data\\a.Pak| typed pw \r\n"
                                         "/b/B.pak|plumverse\r\n"
                                         "/games/Data/New.Pak|plumverse\r\n");
    struct stat St {};
    ASSERT_EQ(stat((Dir / "Pak.txt").c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0600u);
}

TEST_F(PasswordList, ClearEmptiesTheListAtOnceButWritesOnlyOnSave) {
    WriteFile(Dir / "Pak.txt", "x.pak|y\r\n");
    Open([&] { Dlg->ButtonPasswordClear->click(); }); // closed with its close box
    EXPECT_TRUE(g_PakPasswords.empty());
    EXPECT_EQ(Dlg->RowCount(), 1);
    EXPECT_EQ(ReadFile(Dir / "Pak.txt"), "x.pak|y\r\n");

    Prompts.Asked.clear();
    LoadPakPasswords("");
    EXPECT_EQ(Open([&] {
                  Dlg->ButtonPasswordClear->click();
                  Dlg->ButtonPasswordOK->click();
              }),
              mrConfirm);
    EXPECT_TRUE(g_PakPasswords.empty());
    EXPECT_TRUE(FileExists(Dir / "Pak.txt"));
    EXPECT_EQ(ReadFile(Dir / "Pak.txt"), "");
}

// Another program changes "Pak.txt" while the window is open: 保存 writes only what the window
// changed over what the file holds then, and the list takes the other program's entries too.
TEST_F(PasswordList, SaveKeepsWhatAnotherProgramWroteMeanwhile) {
    const std::string Loaded = "C:\\g\\Data\\a.Pak|secret\r\n/b/B.pak|plumverse\r\n";
    const struct {
        const char* Name;
        std::string Outside;        // "Pak.txt" as the other program leaves it
        std::function<void()> Edit; // in the open window, before 保存
        std::string Saved;
    } Cases[] = {
        {"a line added outside, a password typed", Loaded + "D:\\o.pak|o\r\n",
         [&] { SetCell(1, 2, "typed"); },
         "C:\\g\\Data\\a.Pak|typed\r\n/b/B.pak|plumverse\r\nD:\\o.pak|o\r\n"},
        {"a row removed while another entry changed outside",
         "C:\\g\\Data\\a.Pak|secret\r\n/b/B.pak|elsewhere\r\n", [&] { SetCell(1, 1, ""); },
         "/b/B.pak|elsewhere\r\n"},
        {"cleared while a line was added outside", Loaded + "D:\\o.pak|o\r\n",
         [&] { Dlg->ButtonPasswordClear->click(); }, "D:\\o.pak|o\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteFile(Dir / "Pak.txt", Loaded);
        LoadPakPasswords("");
        Prompts.Asked.clear();
        EXPECT_EQ(Open([&] {
                      WriteFile(Dir / "Pak.txt", C.Outside);
                      C.Edit();
                      Dlg->ButtonPasswordOK->click();
                  }),
                  mrConfirm);
        EXPECT_TRUE(Prompts.Messages().isEmpty());
        EXPECT_EQ(ReadFile(Dir / "Pak.txt"), C.Saved);
        std::string List;
        for (const TPakPassword& P : g_PakPasswords)
            List += P.sFileName + "|" + P.sPassWord + "\r\n";
        EXPECT_EQ(List, C.Saved);
    }
}

TEST_F(PasswordList, LoadReplacesTheListFromAChosenFile) {
    const std::string List = Dir / "other.txt";
    WriteFile(List, "  C:\\g\\Data\\z.Pak|zz|ignored  \r\n\r\n1skipped|p\r\nD:\\b.pak\r\n");
    Dlg->RefStringGrid();
    Prompts.Answers = {QString::fromStdString(List)};
    Dlg->ButtonPasswordLoadFile->click();
    ASSERT_EQ(g_PakPasswords.size(), size_t(2));
    EXPECT_EQ(Dlg->RowCount(), 3);
    EXPECT_EQ(Row(1), "0|C:\\g\\Data\\z.Pak|zz");
    EXPECT_EQ(Row(2), "1|D:\\b.pak|plumverse");
    EXPECT_FALSE(FileExists(Dir / "Pak.txt"));

    // A file that does not exist gives the one default entry.
    Prompts.Answers = {QString::fromStdString(Dir / "none.txt")};
    Dlg->ButtonPasswordLoadFile->click();
    ASSERT_EQ(g_PakPasswords.size(), size_t(1));
    EXPECT_EQ(Row(1), QString::fromStdString("0|" + Dir.Path() + "Data/GameUI.Pak|plumverse"));
    // Cancelling changes nothing.
    Dlg->ButtonPasswordLoadFile->click();
    EXPECT_EQ(g_PakPasswords.size(), size_t(1));
    EXPECT_TRUE(Prompts.Messages().isEmpty());
}

TEST_F(PasswordList, AFailedSaveIsToldAndTheWindowStaysOpen) {
    g_sAppPath = Dir / "missing/";
    const int Result = Open([&] {
        SetCell(1, 2, "changed");
        Dlg->ButtonPasswordOK->click();
        EXPECT_EQ(Prompts.Messages(), QStringList{PakListSaveFailedMessage});
        EXPECT_NE(Dlg->result(), mrConfirm);
        // Saving again once the folder is there works.
        g_sAppPath = Dir.Path();
        Dlg->ButtonPasswordOK->click();
    });
    EXPECT_EQ(Result, mrConfirm);
    EXPECT_EQ(Prompts.Messages().size(), 1);
    EXPECT_EQ(ReadFile(Dir / "Pak.txt"), "C:\\g\\Data\\a.Pak|changed\r\n/b/B.pak|plumverse\r\n");
}

TEST(PasswordButton, OpensTheListUnlessBusy) {
    TestApp();
    TTempFolder Dir;
    TScriptedPrompts Prompts;
    g_boBusy = false;
    TfrmMain Window(Dir.Path());
    // The start-up timer would load Pak.txt from the program folder over the test's list
    // whenever the test runs slower than 100 ms.
    Window.TimerStart->stop();
    ASSERT_TRUE(Window.ToolButtonPassWord->isEnabled());
    g_PakPasswords = {{"a.pak", "b"}};
    int Rows = 0;
    Prompts.OnExec = [&](QDialog& D) {
        EXPECT_EQ(&D, Window.FrmPassword);
        Rows = Window.FrmPassword->RowCount();
        return 0;
    };
    g_boBusy = true;
    Window.ToolButtonPassWord->click();
    EXPECT_TRUE(Prompts.Asked.empty());
    g_boBusy = false;
    Window.ToolButtonPassWord->click();
    ASSERT_EQ(Prompts.Asked.size(), size_t(1));
    EXPECT_EQ(Prompts.Asked[0].Caption, "Pak补丁密码管理");
    EXPECT_EQ(Rows, 2);
    g_PakPasswords.clear();
}

} // namespace

namespace {

// The pixels of Image in Colour.
int CountColour(const QImage& Image, QRgb Colour) {
    int N = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            N += (Image.pixel(x, y) & 0xFFFFFF) == (Colour & 0xFFFFFF);
    return N;
}

} // namespace

TEST_F(PasswordList, TabWalksTheCellsOnToTheButtonsAndTheFocusedButtonIsMarked) {
    Dlg->RefStringGrid();
    Dlg->show();
    Dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dlg.get()));
    QTableWidget* Grid = Dlg->StringGridPak;
    Grid->setFocus();
    Grid->setCurrentCell(0, 0);
    auto Press = [&](Qt::Key Key, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        QWidget* F = QApplication::focusWidget();
        ASSERT_TRUE(F);
        QTest::keyClick(F, Key, Mods);
    };
    auto InGrid = [&] {
        QWidget* F = QApplication::focusWidget();
        return F && (F == Grid || Grid->isAncestorOf(F));
    };
    // Two rows of three cells: five Tabs walk them (a cell's editor opens as it is reached).
    for (int Cell = 1; Cell < 6; ++Cell) {
        Press(Qt::Key_Tab);
        ASSERT_TRUE(InGrid()) << Cell;
        EXPECT_EQ(Grid->currentRow() * 3 + Grid->currentColumn(), Cell);
    }
    // What is typed into the last cell stays when Tab leaves it for the first button.
    QTest::keyClicks(QApplication::focusWidget(), "typed");
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Dlg->ButtonPasswordAdd);
    EXPECT_EQ(Row(2), "1|/b/B.pak|typed");
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Dlg->ButtonPasswordClear);
    // Shift+Tab goes back into the grid, at its last cell.
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(InGrid());
    EXPECT_EQ(Grid->currentRow(), 1);
    EXPECT_EQ(Grid->currentColumn(), 2);

    // The button with the focus is framed in the highlight colour; the others are not.
    Dlg->ButtonPasswordOK->setFocus();
    QApplication::processEvents();
    const QRgb Mark = Dlg->ButtonPasswordOK->palette().color(QPalette::Highlight).rgb();
    const QImage Focused = Dlg->ButtonPasswordOK->grab().toImage();
    const QImage Other = Dlg->ButtonPasswordLoadFile->grab().toImage();
    EXPECT_GE(CountColour(Focused, Mark), 2 * (Focused.width() + Focused.height()));
    EXPECT_LT(CountColour(Other, Mark), Other.width());
    Dlg->hide();
}

TEST_F(PasswordList, TheHintShowsWholeBesideTheButtonsAtTheDesignedSize) {
    Dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dlg.get()));
    EXPECT_EQ(Dlg->width(), 919);
    EXPECT_GE(Dlg->Label1->width(), Dlg->Label1->sizeHint().width());
    Dlg->hide();
}
