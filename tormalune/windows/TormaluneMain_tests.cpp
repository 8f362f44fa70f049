// GUI tests of Tormalune's main window under the offscreen platform, driven through the
// prompt interface, with a temporary program folder: start-up and its settings, the opening
// road of every kind, the grid, the selection display, recent and dropped files, the timer,
// the monster menu and the collected messages.
#include "TormaluneMain.h"

#include "ArchiveView.h"
#include "DelDlg.h"
#include "IniFile.h"
#include "Korvelund.h"
#include "SpriteTables.h"
#include "TestViewStyle.h"
#include "ThumbGrid.h"
#include "TormaluneArchives.h"
#include "TormaluneState.h"
#include "TormaluneTestArchives.h"
#include "TormaluneTestWindow.h"
#include "VShare.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

using namespace tormtest;

namespace {

// Fixture helpers over the window under test: Settings seeds the settings file before Start, Open
// goes through the window's own opening road, and Select picks a grid cell the way a click would.
class TormaluneWindow : public tormtest::TWindowTest {
protected:
    // Writes the settings file before the window starts: keys and values of "Config".
    void Settings(const std::vector<std::pair<std::string, std::string>>& Keys) {
        // The old file goes first so that keys from an earlier case cannot survive into the next
        // one; in the start-up test the third case stores only QuickLoad and expects GamePath to
        // read back empty, which holds only because the second case's GamePath was removed here.
        std::filesystem::remove(Dir / "Tormalune.ini");
        TIniFile Ini(Dir / "Tormalune.ini");
        // An empty list writes no key, so the window starts with nothing stored, as in the first
        // start-up case.
        for (const auto& [Key, Value] : Keys)
            Ini.WriteString("Config", Key, Value);
    }
    // An empty Password leaves the choice to the window: for a Pak it then shows the masked
    // prompt, while a given one opens without asking.
    bool Open(const std::string& Path, const std::string& Password = "") {
        return Window->OpenArchive(Path, Password);
    }
    // ASSERT_TRUE inside a void helper ends only this helper on failure; the calling test carries
    // on, so a failed selection shows up as a failure here and again in the caller's later checks.
    void Select(int Col, int Row) { ASSERT_TRUE(Window->DrawGrid->SelectCell(Col, Row)); }
};

// With no archive open, the toolbar holds fifteen buttons in a fixed order, only the password
// change and close are disabled, and the grid starts as one empty row of ten 80-pixel cells.
TEST_F(TormaluneWindow, LaysOutTheToolbarGridAndPanes) {
    Start();
    // The captions follow the order of ToolButtons(), the same order the command table in the next
    // test relies on.
    const QStringList Captions = {"打开",     "新建",   "导入",     "导出",     "批量导入",
                                  "批量导出", "坐标",   "删除",     "数据转换", "上一张",
                                  "定位",     "下一张", "设置参数", "修改密码", "关闭文件"};
    const auto Buttons = Window->ToolButtons();
    // Asserted, not expected, so the loop below never indexes Captions past its fifteen entries.
    ASSERT_EQ(Buttons.size(), size_t(15));
    for (size_t i = 0; i < Buttons.size(); ++i)
        EXPECT_EQ(Buttons[i]->text(), Captions[qsizetype(i)]);
    EXPECT_FALSE(Window->btnChangePakPwd->isEnabled());
    EXPECT_FALSE(Window->RzToolButtonCloseFile->isEnabled());
    // Every command is enabled but the password change and the closing.
    for (QToolButton* B : Buttons) {
        // Both buttons were already checked as disabled above.
        if (B == Window->btnChangePakPwd || B == Window->RzToolButtonCloseFile) continue;
        EXPECT_TRUE(B->isEnabled()) << B->text().toStdString();
    }
    EXPECT_EQ(Window->windowTitle(), "Tormalune 资源编辑器（只限于查看，不适合编辑！）");
    // The four status panes: the first three have fixed widths, and the fourth takes what is left.
    EXPECT_EQ(Window->StatusPane1->width(), 257);
    EXPECT_EQ(Window->StatusPane2->width(), 80);
    EXPECT_EQ(Window->StatusPane3->width(), 280);
    // Ten columns of 80 x 80 cells and a single row while nothing is open.
    EXPECT_EQ(Window->DrawGrid->ColCount(), 10);
    EXPECT_EQ(Window->DrawGrid->ColWidth(), 80);
    EXPECT_EQ(Window->DrawGrid->RowHeight(), 80);
    EXPECT_EQ(Window->DrawGrid->RowCount(), 1);
    // The animation group is never shown; the quick search only with QuickLoad.
    EXPECT_FALSE(Window->grpAnimation->isVisible());
    EXPECT_FALSE(Window->grp1->isVisible());
    EXPECT_FALSE(Window->ProgressBar->isVisible());
    EXPECT_EQ(Window->PopupMenu_Transparent->text(), "透明显示");
    EXPECT_EQ(Window->Image->toolTip(), "可使用按键微调坐标:A(左),D(右),W(上),S(下)");
    // Focus starts on the grid, so arrow keys move the selection at once.
    EXPECT_TRUE(Window->DrawGrid->hasFocus());
}

// The window at the size it takes on each screen (logical pixels: 1024 x 768 at scale 1 and 2,
// 1600 x 1000 at scale 2): every toolbar command shows inside the window or is reached by a
// click on the overflow button (its items enabled as their buttons are), and runs from there.
TEST_F(TormaluneWindow, EveryToolbarCommandIsWithinReachAndRunsOnSmallAndScaledScreens) {
    // Twenty 8-bit pictures behind a password, so Prev and Next have neighbours on both sides of
    // cell 3.
    const std::string Pak = Dir / "a.Pak";
    MakeVantz(Pak, 20, 8, "pw");
    Start();
    // Size of Prompts.Asked just before a command runs; only prompts from that point on count for
    // it.
    size_t Before = 0;
    // The selected index just before a command, against which Prev and Next are judged: from cell
    // 3, Prev must leave 2, and Next run later from 2 must leave 3.
    int Index = 0;
    // The first prompt the command showed was of Kind (the test cancels every prompt).
    auto Asked = [&](const char* Kind) {
        // Kind is captured by value because it is the outer lambda's own parameter and would
        // dangle once that returns; Prompts and Before are read by reference, so the check sees
        // their values at the time it is called.
        return [&, Kind] {
            return Prompts.Asked.size() > Before && Prompts.Asked[Before].Kind == Kind;
        };
    };
    TfrmMain& W = *Window;
    // One entry per toolbar button, in toolbar order, each paired with the sign that its command
    // really ran; prompts are cancelled, so a dialog or file prompt showing is proof enough.
    const std::vector<std::pair<QToolButton*, std::function<bool()>>> Commands = {
        {W.ToolButtonOpenFile, Asked("open")},
        {W.ToolButtonCreateFile, Asked("dialog")},
        {W.ToolButtonAdd, Asked("openfiles")},
        {W.ToolButtonSaveBMP, Asked("save")},
        {W.ToolButtonAddMany, Asked("dialog")},
        {W.ToolButtonSaveManyBMP, Asked("dialog")},
        {W.ToolButtonXY, Asked("dialog")},
        {W.ToolButtonDel, Asked("dialog")},
        {W.ToolButtonConvertData, Asked("dialog")},
        {W.RzToolButtonPrev, [&Index] { return g_nSelectIndex == Index - 1; }},
        {W.RzToolButtonGoto, Asked("input")},
        {W.RzToolButtonNext, [&Index] { return g_nSelectIndex == Index + 1; }},
        {W.btnConfig, Asked("dialog")},
        {W.btnChangePakPwd, Asked("input")},
        {W.RzToolButtonCloseFile, [] { return !g_GameImages; }},
    };
    // Keeps the table and the toolbar in step when a button is added.
    ASSERT_EQ(Commands.size(), W.ToolButtons().size());
    for (const QSize Screen : {QSize(1024, 768), QSize(512, 384), QSize(800, 500)}) {
        const std::string Where =
            std::to_string(Screen.width()) + "x" + std::to_string(Screen.height());
        // The window asks for 868 x 768, fitted inside the screen's area, so on the smaller
        // logical screens the toolbar cannot show every button.
        W.resize(SizeInsideArea(QSize(868, 768), QRect(QPoint(0, 0), Screen)));
        // No archive open (修改密码 and 关闭文件 disabled), then a Pak open with a cell selected.
        W.RzToolButtonCloseFileClick();
        wintest::ExpectToolbarWithinReach(W, *W.RzToolbar1, W.ToolButtons(), Where);
        ASSERT_TRUE(Open(Pak, "pw"));
        Select(3, 0);
        const auto Shown =
            wintest::ExpectToolbarWithinReach(W, *W.RzToolbar1, W.ToolButtons(), Where);
        // Below 1024 logical pixels the window is too narrow for all fifteen buttons, so some must
        // sit behind the overflow button.
        if (Screen.width() < 1024) {
            EXPECT_LT(Shown.size(), Commands.size()) << Where;
        }
        for (const auto& [Button, Ran] : Commands) {
            const std::string What = Where + " " + Button->text().toStdString();
            // The close command ends with no archive, and any command that left none would make
            // the next one test an empty window, so the Pak is opened again first.
            if (!g_GameImages) {
                ASSERT_TRUE(Open(Pak, "pw")) << What;
            }
            // Snapshot taken per command, so each check sees only what that command did.
            Index = g_nSelectIndex;
            Before = Prompts.Asked.size();
            EXPECT_TRUE(wintest::GiveToolCommand(W, *W.RzToolbar1, Button)) << What;
            EXPECT_TRUE(Ran()) << What;
            // A cancelled command must not leave the busy flag set, or every later command would
            // be refused.
            EXPECT_FALSE(g_boBusy) << What;
        }
    }
}

// Start-up reads GamePath, QuickLoad and DefPwd and writes the first two back, normalising
// QuickLoad to "0" or "1": the third case stores "7" and reads back "1" and shows the quick
// search.
TEST_F(TormaluneWindow, StartUpWritesBackGamePathAndQuickLoadButNeverDefPwd) {
    const struct {
        // Keys written with Settings before the window starts.
        std::vector<std::pair<std::string, std::string>> Stored; // before start
        // GamePath as the window writes it back, kept exactly as stored.
        const char* GamePath;                                    // as written back
        bool Quick;
        const char* DefPwd;
    } Cases[] = {
        {{}, "", false, ""},
        {{{"GamePath", "d:\\游戏\\"}, {"QuickLoad", "1"}, {"DefPwd", "密码abc"}},
         "d:\\游戏\\",
         true,
         "密码abc"},
        {{{"QuickLoad", "7"}}, "", true, ""},
    };
    for (const auto& C : Cases) {
        Settings(C.Stored);
        Start();
        TIniFile Ini(Dir / "Tormalune.ini");
        EXPECT_EQ(Ini.ReadString("Config", "GamePath", "missing"), C.GamePath);
        EXPECT_EQ(Ini.ReadString("Config", "QuickLoad", ""), C.Quick ? "1" : "0");
        // DefPwd is only ever read: without a stored value the key stays absent and the default
        // "missing" comes back; with one, it reads back only because Settings put it there.
        EXPECT_EQ(Ini.ReadString("Config", "DefPwd", "missing"), *C.DefPwd ? C.DefPwd : "missing");
        EXPECT_EQ(g_sDefPwd, C.DefPwd);
        EXPECT_EQ(Window->grp1->isVisible(), C.Quick);
        // The toolbar's context menu is offered only with QuickLoad on.
        EXPECT_EQ(Window->RzToolbar1->contextMenuPolicy(),
                  C.Quick ? Qt::CustomContextMenu : Qt::PreventContextMenu);
        // Destroys the window so the next case starts a fresh one from its own settings file.
        Window.reset();
    }
    // The game path is kept as written ("\" and all), and read with "/" as its separator.
    Settings({{"GamePath", "e:\\game"}});
    Start();
    EXPECT_EQ(TIniFile(Dir / "Tormalune.ini").ReadString("Config", "GamePath", ""), "e:\\game");
    // In memory the backslashes become slashes and a trailing separator is added: "e:\\game"
    // becomes "e:/game/".
    EXPECT_EQ(Window->m_sGamePath, "e:/game/");
    EXPECT_EQ(g_ExceptionLog.Count(), 0);
}

// Settings that cannot be read or written are reported once in the collected log; the window still
// opens as with defaults: no quick search, no monster menu, no default password.
TEST_F(TormaluneWindow, ASettingsFileThatCannotBeWrittenStillOpensTheWindow) {
    // A folder in the settings file's place: it can be neither read nor written.
    std::filesystem::create_directory(Dir / "Tormalune.ini");
    Start();
    EXPECT_TRUE(Window->isVisible());
    // Exactly one collected message, for the settings file that could not be handled.
    EXPECT_EQ(g_ExceptionLog.Count(), 1);
    EXPECT_FALSE(Window->grp1->isVisible());
    EXPECT_TRUE(Window->pmLoadByMonName->isEmpty());
    EXPECT_EQ(g_sDefPwd, "");
    // The window still opens archives.
    MakeWzl(Dir / "a.wzl", 3);
    EXPECT_TRUE(Open(Dir / "a.wzl"));
    // The collected message is written out when the window goes.
    Window.reset();
    // The log is written only when the window is destroyed, so the file is checked after the
    // reset.
    EXPECT_FALSE(ReadFile(Dir / "SaldrevikLog.txt").empty());
}

// The log file is created only when a message was collected; a plain open, select and close leaves
// none.
TEST_F(TormaluneWindow, ACleanRunWritesNoLog) {
    Start();
    MakeWzl(Dir / "a.wzl", 3);
    ASSERT_TRUE(Open(Dir / "a.wzl"));
    Select(1, 0);
    Window->RzToolButtonCloseFileClick();
    Window.reset();
    EXPECT_FALSE(std::filesystem::exists(Dir / "SaldrevikLog.txt"));
    // A message collected by the handler is written, one per line.
    Start();
    Window->OnProgramException("first");
    Window->OnProgramException("second");
    Window.reset();
    // Each message is written on its own line ending in CR LF, in the order collected.
    EXPECT_EQ(ReadFile(Dir / "SaldrevikLog.txt"), "first\r\nsecond\r\n");
}

// Kind from name and head: the table shows Pak names with a known head giving 3 and Min names
// giving 4, either in any letter case, while WIS and wzl give 1 and 2 even with an empty file, so
// those two are told by extension alone.
TEST_F(TormaluneWindow, GetArchiveKindByExtensionAndFirstBytes) {
    const struct {
        const char* Name;
        const char* Head;
        uint8_t Kind;
    } Cases[] = {
        {"x.PAK", "VANTZ....", 3}, {"x.min", "ZOBRA....", 4}, {"x.Pak", "TEVU.", 3},
        {"x.pak", "\"test", 3},    {"x.Min", "xKoRvel", 4},   {"x.Pak", "VANT", 0},
        {"x.pak", "HELLO....", 0}, {"x.WIS", "", 1},          {"x.wzl", "", 2},
        {"x.wil", "VANTZ", 0},     {"x.dat", "ZOBRA", 0},     {"noext", "", 0},
    };
    for (const auto& C : Cases) {
        const std::string Path = Dir / C.Name;
        // Each case gets its own file, removed afterwards so that names which match without regard
        // to case cannot carry one case's head into the next.
        WriteFile(Path, C.Head);
        EXPECT_EQ(GetArchiveKind(Path), C.Kind) << C.Name << " " << C.Head;
        std::filesystem::remove(Path);
    }
    // A ".Pak" that cannot be read raises.
    EXPECT_ANY_THROW(GetArchiveKind(Dir / "missing.pak"));
}

// An unknown head gives kind 0 and the opening stops with a box naming the path, without prompting
// for a password and without touching the file.
TEST_F(TormaluneWindow, APakOrMinOfNoKnownKindDoesNotOpen) {
    Start();
    // One head too short to match and one long head that matches nothing.
    for (const char* Head : {"VANT", "HELLO, this is not an archive of any kind"}) {
        const std::string Path = Dir / "x.Pak";
        WriteFile(Path, Head);
        // Kept to prove the failed opening wrote nothing back to the file.
        const std::string Before = ReadFile(Path);
        EXPECT_FALSE(Open(Path)) << Head;
        EXPECT_FALSE(g_GameImages);
        ASSERT_FALSE(Prompts.Messages().isEmpty());
        EXPECT_TRUE(Prompts.Messages().back().startsWith(
            QString::fromStdString("打开资源文件失败:\r\n" + Path)));
        EXPECT_EQ(ReadFile(Path), Before);
        EXPECT_FALSE(g_boBusy);
        // The progress bar and busy flag are reset on this early failure as well.
        EXPECT_FALSE(Window->ProgressBar->isVisible());
    }
    // No password was asked for.
    for (const auto& A : Prompts.Asked)
        EXPECT_NE(A.Kind, "input");
}

// Password handling for a Pak: the prompt offers g_sDefPwd as its starting value, a given password
// skips it, and a cancelled prompt ends quietly with nothing open.
TEST_F(TormaluneWindow, PasswordPromptAndDefaultPassword) {
    Start();
    const std::string Pak = Dir / "a.Pak";
    MakeVantz(Pak, 4, 8, "Tarwk7");
    // DefPwd missing: the masked prompt starts empty; an empty answer opens with "Tarwk7".
    Prompts.Answers.push_back(QString());
    ASSERT_TRUE(Open(Pak));
    ASSERT_EQ(Prompts.Asked.size(), size_t(1));
    EXPECT_EQ(Prompts.Asked[0].Kind, "input");
    EXPECT_EQ(Prompts.Asked[0].Caption, "输入密码");
    EXPECT_EQ(Prompts.Asked[0].Text, "输入密码:");
    // Empty because g_sDefPwd is still empty at this point.
    EXPECT_EQ(Prompts.Asked[0].Value, "");
    EXPECT_TRUE(Prompts.Asked[0].Password);
    // The password change is enabled only while a Pak is open.
    EXPECT_TRUE(Window->btnChangePakPwd->isEnabled());
    // The first picture is selected.
    EXPECT_TRUE(Window->StatusPane4->text().startsWith("Pak("))
        << Window->StatusPane4->text().toStdString();
    // One-based position over the count: entry 0 of 4 reads "1/4".
    EXPECT_EQ(Window->StatusPane2->text(), "1/4");
    Window->RzToolButtonCloseFileClick();

    // A given password opens without asking; DefPwd is what the prompt offers.
    Prompts.Asked.clear();
    ASSERT_TRUE(Open(Pak, "Tarwk7"));
    EXPECT_TRUE(Prompts.Asked.empty());
    Window->RzToolButtonCloseFileClick();
    g_sDefPwd = "offered";
    // A cancel yields no box and leaves the window as if it were closed.
    Prompts.Answers.push_back(std::nullopt); // cancelled: nothing, no message
    EXPECT_FALSE(Open(Pak));
    EXPECT_EQ(Prompts.Asked.back().Value, "offered");
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    EXPECT_FALSE(g_GameImages);
    EXPECT_FALSE(Window->btnChangePakPwd->isEnabled());
}

// A wrong password is reported in one box, without asking again, and the file is left unchanged.
TEST_F(TormaluneWindow, AWrongPasswordIsToldOnceWithoutASecondPrompt) {
    Start();
    const std::string Pak = Dir / "a.Pak";
    MakeVantz(Pak, 2, 8, "right");
    // The password-protected form starts with this head, the one the kind table above maps to 3.
    ASSERT_EQ(ReadFile(Pak).substr(0, 5), "TEVU.");
    const std::string Before = ReadFile(Pak);
    Prompts.Answers.push_back(QStringLiteral("wrong"));
    EXPECT_FALSE(Open(Pak));
    int Inputs = 0;
    for (const auto& A : Prompts.Asked)
        Inputs += A.Kind == "input";
    // Counts password prompts only: exactly one means no retry after the wrong answer.
    EXPECT_EQ(Inputs, 1);
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QString::fromStdString("打开资源文件失败:\r\n" + Pak + "\r\n密码错误")});
    EXPECT_FALSE(g_GameImages);
    EXPECT_EQ(ReadFile(Pak), Before);
    EXPECT_FALSE(Window->RzToolButtonCloseFile->isEnabled());
}

// The failure box always has the prefix and the path, then a third line naming the cause: wrong
// password, an archive made by TKorvelund that this program refuses, or a file cut short to 100
// bytes.
TEST_F(TormaluneWindow, AFailedOpeningNamesItsCauseOnAThirdLine) {
    Start();
    const std::string Own = Dir / "own.Pak";
    MakeVantz(Own, 2, 8, "right");
    const std::string Cut = Dir / "cut.Pak";
    WriteFile(Cut, ReadFile(Own).substr(0, 100));
    const std::string Saldrevik = Dir / "saldrevik.Pak";
    ASSERT_TRUE(TKorvelund(Saldrevik).CreateFile(8, "right"));
    const struct {
        std::string Path, PassWord;
        QString Cause;
    } Cases[] = {
        {Own, "wrong", QStringLiteral("密码错误")},
        {Saldrevik, "right",
         QStringLiteral("这是 Saldrevik 第 2 版的 Pak 文件，本程序不能打开（密码正确也不能）")},
        {Cut, "right", QStringLiteral("文件已损坏")},
    };
    for (const auto& C : Cases) {
        // Cleared per case so that the single-message check below sees only this case's box.
        Prompts.Asked.clear();
        EXPECT_FALSE(Open(C.Path, C.PassWord)) << C.Path;
        EXPECT_EQ(Prompts.Messages(),
                  QStringList{QString::fromStdString("打开资源文件失败:\r\n" + C.Path + "\r\n") +
                              C.Cause});
        EXPECT_FALSE(g_GameImages);
        EXPECT_FALSE(Window->RzToolButtonCloseFile->isEnabled());
    }
}

// Rows follow count / columns + 1 with integer division: 20 pictures over 10 columns give 3 rows,
// 0 give 1, so an exact multiple still ends with an empty row.
TEST_F(TormaluneWindow, RowsAndTheStatusPanesOfEachKind) {
    Start();
    MakeWzl(Dir / "twenty.wzl", 20);
    ASSERT_TRUE(Open(Dir / "twenty.wzl"));
    EXPECT_EQ(Window->DrawGrid->RowCount(), 3);
    // The first picture is selected.
    EXPECT_EQ(Window->StatusPane2->text(), "1/20");
    EXPECT_EQ(Window->StatusPane4->text(), "Wzl 8位色 压缩:FALSE");
    EXPECT_TRUE(Window->RzToolButtonCloseFile->isEnabled());

    MakeWzl(Dir / "empty.wzl", 0);
    ASSERT_TRUE(Open(Dir / "empty.wzl"));
    EXPECT_EQ(Window->DrawGrid->RowCount(), 1);
    EXPECT_EQ(Window->StatusPane2->text(), "0/0");
    // A cell past the end of an empty archive still sets the index, here 3, but shows no picture.
    Select(3, 0);
    EXPECT_TRUE(Window->Image->Picture().isNull());
    EXPECT_EQ(g_nSelectIndex, 3);

    // One opening road per archive kind: how to make the file and the two texts the fourth pane
    // should show.
    struct TCase {
        std::string Name;
        std::function<void(const std::string&)> Make;
        // StatusPane4 with no picture selected (a cell past the last one), with entry 0
        // selected (as opening leaves it).
        QString Kind, OnSelect;
    };
    const std::vector<TCase> Cases = {
        {"w16.wil", [](const std::string& P) { MakeWil(P, 2, 16); }, "Wil 16真彩", "Wil 16真彩"},
        {"w8.wil", [](const std::string& P) { MakeWil(P, 2, 8); }, "Wil 8位色", "Wil 8位色"},
        {"p.Pak",
         [](const std::string& P) {
             // Two 8-bit pictures built as 40 x 40 images through the generator.
             MakeVantz(P, 2, 8, "Tarwk7", 1, [](int) { return NewArchiveDIB(40, 40, 8); });
         },
         "Pak ", "Pak(2) 8位色 压缩:TRUE"},
        {"m.Min", [](const std::string& P) { MakeVantz(P, 2, 16, "Tarwk7"); }, "Min ",
         "Pak(1) 16位色"},
        {"plain.Pak", [](const std::string& P) { MakePlainPak(P); }, "Pak ", "Min 16位色"},
        {"z24.wzl",
         [](const std::string& P) {
             MakeWzl(P, 2, 0, [](int I) { return NumberedPicture(I, 24); });
         },
         "Wzl", "Wzl 24位色 压缩:FALSE"},
    };
    for (const TCase& C : Cases) {
        const std::string Path = Dir / C.Name;
        C.Make(Path);
        ASSERT_TRUE(Open(Path, "Tarwk7")) << C.Name;
        EXPECT_EQ(Window->StatusPane4->text(), C.OnSelect) << C.Name;
        // The bottom-right cell: with 2 pictures in a 10 x 1 grid this is cell 9, past the last
        // picture, so the pane keeps only the kind text.
        Select(Window->DrawGrid->ColCount() - 1, Window->DrawGrid->RowCount() - 1);
        EXPECT_EQ(Window->StatusPane4->text(), C.Kind) << C.Name;
        // Back to entry 0, which must restore the text opening showed and put a picture in the
        // preview.
        Select(0, 0);
        EXPECT_EQ(Window->StatusPane4->text(), C.OnSelect) << C.Name;
        EXPECT_FALSE(Window->Image->Picture().isNull()) << C.Name;
    }
    // No opening has anything to say in a box.
    EXPECT_TRUE(Prompts.Messages().isEmpty()) << Prompts.Messages().join("|").toStdString();
}

// A plain Pak opens read-only with its notice in the view and no box; the notice comes back after
// a close and reopen, and an edit attempt is then refused in a box naming the cause.
TEST_F(TormaluneWindow, APlainPakOpensWithAReadOnlyNoticeAndNoBox) {
    Start();
    const std::string Path = Dir / "plain.Pak";
    MakePlainPak(Path);
    for (int Round = 0; Round < 2; ++Round) {
        if (Round > 0) Window->RzToolButtonCloseFileClick();
        ASSERT_TRUE(Open(Path, "Tarwk7"));
        ASSERT_TRUE(g_GameImages->ReadOnly());
        QLabel* Notice = Window->View->ReadOnlyNotice;
        EXPECT_TRUE(Notice->isVisible());
        EXPECT_EQ(Notice->text().toStdString(),
                  "只能读取的 Pak 格式：文件 “" + Path + "” 以只读方式打开，不能修改 ！！！");
    }
    EXPECT_TRUE(Prompts.Messages().isEmpty()) << Prompts.Messages().join("|").toStdString();
    // An edit is refused with the cause.
    EXPECT_TRUE(Window->View->RefuseReadOnly());
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_EQ(Prompts.Messages()[0].toStdString(),
              "文件为只读，不能修改 ！！！\n只能读取的 Pak 格式：文件 “" + Path + "”");
}

// Selecting a cell fills every display in step: index, offsets, preview, status panes, overlay
// text, start frame and the Prev and Next buttons.
TEST_F(TormaluneWindow, TheSelectionDisplay) {
    Start();
    MakeWzl(Dir / "a.wzl", 15);
    ASSERT_TRUE(Open(Dir / "a.wzl"));
    // The first picture is selected.
    EXPECT_EQ(g_nSelectIndex, 0);
    EXPECT_EQ(Window->Image->Picture().size(),
              QSize(NumberedPicture(0)->Width(), NumberedPicture(0)->Height()));
    EXPECT_TRUE(Window->OverlayText().startsWith("序号:  0,"));
    // Column 2 of row 1 in a 10-column grid is picture 1 x 10 + 2 = 12.
    Select(2, 1);
    const auto Pic = NumberedPicture(12);
    EXPECT_EQ(g_nSelectIndex, 12);
    EXPECT_EQ(g_nImageX, 7);
    EXPECT_EQ(g_nImageY, -12);
    EXPECT_EQ(Window->Image->Picture().size(), QSize(Pic->Width(), Pic->Height()));
    // The position is one-based: index 12 of 15 reads "13/15".
    EXPECT_EQ(Window->StatusPane2->text(), "13/15");
    EXPECT_EQ(
        Window->StatusPane3->text(),
        QString::asprintf("序号:00012 宽:%d 高:%d 偏移坐标:7,-12", Pic->Width(), Pic->Height()));
    EXPECT_EQ(Window->OverlayText(),
              QString::asprintf("序号: 12, \r\n大小:%3d x %3d, 偏移坐标 x = 7, y =-12",
                                Pic->Width(), Pic->Height()));
    EXPECT_EQ(Window->udStartFrame->value(), 12);
    EXPECT_TRUE(Window->RzToolButtonPrev->isEnabled());
    EXPECT_TRUE(Window->RzToolButtonNext->isEnabled());
    // Centred over the background unless the offsets are shown.
    const QSize G = Window->imgGround->size();
    // Without offsets the picture is centred, with integer halves of the difference between
    // background and picture.
    EXPECT_EQ(Window->Image->pos(),
              QPoint((G.width() - Pic->Width()) / 2, (G.height() - Pic->Height()) / 2));
    Window->chkOffset->setChecked(true);
    Window->chkShowLineClick();
    // With offsets shown, the picture's corner sits at the background's centre moved by the
    // offsets: x + 7 and y - 12.
    EXPECT_EQ(Window->Image->pos(), QPoint(G.width() / 2 + 7, G.height() / 2 - 12));
    // The transparency of the menu and of the check box go together.
    Window->PopupMenu_Transparent->trigger();
    EXPECT_TRUE(Window->chkTransparent->isChecked());
    EXPECT_TRUE(Window->Image->Transparent());
    Window->chkTransparent->click();
    EXPECT_FALSE(Window->PopupMenu_Transparent->isChecked());
    EXPECT_FALSE(Window->Image->Transparent());
    // Past the last picture: the preview is cleared, Next is disabled.
    Select(4, 1);
    EXPECT_EQ(g_nSelectIndex, 14);
    EXPECT_FALSE(Window->RzToolButtonNext->isEnabled());
    // Cell (5, 1) is index 15, past the end, and clears the preview.
    Select(5, 1);
    EXPECT_TRUE(Window->Image->Picture().isNull());
    Select(0, 0);
    EXPECT_FALSE(Window->RzToolButtonPrev->isEnabled());
}

// Pictures are scaled down to fit an 81 x 81 area (the cell plus its right and bottom edge)
// keeping their shape, and centred; smaller ones are never enlarged.
TEST_F(TormaluneWindow, ThumbnailsAreFittedToTheCellAndCentred) {
    const QRect Cell(0, 0, 80, 80);
    const struct {
        int W, H;
        QRect Drawn;
    } Cases[] = {
        {162, 81, QRect(0, 20, 81, 40)}, // the cell is 81 pixels wide with its right edge
        {81, 81, QRect(0, 0, 81, 81)},   {40, 20, QRect(20, 30, 40, 20)},
        {30, 200, QRect(34, 0, 12, 81)}, {100, 100, QRect(0, 0, 81, 81)},
        {3, 1, QRect(39, 40, 3, 1)},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(CellPictureRect(C.W, C.H, Cell), C.Drawn) << C.W << " x " << C.H;
    // The same fit in a cell elsewhere is moved by the cell's origin: 162 + 20 gives the top 182.
    EXPECT_EQ(CellPictureRect(162, 81, QRect(81, 162, 80, 80)), QRect(81, 182, 81, 40));

    // Painted: the picture lies in its rectangle, with the number at the bottom left.
    Start();
    MakeWzl(Dir / "wide.wzl", 1, 0, [](int) { return Picture(162, 81, 24, 9); });
    ASSERT_TRUE(Open(Dir / "wide.wzl"));
    QImage Cell80(80, 80, QImage::Format_ARGB32);
    Cell80.fill(Qt::white);
    {
        QPainter P(&Cell80);
        Window->DrawGridDrawCell(P, 0, 0, Cell);
    }
    // The scaled picture covers y from 20 through 59, so pixels inside it are painted and those
    // just above (row 19) and below (row 60) stay white.
    EXPECT_NE(Cell80.pixel(40, 20), qRgb(255, 255, 255));
    EXPECT_NE(Cell80.pixel(79, 59), qRgb(255, 255, 255));
    EXPECT_EQ(Cell80.pixel(60, 19), qRgb(255, 255, 255));
    EXPECT_EQ(Cell80.pixel(60, 60), qRgb(255, 255, 255));
}

// Recent files: at most twenty, newest first, stored in Config.ini with CR LF endings, and
// mirrored by the drop-down menu.
TEST_F(TormaluneWindow, RecentFilesKeepTwentyAndLiveInConfigIni) {
    Start();
    // A missing list file is written empty at start.
    EXPECT_TRUE(std::filesystem::exists(Dir / "Config.ini"));
    std::vector<std::string> Paths;
    // Twenty-one openings: one more than the list keeps.
    for (int i = 0; i < 21; ++i) {
        Paths.push_back(Dir / ("r" + std::to_string(i) + ".wzl"));
        MakeWzl(Paths.back(), 1);
        ASSERT_TRUE(Open(Paths.back()));
    }
    // The first path opened is the one pushed out.
    ASSERT_EQ(g_RecentFiles.Count(), 20);
    EXPECT_EQ(g_RecentFiles[0], Paths[20]);
    EXPECT_EQ(g_RecentFiles[19], Paths[1]);
    const std::string Stored = ReadFile(Dir / "Config.ini");
    EXPECT_EQ(Stored.find(Paths[0] + "\r\n"), std::string::npos);
    EXPECT_NE(Stored.find(Paths[1] + "\r\n"), std::string::npos);
    EXPECT_EQ(Window->PopupMenuDown->actions().size(), 20);
    // A file that failed to open stays in the list; the menu opens its path.
    WriteFile(Dir / "bad.wzl", "not an archive");
    // Even a failed opening is recorded, at the front of the list.
    EXPECT_FALSE(Open(Dir / "bad.wzl"));
    EXPECT_EQ(g_RecentFiles[0], Dir / "bad.wzl");
    // The list is now bad.wzl, r20, r19, r18, so menu item 3 opens r18.
    Window->RecentFileMenuClick(Window->PopupMenuDown->actions()[3]);
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->FileName(), Paths[18]);
    // The same path again changes nothing.
    const std::string Shown = Window->StatusPane1->text().toStdString();
    Select(0, 0);
    // Opening the file already open returns false and leaves archive, name and preview as they
    // were.
    EXPECT_FALSE(Open(Paths[18]));
    EXPECT_EQ(g_GameImages->FileName(), Shown);
    EXPECT_FALSE(Window->Image->Picture().isNull());
}

// Dropped files are tried in order, each by its base name with a wzl extension in any letter case:
// a.wil has no wzl beside it, so b.WZL opens and c is never tried.
TEST_F(TormaluneWindow, ADropOpensTheFirstFileWithAWzlBesideIt) {
    Start();
    MakeWzl(Dir / "b.WZL", 4);
    MakeWzl(Dir / "c.wzl", 5);
    Window->m_boImported = true;
    Window->DropFiles({Dir / "a.wil", Dir / "b.wix", Dir / "c.wzx"});
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->FileName(), Dir / "b.WZL");
    // Opening a new archive clears the import flag.
    EXPECT_FALSE(Window->m_boImported);
    EXPECT_TRUE(Prompts.Asked.empty());
    // A path is taken whole, however long.
    const std::string Deep = Dir / (std::string(200, 'd') + "/" + std::string(120, 'e'));
    std::filesystem::create_directories(Deep);
    MakeWzl(Deep + "/long.wzl", 2);
    Window->DropFiles({Deep + "/long.wil"});
    ASSERT_TRUE(g_GameImages);
    EXPECT_EQ(g_GameImages->FileName(), Deep + "/long.wzl");
}

// The timer sets the column count from the grid's width and keeps the selected picture selected
// across the re-layout.
TEST_F(TormaluneWindow, TheTimerFollowsTheGridWidthAndKeepsThePictureShown) {
    Start();
    MakeWzl(Dir / "a.wzl", 40);
    ASSERT_TRUE(Open(Dir / "a.wzl"));
    Window->SelectImageCell(15);
    ASSERT_EQ(g_nSelectIndex, 15);
    // 360 pixels fit four 80-pixel columns; with 40 pictures that gives 40 / 4 + 1 = 11 rows.
    Window->DrawGrid->setFixedWidth(10 + 4 * 80 + 30);
    Window->Timer1Timer();
    EXPECT_EQ(Window->DrawGrid->ColCount(), 4);
    EXPECT_EQ(Window->DrawGrid->RowCount(), 11);
    // Picture 15 is now at row 3, column 3, but keeps the same index.
    EXPECT_EQ(Window->CellIndex(), 15);
    EXPECT_EQ(g_nSelectIndex, 15);
    // A grid narrower than 90 pixels keeps one column.
    Window->DrawGrid->setFixedWidth(60);
    Window->Timer1Timer();
    EXPECT_EQ(Window->DrawGrid->ColCount(), 1);
    EXPECT_EQ(Window->CellIndex(), 15);
    // The offsets button follows the import flag.
    Window->m_boImported = true;
    Window->Timer1Timer();
    // While the import flag is set, the timer disables the offsets button.
    EXPECT_FALSE(Window->ToolButtonXY->isEnabled());
}

TEST_F(TormaluneWindow, ASmallArchiveOpenedAfterALargeOneKeepsNothingOfIt) {
    Start();
    const std::string Big = Dir / "big.wzl", Small = Dir / "small.wzl";
    WriteFile(Big, "stand-in");
    MakeWzl(Small, 65);
    // The original factory is kept so every file but big.wzl opens as usual.
    const auto Made = Window->ArchiveFactory;
    Window->ArchiveFactory = [Made](const std::string& F, uint8_t Kind) {
        // big.wzl becomes a 100000-picture archive built in the test, so the file's own bytes
        // never decide what opens.
        if (F.ends_with("big.wzl"))
            return std::unique_ptr<TGameImages>(
                std::make_unique<wintest::TBigArchive>(F, 100000, TormaluneRules));
        return Made(F, Kind);
    };
    // Opens the large archive, then the 65-picture one, and checks that nothing of the first
    // remains in the view.
    wintest::ExpectNothingLeftOfTheLastArchive(
        *Window, Prompts, [&] { Open(Big); }, [&] { Open(Small); }, 65, "Wzl");
}

// Closing empties every pane, the preview and the grid, clears the import flag and disables the
// archive-only buttons, but only when no command is busy.
TEST_F(TormaluneWindow, ClosingClearsTheView) {
    Start();
    MakeVantz(Dir / "a.Pak", 3, 8, "Tarwk7");
    ASSERT_TRUE(Open(Dir / "a.Pak", "Tarwk7"));
    Select(1, 0);
    Window->m_boImported = true;
    // With the busy flag set the close is refused and the archive stays open.
    g_boBusy = true;
    Window->RzToolButtonCloseFileClick(); // refused while busy
    EXPECT_TRUE(g_GameImages);
    g_boBusy = false;
    Window->RzToolButtonCloseFileClick();
    EXPECT_FALSE(g_GameImages);
    for (QLabel* P :
         {Window->StatusPane1, Window->StatusPane2, Window->StatusPane3, Window->StatusPane4})
        EXPECT_TRUE(P->text().isEmpty());
    EXPECT_TRUE(Window->Image->Picture().isNull());
    EXPECT_EQ(Window->DrawGrid->RowCount(), 1);
    EXPECT_FALSE(Window->m_boImported);
    EXPECT_FALSE(Window->btnChangePakPwd->isEnabled());
    EXPECT_FALSE(Window->RzToolButtonCloseFile->isEnabled());
}

// A wil without its index opens read-only and says why in the view's notice at once, without a
// box; the next archive that accepts edits hides the notice again.
TEST_F(TormaluneWindow, AReadOnlyOpeningSaysWhyInTheStatusBar) {
    Start();
    MakeWil(Dir / "a.wil", 3, 8);
    // Both letter cases are removed so the index is missing on any filesystem.
    for (const char* Index : {"a.wix", "a.WIX"})
        std::filesystem::remove(Dir / Index);
    ASSERT_TRUE(Open(Dir / "a.wil"));
    ASSERT_TRUE(g_GameImages->ReadOnly());
    QLabel* Notice = Window->View->ReadOnlyNotice;
    EXPECT_TRUE(Notice->isVisible());
    EXPECT_EQ(Notice->text().toStdString(), g_GameImages->ReadOnlyReason());
    EXPECT_TRUE(Notice->text().contains("索引文件不存在")) << Notice->text().toStdString();
    // Said at once, not only when an edit is refused.
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    // An archive that takes edits shows no notice.
    MakeWzl(Dir / "b.wzl", 2);
    ASSERT_TRUE(Open(Dir / "b.wzl"));
    EXPECT_FALSE(g_GameImages->ReadOnly());
    EXPECT_FALSE(Notice->isVisible());
    EXPECT_TRUE(Notice->text().isEmpty());
}

// The overlay text always matches the picture in the preview: it goes when that picture is
// deleted, is redrawn for the next archive's first picture, and is empty past the last cell.
TEST_F(TormaluneWindow, TheOverlayTextGoesWithThePictureItDescribes) {
    Start();
    MakeWzl(Dir / "a.wzl", 5);
    MakeWzl(Dir / "b.wzl", 2);
    ASSERT_TRUE(Open(Dir / "a.wzl"));
    Select(2, 0);
    EXPECT_TRUE(Window->OverlayText().startsWith("序号:  2,"));
    // The picture shown is deleted: the preview and its text go.
    Prompts.OnExec = [&](QDialog& D) {
        auto& Dlg = static_cast<TfrmDelDlg&>(D);
        Dlg.EditX->setValue(2);
        Dlg.EditY->setValue(2);
        Dlg.BitBtnOKClick();
        return Dlg.result();
    };
    Window->ToolButtonDelClick();
    ASSERT_EQ(g_GameImages->ImageCount(), 4);
    EXPECT_TRUE(Window->Image->Picture().isNull());
    EXPECT_TRUE(Window->OverlayText().isEmpty()) << Window->OverlayText().toStdString();
    // Another archive: nothing of the first one's picture stays; its own first picture shows.
    Select(3, 0);
    EXPECT_TRUE(Window->OverlayText().startsWith("序号:  3,"));
    ASSERT_TRUE(Open(Dir / "b.wzl"));
    EXPECT_EQ(Window->Image->Picture().size(),
              QSize(NumberedPicture(0)->Width(), NumberedPicture(0)->Height()));
    EXPECT_TRUE(Window->OverlayText().startsWith("序号:  0,"))
        << Window->OverlayText().toStdString();
    // A cell past the last picture shows nothing, and says nothing.
    Select(1, 0);
    // Cell 1 holds the second of two pictures, so it has text; cell 5 is past the end and has
    // none.
    EXPECT_FALSE(Window->OverlayText().isEmpty());
    Select(5, 0);
    EXPECT_TRUE(Window->OverlayText().isEmpty());
}

// A failed opening after a good one leaves the window exactly as a close would: nothing open,
// import flag cleared, panes empty, archive-only commands disabled, while import and delete stay
// enabled.
TEST_F(TormaluneWindow, AFailedOpeningLeavesTheWindowAsClosingDoes) {
    Start();
    MakeVantz(Dir / "a.Pak", 3, 8, "Tarwk7");
    ASSERT_TRUE(Open(Dir / "a.Pak", "Tarwk7"));
    Window->m_boImported = true;
    ASSERT_TRUE(Window->RzToolButtonCloseFile->isEnabled());
    WriteFile(Dir / "b.Pak", "not an archive");
    EXPECT_FALSE(Open(Dir / "b.Pak"));
    EXPECT_FALSE(g_GameImages);
    EXPECT_FALSE(Window->RzToolButtonCloseFile->isEnabled());
    EXPECT_FALSE(Window->btnChangePakPwd->isEnabled());
    EXPECT_FALSE(Window->m_boImported);
    for (QToolButton* B : {Window->ToolButtonAdd, Window->ToolButtonAddMany, Window->ToolButtonDel})
        EXPECT_TRUE(B->isEnabled()) << B->text().toStdString();
    for (QLabel* P :
         {Window->StatusPane1, Window->StatusPane2, Window->StatusPane3, Window->StatusPane4})
        EXPECT_TRUE(P->text().isEmpty());
}

// Where Tormalune's view behaves otherwise than Saldrevik's: it paints cells while a command
// runs, numbers a cell whose picture fails to draw, and moves the bar every 99 pictures read.
TEST_F(TormaluneWindow, TheViewKeepsTormalunesWaysWithCellsAndProgress) {
    Start();
    const std::string Path = Dir / "a.wzl";
    MakeWzl(Path, wintest::MeasuredPictures);
    // Counts what the view does during an opening of a known number of pictures and compares it
    // with the expected figures for this window's view.
    EXPECT_EQ(wintest::MeasureView(*Window->View, [&] { return Open(Path); }),
              wintest::TormaluneView);
}

TEST_F(TormaluneWindow, AShortScreenLeavesTheGridThreeRows) {
    Start();
    MakeWzl(Dir / "a.wzl", 100);
    ASSERT_TRUE(Open(Dir / "a.wzl"));
    // 1024 x 768 at a scale factor of 2.
    Window->resize(512, 384 - 40);
    // Lets the layout settle before the visible rows are counted.
    ServePendingEvents();
    EXPECT_GE(Window->DrawGrid->VisibleRowCount(), 3) << Window->height();
}

// With QuickLoad and a game folder holding data, the monster menu groups every entry of
// g_MonsterTable under uniquely named submenus; an item opens its group's file, found in any
// letter case, and selects the monster's cell, or reports a missing file in a box.
TEST_F(TormaluneWindow, TheMonsterMenuOpensAMonsterFile) {
    const std::string Game = Dir / "game";
    std::filesystem::create_directories(Game + "/data");
    Settings({{"GamePath", Game}, {"QuickLoad", "1"}});
    Start();
    // A slash is added to the stored game folder.
    EXPECT_EQ(Window->m_sGamePath, Game + "/");
    const QList<QAction*> Groups = Window->pmLoadByMonName->actions();
    int Items = 0;
    QStringList Captions;
    for (QAction* G : Groups) {
        ASSERT_TRUE(G->menu());
        Captions << G->text();
        Items += int(G->menu()->actions().size());
    }
    // Every table entry is in exactly one group, so the items add up to the table's size.
    EXPECT_EQ(Items, int(g_MonsterTable.size()));
    EXPECT_EQ(Captions.front(), "MON1");
    EXPECT_EQ(Captions.size(), QSet<QString>(Captions.begin(), Captions.end()).size());
    // The first monster of MON1, in a file found in any letter case.
    MakeWzl(Game + "/data/MON1.WZL", 30);
    // The third item of the first group is table entry 2; its caption is the name followed by its
    // tag in brackets.
    QAction* Item = Groups[0]->menu()->actions()[2];
    const int Tag = Item->data().toInt();
    EXPECT_EQ(Item->text(), QString::fromUtf8(std::string(g_MonsterTable[2].sName).c_str()) +
                                QString(" [%1]").arg(Tag));
    Window->MonsterMenuClick(Item);
    ASSERT_TRUE(g_GameImages);
    EXPECT_TRUE(Item->isChecked());
    // Expected cell from the tag: the last digit gives the column and the tens give the row,
    // capped at 3, so tag 57 gives 7 + 30 = 37 and tag 12 gives 12.
    EXPECT_EQ(Window->CellIndex(), Tag % 10 + std::min(Tag / 10, 3) * 10);
    // A monster file that is not there is told.
    QAction* Missing = Groups.back()->menu()->actions()[0];
    Window->MonsterMenuClick(Missing);
    ASSERT_FALSE(Prompts.Messages().isEmpty());
    EXPECT_TRUE(Prompts.Messages().back().startsWith("资源文件不存在(.pak,.wis,.wil,.wzl):\r\n"));
}

// No monster menu when the game path is empty, points nowhere, or names a folder that exists but
// holds no data folder.
TEST_F(TormaluneWindow, NoMonsterMenuWithoutTheGameFolder) {
    for (const std::string& Game : {std::string(), Dir / "nowhere", Dir.Path()}) {
        Settings({{"GamePath", Game}});
        Start();
        EXPECT_TRUE(Window->pmLoadByMonName->isEmpty()) << Game;
        // Each case needs a fresh window started from its own settings.
        Window.reset();
    }
}

} // namespace

namespace {

// Not a check: with TORMALUNE_SCREENSHOT set (run under xvfb-run), saves the window with an
// archive open and a picture selected to that path.
TEST_F(TormaluneWindow, Screenshot) {
    // An unset or empty variable skips the test instead of failing it.
    const char* Target = std::getenv("TORMALUNE_SCREENSHOT");
    if (!Target || !*Target) GTEST_SKIP() << "TORMALUNE_SCREENSHOT not set";
    Start();
    // 57 pictures whose sizes vary with the index: picture 3 is 20 + 51 = 71 wide and 24 + 87 =
    // 111 high.
    MakeWzl(Dir / "Mon3.wzl", 57, 1, [](int I) {
        auto D = NewArchiveDIB(20 + (I * 17) % 90, 24 + (I * 29) % 100, 24);
        for (int y = 0; y < D->Height(); ++y)
            for (int x = 0; x < D->Width(); ++x) {
                // Three bytes per pixel for a 24-bit picture.
                uint8_t* P = D->ScanLine(y) + 3 * x;
                // A two-pixel black border so each picture's outline shows in its cell.
                const bool Edge = x < 2 || y < 2 || x >= D->Width() - 2 || y >= D->Height() - 2;
                P[0] = uint8_t(Edge ? 0 : 40 + (x * 4 + I * 9) % 200);
                P[1] = uint8_t(Edge ? 0 : 60 + (y * 3) % 180);
                P[2] = uint8_t(Edge ? 0 : 90 + (I * 37) % 160);
            }
        return D;
    });
    ASSERT_TRUE(Open(Dir / "Mon3.wzl"));
    Window->chkShowLine->setChecked(true);
    Select(3, 1);
    Window->DrawGrid->setFocus();
    // Gives the event loop time to paint before the grab.
    QTest::qWait(300);
    EXPECT_TRUE(Window->grab().save(QString::fromUtf8(Target)));
}

} // namespace
