// GUI tests of the password change dialog and the 密码更改 button, under the offscreen
// platform: a Pak file made in the test is re-enciphered and read back from the disk.
#include "ChangePassword.h"

#include "ErrorText.h"
#include "FileFind.h"
#include "Korvelund.h"
#include "Main.h"
#include "PakRecords.h"
#include "PassWordManage.h"
#include "TestApp.h"
#include "TestPrompts.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "VShare.h"
#include "Wzl.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

constexpr int PictureCount = 3;

using wintest::ReadFile;
using wintest::WriteFile;

// Picture I of the test archives: 8 bits, (7 + I) x 5, every pixel its own index.
std::unique_ptr<TDIB> Picture(int I) {
    auto D = NewArchiveDIB(7 + I, 5, 8);
    for (int y = 0; y < D->Height(); ++y)
        for (int x = 0; x < D->Width(); ++x)
            D->ScanLine(y)[x] = uint8_t(1 + x + 16 * y + I);
    return D;
}

// A Pak archive at Path opened with PassWord; null when the password fails.
std::unique_ptr<TKorvelund> OpenPak(const std::string& Path, const std::string& PassWord) {
    auto A = std::make_unique<TKorvelund>(Path);
    A->InputPassWord(PassWord);
    if (!A->CheckPassword()) return nullptr;
    A->Initialize();
    return A;
}

// Writes a Pak file of PictureCount pictures with offsets (I, -I), enciphered for PassWord.
void MakePak(const std::string& Path, const std::string& PassWord) {
    {
        TKorvelund New(Path);
        ASSERT_TRUE(New.CreateFile(8, PassWord));
    }
    auto A = OpenPak(Path, PassWord);
    ASSERT_TRUE(A);
    A->BeginUpdate(-1);
    for (int i = 0; i < PictureCount; ++i)
        ASSERT_TRUE(A->Add(*Picture(i), i, -i, 0, nullptr));
    A->EndUpdate();
}

// Every picture of the archive reads back as written.
void ExpectPictures(TGameImages& A) {
    ASSERT_EQ(A.ImageCount(), PictureCount);
    for (int i = 0; i < PictureCount; ++i) {
        int px = 0, py = 0;
        auto Got = A.Get(i, px, py);
        ASSERT_TRUE(Got) << i;
        const TDIB& D = static_cast<const TDIB&>(*Got);
        const auto Want = Picture(i);
        ASSERT_EQ(D.Width(), Want->Width());
        ASSERT_EQ(D.Height(), Want->Height());
        EXPECT_EQ(px, i);
        EXPECT_EQ(py, -i);
        for (int y = 0; y < D.Height(); ++y)
            for (int x = 0; x < D.Width(); ++x)
                ASSERT_EQ(D.PixelRGB(x, y), Want->PixelRGB(x, y)) << i << " " << x << "," << y;
    }
}

class ChangePasswordDialog : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
        g_sAppPath = Dir.Path();
        g_PakPasswords.clear();
        Dlg = std::make_unique<TFrmChangePassword>();
    }
    void TearDown() override {
        Dlg.reset();
        g_GameImages.reset();
        g_PakPasswords.clear();
        g_boBusy = false;
    }

    // Makes "GameUI.Pak" with the password "old" and opens it as the program's archive, with
    // progress events that count their calls.
    void OpenOldPak() {
        MakePak(Path, "old");
        auto A = OpenPak(Path, "old");
        ASSERT_TRUE(A);
        OwnEvents = 0;
        A->OnBeginRead = [this](TGameImages*) { ++OwnEvents; };
        A->OnRead = [this](TGameImages*) { ++OwnEvents; };
        A->OnEndRead = [this](TGameImages*) { ++OwnEvents; };
        g_GameImages = std::move(A);
    }
    // The archive's own progress events are in place again.
    void ExpectOwnEventsBack() {
        ASSERT_TRUE(g_GameImages);
        const int Before = OwnEvents;
        g_GameImages->OnBeginRead(g_GameImages.get());
        g_GameImages->OnRead(g_GameImages.get());
        g_GameImages->OnEndRead(g_GameImages.get());
        EXPECT_EQ(OwnEvents, Before + 3);
    }
    void ExpectUsableAgain() {
        EXPECT_FALSE(g_boBusy);
        EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
        ExpectOwnEventsBack();
    }

    TTempFolder Dir;
    TScriptedPrompts Prompts;
    std::unique_ptr<TFrmChangePassword> Dlg;
    const std::string Path = Dir / "GameUI.Pak";
    int OwnEvents = 0;
};

TEST_F(ChangePasswordDialog, StartsEmptyMaskedAndWithBackupChecked) {
    EXPECT_EQ(Dlg->windowTitle(), "Pak文件密码修改");
    EXPECT_EQ(Dlg->Label1->text(), "新密码:");
    EXPECT_TRUE(Dlg->EditPassword->text().isEmpty());
    EXPECT_EQ(Dlg->EditPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Dlg->CheckBoxBack->text(), "备份原文件");
    EXPECT_TRUE(Dlg->CheckBoxBack->isChecked());
    EXPECT_EQ(Dlg->BitBtnOK->text(), "开始修改");
}

TEST_F(ChangePasswordDialog, ChangesThePasswordWithAndWithoutBackup) {
    struct TCase {
        bool Backup;
        QString Typed;
        std::string NewPassWord;
    };
    for (const TCase& C : {TCase{true, "new", "new"}, TCase{false, "新密码", "新密码"},
                           TCase{true, "", "plumverse"}}) {
        SCOPED_TRACE(C.NewPassWord + (C.Backup ? " with backup" : " without backup"));
        std::filesystem::remove(Path + ".bak");
        OpenOldPak();
        const std::string Before = ReadFile(Path);
        // Listed with a Windows path in other letter case; only the first match changes.
        g_PakPasswords = {
            {"D:\\x\\Other.Pak", "o"}, {"C:\\y\\gameui.pak", "old"}, {"E:\\gameUI.PAK", "second"}};
        Dlg->EditPassword->setText(C.Typed);
        Dlg->CheckBoxBack->setChecked(C.Backup);
        Dlg->BitBtnOK->click();

        EXPECT_EQ(Prompts.Messages(), QStringList{"修改完成！！！"});
        Prompts.Asked.clear();
        EXPECT_EQ(Dlg->EditPassword->text().toStdString(), C.NewPassWord);
        EXPECT_EQ(Dlg->ProgressBar->maximum(), PictureCount);
        EXPECT_EQ(Dlg->ProgressBar->value(), PictureCount);
        EXPECT_EQ(OwnEvents, 0); // the dialog's handlers ran instead
        ExpectUsableAgain();
        // The open archive goes on with the new key.
        ExpectPictures(*g_GameImages);
        g_GameImages.reset();

        EXPECT_FALSE(OpenPak(Path, "old"));
        auto Reopened = OpenPak(Path, C.NewPassWord);
        ASSERT_TRUE(Reopened);
        ExpectPictures(*Reopened);
        Reopened.reset();

        EXPECT_EQ(FileExists(Path + ".bak"), C.Backup);
        if (C.Backup) {
            EXPECT_EQ(ReadFile(Path + ".bak"), Before);
            auto Bak = OpenPak(Path + ".bak", "old");
            ASSERT_TRUE(Bak);
            ExpectPictures(*Bak);
        }

        ASSERT_EQ(g_PakPasswords.size(), size_t(3));
        EXPECT_EQ(g_PakPasswords[0].sPassWord, "o");
        EXPECT_EQ(g_PakPasswords[1].sPassWord, C.NewPassWord);
        EXPECT_EQ(g_PakPasswords[2].sPassWord, "second");
        // "Pak.txt" holds the changed list, readable by its owner only.
        g_PakPasswords.clear();
        LoadPakPasswords("");
        ASSERT_EQ(g_PakPasswords.size(), size_t(3));
        EXPECT_EQ(g_PakPasswords[1].sFileName, "C:\\y\\gameui.pak");
        EXPECT_EQ(g_PakPasswords[1].sPassWord, C.NewPassWord);
        struct stat St {};
        ASSERT_EQ(stat((Dir / "Pak.txt").c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 0777, 0600u);
    }
}

TEST_F(ChangePasswordDialog, AnArchiveMissingFromTheListStillRewritesPakTxt) {
    OpenOldPak();
    g_PakPasswords = {{"/a/b.pak", "x"}};
    Dlg->EditPassword->setText("new");
    Dlg->BitBtnOKClick();
    EXPECT_EQ(Prompts.Messages(), QStringList{"修改完成！！！"});
    ASSERT_EQ(g_PakPasswords.size(), size_t(1));
    EXPECT_EQ(g_PakPasswords[0].sPassWord, "x");
    EXPECT_EQ(ReadFile(Dir / "Pak.txt"), "/a/b.pak|x\r\n");
}

// Another program changes "Pak.txt" between its loading and a password change: the change
// writes only the archive's new password over what the file holds then, also when the other
// program removed the archive's entry (the change adds it again).
TEST_F(ChangePasswordDialog, TheChangeWritesOnlyItsPasswordOverWhatPakTxtHoldsNow) {
    const std::string Loaded = "D:\\x\\Other.Pak|o\r\n" + Path + "|old\r\n";
    const struct {
        const char* Name;
        std::string Outside; // "Pak.txt" as the other program leaves it
        std::string Saved;
    } Cases[] = {
        {"a line added outside", Loaded + "E:\\added.pak|a\r\n",
         "D:\\x\\Other.Pak|o\r\n" + Path + "|new\r\nE:\\added.pak|a\r\n"},
        {"the archive's entry removed outside", "D:\\x\\Other.Pak|o\r\nE:\\added.pak|a\r\n",
         "D:\\x\\Other.Pak|o\r\nE:\\added.pak|a\r\n" + Path + "|new\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        OpenOldPak();
        WriteFile(Dir / "Pak.txt", Loaded);
        LoadPakPasswords("");
        WriteFile(Dir / "Pak.txt", C.Outside);
        Dlg->CheckBoxBack->setChecked(false);
        Dlg->EditPassword->setText("new");
        Dlg->BitBtnOKClick();
        EXPECT_EQ(Prompts.Messages(), QStringList{"修改完成！！！"});
        Prompts.Asked.clear();
        EXPECT_EQ(ReadFile(Dir / "Pak.txt"), C.Saved);
        // The list holds what was written, the other program's entry too.
        EXPECT_EQ(GetPakPassword(Path), "new");
        EXPECT_EQ(GetPakPassword("added.pak"), "a");
        g_GameImages.reset();
    }
}

// "Pak.txt" holds two lines of the archive and another program removes the first, or writes
// the archive's line in another letter case: the new password goes where the look-up finds it
// first, and the next opening takes it.
TEST_F(ChangePasswordDialog, TheNextOpeningTakesTheNewPasswordOverAStaleLine) {
    const std::string Upper = Dir / "GAMEUI.PAK";
    const struct {
        const char* Name;
        std::string Loaded, Outside, Saved;
    } Cases[] = {
        {"the first of two lines removed outside", Path + "|old\r\n" + Path + "|stale\r\n",
         Path + "|stale\r\n", Path + "|new\r\n" + Path + "|stale\r\n"},
        {"the line written in another letter case outside", "z.pak|z\r\n" + Path + "|old\r\n",
         "z.pak|z\r\n" + Upper + "|old\r\n",
         "z.pak|z\r\n" + Path + "|new\r\n" + Upper + "|old\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        OpenOldPak();
        WriteFile(Dir / "Pak.txt", C.Loaded);
        LoadPakPasswords("");
        WriteFile(Dir / "Pak.txt", C.Outside);
        Dlg->CheckBoxBack->setChecked(false);
        Dlg->EditPassword->setText("new");
        Dlg->BitBtnOKClick();
        EXPECT_EQ(Prompts.Messages(), QStringList{"修改完成！！！"});
        Prompts.Asked.clear();
        EXPECT_EQ(ReadFile(Dir / "Pak.txt"), C.Saved);
        EXPECT_EQ(GetPakPassword(Path), "new");
        g_GameImages.reset();
        LoadPakPasswords("");
        auto Reopened = OpenPak(Path, GetPakPassword(Path));
        ASSERT_TRUE(Reopened);
        ExpectPictures(*Reopened);
    }
}

TEST_F(ChangePasswordDialog, RefusedWithoutAPakArchiveOrWhileBusy) {
    Dlg->BitBtnOKClick();
    EXPECT_EQ(Prompts.Messages(), QStringList{"请先打开一个Pak补丁！！！"});

    Prompts.Asked.clear();
    const std::string Wzl = Dir / "a.wzl";
    {
        TGameImages New(Wzl, t_Wzl);
        ASSERT_TRUE(New.CreateFile(8, ""));
    }
    g_GameImages = std::make_unique<TWzl>(Wzl);
    g_GameImages->Initialize();
    Dlg->BitBtnOKClick();
    EXPECT_EQ(Prompts.Messages(), QStringList{"必须是Pak补丁才可以改密码！！！"});

    Prompts.Asked.clear();
    OpenOldPak();
    const std::string Before = ReadFile(Path);
    g_boBusy = true;
    Dlg->EditPassword->setText("new");
    Dlg->BitBtnOKClick();
    EXPECT_TRUE(Prompts.Asked.empty());
    EXPECT_TRUE(g_boBusy);
    EXPECT_EQ(ReadFile(Path), Before);
    EXPECT_FALSE(FileExists(Dir / "Pak.txt"));
    g_boBusy = false;
    EXPECT_FALSE(FileExists(Path + ".bak"));
}

TEST_F(ChangePasswordDialog, AFailedBackupStopsTheChangeAndSaysSo) {
    OpenOldPak();
    const std::string Before = ReadFile(Path);
    // A folder where the copy should go: the copy cannot be made.
    std::filesystem::create_directory(Path + ".bak");
    g_PakPasswords = {{Path, "old"}};
    Dlg->EditPassword->setText("new");
    Dlg->BitBtnOKClick();
    const QStringList Shown = Prompts.Messages();
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_TRUE(Shown[0].startsWith("密码修改失败 ！！！")) << Shown[0].toStdString();
    EXPECT_FALSE(Shown[0].contains("new"));
    ExpectUsableAgain();
    // The file, the open archive, the list and "Pak.txt" are as they were.
    EXPECT_EQ(ReadFile(Path), Before);
    ExpectPictures(*g_GameImages);
    EXPECT_EQ(g_PakPasswords[0].sPassWord, "old");
    EXPECT_FALSE(FileExists(Dir / "Pak.txt"));
    // The log names the failure but not the password.
    const std::string Log = ReadFile(Dir / "SaldrevikLog.txt");
    EXPECT_NE(Log.find("Changing the Pak password failed"), std::string::npos);
    EXPECT_EQ(Log.find("new"), std::string::npos);
    g_GameImages.reset();
    EXPECT_TRUE(OpenPak(Path, "old"));

    // Without the backup the change goes through.
    Prompts.Asked.clear();
    g_GameImages = OpenPak(Path, "old");
    Dlg->CheckBoxBack->setChecked(false);
    Dlg->BitBtnOKClick();
    EXPECT_EQ(Prompts.Messages(), QStringList{"修改完成！！！"});
    g_GameImages.reset();
    EXPECT_TRUE(OpenPak(Path, "new"));
}

TEST_F(ChangePasswordDialog, AChangeWhoseMemoryStepFailsIsDoneAndShowsEveryPicture) {
    OpenOldPak();
    g_PakPasswords = {{Path, "old"}};
    Dlg->CheckBoxBack->setChecked(false);
    Dlg->EditPassword->setText("new");
    // The records fail to take their new headers after the file was written.
    g_PakAdoptHook = [](size_t i) {
        if (i == 1) throw std::bad_alloc();
    };
    Dlg->BitBtnOKClick();
    g_PakAdoptHook = nullptr;
    EXPECT_EQ(Prompts.Messages(), QStringList{"修改完成！！！"});
    ExpectUsableAgain();
    // The archive was read again from the file, with the new password.
    ASSERT_TRUE(g_GameImages->Initialized());
    ExpectPictures(*g_GameImages);
    EXPECT_EQ(g_PakPasswords[0].sPassWord, "new");
    g_PakPasswords.clear();
    LoadPakPasswords("");
    ASSERT_EQ(g_PakPasswords.size(), size_t(1));
    EXPECT_EQ(g_PakPasswords[0].sPassWord, "new");
    g_GameImages.reset();
    EXPECT_FALSE(OpenPak(Path, "old"));
    auto Reopened = OpenPak(Path, "new");
    ASSERT_TRUE(Reopened);
    ExpectPictures(*Reopened);
}

TEST_F(ChangePasswordDialog, AChangeWhoseArchiveCannotBeReadAgainIsDoneAndSaysSo) {
    OpenOldPak();
    g_PakPasswords = {{Path, "old"}};
    Dlg->CheckBoxBack->setChecked(false);
    Dlg->EditPassword->setText("new");
    // Another program takes the new file away before the memory follows it.
    const std::string Moved = Dir / "moved.Pak";
    g_PakAdoptHook = [&](size_t) {
        std::filesystem::rename(Path, Moved);
        throw std::bad_alloc();
    };
    Dlg->BitBtnOKClick();
    g_PakAdoptHook = nullptr;
    const QStringList Shown = Prompts.Messages();
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_TRUE(Shown[0].startsWith("修改完成！！！\n资源文件不能重新读取，已关闭："))
        << Shown[0].toStdString();
    EXPECT_GT(Shown[0].size(), QString("修改完成！！！\n资源文件不能重新读取，已关闭：").size());
    EXPECT_FALSE(g_GameImages->Initialized());
    EXPECT_FALSE(g_boBusy);
    EXPECT_EQ(g_PakPasswords[0].sPassWord, "new");
    EXPECT_NE(ReadFile(Dir / "Pak.txt").find("new"), std::string::npos);
    EXPECT_TRUE(OpenPak(Moved, "new"));
}

TEST_F(ChangePasswordDialog, AFailedWriteLeavesEverythingAndTellsWhyInChinese) {
    OpenOldPak();
    const std::string Before = ReadFile(Path);
    g_PakPasswords = {{Path, "old"}};
    Dlg->CheckBoxBack->setChecked(false);
    Dlg->EditPassword->setText("new");
    {
        // The disk is full: the new file cannot be written whole.
        TFileSizeLimit Limit(300);
        Dlg->BitBtnOKClick();
    }
    const QStringList Shown = Prompts.Messages();
    ASSERT_EQ(Shown.size(), 1);
    const QString Head = QStringLiteral("密码修改失败 ！！！\n");
    ASSERT_TRUE(Shown[0].startsWith(Head)) << Shown[0].toStdString();
    const QString Reason = Shown[0].mid(Head.size());
    EXPECT_FALSE(Reason.isEmpty());
    // Told in Chinese, not in the engine's English.
    EXPECT_TRUE(std::any_of(Reason.begin(), Reason.end(), [](QChar c) {
        return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
    })) << Reason.toStdString();
    EXPECT_EQ(Reason, QStringLiteral("文件“") + QString::fromStdString(Path) +
                          QStringLiteral("”不能写入：") + SystemErrorText(EFBIG));
    ExpectUsableAgain();
    EXPECT_EQ(ReadFile(Path), Before);
    ExpectPictures(*g_GameImages);
    EXPECT_EQ(g_PakPasswords[0].sPassWord, "old");
    EXPECT_FALSE(FileExists(Dir / "Pak.txt"));
    // The archive in memory keeps the old key: an edit reaches the file under it.
    g_GameImages->SetPoint(0, {0, 0});
    g_GameImages.reset();
    EXPECT_FALSE(OpenPak(Path, "new"));
    EXPECT_TRUE(OpenPak(Path, "old"));
}

TEST_F(ChangePasswordDialog, APasswordOutsideCp936IsRefused) {
    OpenOldPak();
    const std::string Before = ReadFile(Path);
    Dlg->EditPassword->setText(QString::fromUtf8("pw\xF0\x9F\x98\x80"));
    Dlg->BitBtnOKClick();
    EXPECT_EQ(Prompts.Messages(), QStringList{QString::fromUtf8(PakPasswordRefusedMessage)});
    ExpectUsableAgain();
    EXPECT_EQ(ReadFile(Path), Before);
    EXPECT_FALSE(FileExists(Path + ".bak"));
}

TEST_F(ChangePasswordDialog, AFailedSaveOfTheListIsTold) {
    OpenOldPak();
    g_PakPasswords = {{Path, "old"}};
    g_sAppPath = Dir / "missing/";
    Dlg->EditPassword->setText("new");
    Dlg->BitBtnOKClick();
    EXPECT_EQ(Prompts.Messages(),
              QStringList{QStringLiteral("修改完成！！！\n") + PakListSaveFailedMessage});
    EXPECT_EQ(g_PakPasswords[0].sPassWord, "new");
    ExpectUsableAgain();
    g_GameImages.reset();
    EXPECT_TRUE(OpenPak(Path, "new"));
}

TEST_F(ChangePasswordDialog, CannotBeClosedWhileBusy) {
    Dlg->show();
    g_boBusy = true;
    EXPECT_FALSE(Dlg->FormCloseQuery());
    Dlg->close();
    EXPECT_TRUE(Dlg->isVisible());
    Dlg->reject();
    EXPECT_TRUE(Dlg->isVisible());
    g_boBusy = false;
    EXPECT_TRUE(Dlg->FormCloseQuery());
    Dlg->close();
    EXPECT_FALSE(Dlg->isVisible());
}

// The 密码更改 button of the main window.
TEST(ChangePasswordButton, ShowsTheDialogOnlyWithAnArchiveAndWhenIdle) {
    TestApp();
    TTempFolder Dir;
    TScriptedPrompts Prompts;
    g_boBusy = false;
    {
        TfrmMain Window(Dir.Path());
        // The start-up timer would load Pak.txt from the program folder over the test's list
        // whenever the test runs slower than 100 ms.
        Window.TimerStart->stop();
        ASSERT_TRUE(Window.ToolButtonChangePassWord->isEnabled());
        Window.ToolButtonChangePassWord->click();
        EXPECT_TRUE(Prompts.Asked.empty());

        const std::string Path = Dir / "a.pak";
        MakePak(Path, "pw");
        g_PakPasswords = {{Path, "pw"}};
        Window.OpenArchive(Path);
        ASSERT_TRUE(g_GameImages);
        Prompts.Asked.clear();
        g_boBusy = true;
        Window.ToolButtonChangePassWord->click();
        EXPECT_TRUE(Prompts.Asked.empty());
        g_boBusy = false;

        Prompts.OnExec = [&](QDialog& D) {
            auto* Dlg = dynamic_cast<TFrmChangePassword*>(&D);
            EXPECT_EQ(Dlg, Window.FrmChangePassword);
            if (!Dlg) return 0;
            Dlg->EditPassword->setText("next");
            Dlg->BitBtnOKClick();
            return 0;
        };
        Window.ToolButtonChangePassWord->click();
        ASSERT_EQ(Prompts.Asked.size(), size_t(2));
        EXPECT_EQ(Prompts.Asked[0].Caption, "Pak文件密码修改");
        EXPECT_EQ(Prompts.Messages(), QStringList{"修改完成！！！"});
        EXPECT_FALSE(g_boBusy);
        EXPECT_EQ(GetPakPassword(Path), "next");
    }
    EXPECT_FALSE(g_GameImages);
    EXPECT_TRUE(OpenPak(Dir / "a.pak", "next"));
    g_PakPasswords.clear();
}

// A password change over a file another program replaced: refused with the reason, the
// archive read again (the other program's change shows), Pak.txt kept; the next change goes
// through.
TEST(ChangePasswordButton, AChangeOverAFileAnotherProgramReplacedIsRefused) {
    TestApp();
    TTempFolder Dir;
    TScriptedPrompts Prompts;
    g_boBusy = false;
    g_sAppPath = Dir.Path();
    const std::string Path = Dir / "a.pak";
    {
        TfrmMain Window(Dir.Path());
        Window.TimerStart->stop();
        MakePak(Path, "pw");
        g_PakPasswords = {{Path, "pw"}};
        Window.OpenArchive(Path);
        ASSERT_TRUE(g_GameImages);
        {
            auto Other = OpenPak(Path, "pw");
            ASSERT_TRUE(Other);
            ASSERT_TRUE(Other->Delete(0, 0, {}));
        }
        const std::string Replaced = ReadFile(Path);
        Prompts.OnExec = [&](QDialog& D) {
            auto& Dlg = static_cast<TFrmChangePassword&>(D);
            Dlg.EditPassword->setText("next");
            Dlg.BitBtnOKClick();
            return 0;
        };
        Window.ToolButtonChangePassWord->click();
        ASSERT_FALSE(Prompts.Messages().isEmpty());
        EXPECT_EQ(Prompts.Messages().back(),
                  QStringLiteral("密码修改失败 ！！！\n文件“") + QString::fromStdString(Path) +
                      QStringLiteral("”已被其他程序修改或删除，本次修改没有写入\r\n"
                                     "已从磁盘重新读取资源文件"));
        EXPECT_EQ(ReadFile(Path), Replaced);
        EXPECT_EQ(GetPakPassword(Path), "pw");
        ASSERT_TRUE(g_GameImages);
        EXPECT_EQ(g_GameImages->ImageCount(), PictureCount - 1);
        EXPECT_FALSE(g_boBusy);

        Window.ToolButtonChangePassWord->click();
        EXPECT_EQ(Prompts.Messages().back(), "修改完成！！！");
        EXPECT_EQ(GetPakPassword(Path), "next");
    }
    EXPECT_FALSE(g_GameImages);
    auto Check = OpenPak(Path, "next");
    ASSERT_TRUE(Check);
    EXPECT_EQ(Check->ImageCount(), PictureCount - 1);
    g_PakPasswords.clear();
}

// An archive that can follow its new password neither in memory nor from the file is closed
// by the main window once the dialog is done; the change stands.
TEST(ChangePasswordButton, ClosesAnArchiveThatCannotBeReadAgain) {
    TestApp();
    TTempFolder Dir;
    TScriptedPrompts Prompts;
    g_boBusy = false;
    const std::string Path = Dir / "a.pak";
    const std::string Moved = Dir / "moved.pak";
    {
        TfrmMain Window(Dir.Path());
        Window.TimerStart->stop();
        MakePak(Path, "pw");
        g_PakPasswords = {{Path, "pw"}};
        Window.OpenArchive(Path);
        ASSERT_TRUE(g_GameImages);
        g_PakAdoptHook = [&](size_t) {
            std::filesystem::rename(Path, Moved);
            throw std::bad_alloc();
        };
        Prompts.OnExec = [&](QDialog& D) {
            auto* Dlg = dynamic_cast<TFrmChangePassword*>(&D);
            if (!Dlg) return 0;
            Dlg->CheckBoxBack->setChecked(false);
            Dlg->EditPassword->setText("next");
            Dlg->BitBtnOKClick();
            return 0;
        };
        Window.ToolButtonChangePassWord->click();
        g_PakAdoptHook = nullptr;
        const QStringList Shown = Prompts.Messages();
        ASSERT_EQ(Shown.size(), 1);
        EXPECT_TRUE(Shown[0].startsWith("修改完成！！！\n资源文件不能重新读取，已关闭："))
            << Shown[0].toStdString();
        EXPECT_FALSE(g_GameImages);
        EXPECT_FALSE(g_boBusy);
        EXPECT_EQ(GetPakPassword(Path), "next");
    }
    EXPECT_TRUE(OpenPak(Moved, "next"));
    g_PakPasswords.clear();
}

} // namespace
