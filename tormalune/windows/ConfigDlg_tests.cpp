// Tests of Tormalune's settings dialog: what it reads from the settings file, what OK writes
// (the game folder ending in one separator, the hidden settings as they were read), Cancel
// writing nothing, and a settings file that cannot be written.
#include "ConfigDlg.h"

#include "IniFile.h"
#include "TestApp.h"
#include "TestPrompts.h"
#include "TormaluneSettings.h"
#include "VShare.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Each test points g_sAppPath at its own temporary folder, so the settings file lives there and is
// absent at first.
class TormConfig : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_sAppPath = Dir.Path();
    }
    // Opens the dialog and, while it is shown, types Folder and presses OK.
    int ConfirmWith(TfrmConfig& Dlg, const QString& Folder) {
        // The scripted Exec runs this instead of a modal loop. Open therefore returns the result
        // left by the OK click: Accepted after a successful save, otherwise not.
        Prompts.OnExec = [Folder](QDialog& D) {
            auto& C = dynamic_cast<TfrmConfig&>(D);
            C.btnPath->setText(Folder);
            C.btnOk->click();
            return C.result();
        };
        // Open re-reads the settings file on each call, so one dialog can be confirmed repeatedly.
        return Dlg.Open();
    }
    TTempFolder Dir;
    TScriptedPrompts Prompts;
};

} // namespace

TEST_F(TormConfig, OkWritesTheGameFolderEndingInOneSeparator) {
    TfrmConfig Dlg;
    EXPECT_EQ(Dlg.windowTitle(), "设置参数");
    // Each case pairs what is typed with the GamePath expected in the file. The last case shows a
    // trailing backslash stored as "/".
    struct Case {
        const char* Typed;
        const char* Written;
    } Cases[] = {
        {"/e/game", "/e/game/"},
        {"  /e/game/ ", "/e/game/"},
        {"", ""},
        {"e:\\game\\", "e:\\game/"},
    };
    // The same dialog is reused, so each case also checks that a later OK overwrites the earlier
    // value.
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Typed);
        EXPECT_EQ(ConfirmWith(Dlg, QString::fromUtf8(C.Typed)), int(QDialog::Accepted));
        const TIniFile Ini(SettingsFileName());
        EXPECT_EQ(Ini.ReadString("Config", "GamePath", "missing"), C.Written);
    }
    // The settings file is always Tormalune.ini in the application path.
    EXPECT_EQ(SettingsFileName(), Dir / "Tormalune.ini");
    EXPECT_TRUE(Prompts.Messages().isEmpty());
}

TEST_F(TormConfig, HiddenSettingsAreWrittenBackAsTheyWereRead) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> Stored;
        const char *SingleClip, *OffsetX, *OffsetY;
    } Cases[] = {
        {{}, "0", "24", "-50"},
        {{{"SingleClip", "1"}, {"OffsetX", "7"}, {"OffsetY", "-3"}}, "1", "7", "-3"},
        // only the integer 1 turns clipping on; positions stay within -32766 .. 32767
        {{{"SingleClip", "2"}, {"OffsetX", "-40000"}, {"OffsetY", "40000"}},
         "0",
         "-32766",
         "32767"},
    };
    for (const Case& C : Cases) {
        // Removing the file first means each case holds only its own keys. The empty case yields
        // 0, 24 and -50.
        std::filesystem::remove(SettingsFileName());
        TIniFile Ini(SettingsFileName());
        for (const auto& [Key, Value] : C.Stored)
            Ini.WriteString("Config", Key, Value);
        TfrmConfig Dlg;
        ASSERT_EQ(ConfirmWith(Dlg, "/g"), int(QDialog::Accepted));
        // Confirming leaves the hidden controls hidden.
        EXPECT_FALSE(Dlg.chkSingleClip->isVisibleTo(&Dlg));
        EXPECT_FALSE(Dlg.edtAdjustX->isVisibleTo(&Dlg));
        EXPECT_EQ(Ini.ReadString("Config", "SingleClip", ""), C.SingleClip);
        EXPECT_EQ(Ini.ReadString("Config", "OffsetX", ""), C.OffsetX);
        EXPECT_EQ(Ini.ReadString("Config", "OffsetY", ""), C.OffsetY);
    }
}

TEST_F(TormConfig, OpenShowsTheStoredFolderAndCancelWritesNothing) {
    // A folder written on Windows shows with "/" separators.
    TIniFile(SettingsFileName()).WriteString("Config", "GamePath", "e:\\old\\");
    // The write time taken before Cancel shows the file is not rewritten at all.
    const auto Before = std::filesystem::last_write_time(SettingsFileName());
    TfrmConfig Dlg;
    QString Shown;
    Prompts.OnExec = [&Shown](QDialog& D) {
        auto& C = dynamic_cast<TfrmConfig&>(D);
        Shown = C.btnPath->text();
        C.btnPath->setText("/new");
        C.btnCancel->click();
        return C.result();
    };
    EXPECT_EQ(Dlg.Open(), int(QDialog::Rejected));
    // The stored backslashes are shown as "/".
    EXPECT_EQ(Shown, "e:/old/");
    EXPECT_EQ(TIniFile(SettingsFileName()).ReadString("Config", "GamePath", ""), "e:\\old\\");
    EXPECT_EQ(std::filesystem::last_write_time(SettingsFileName()), Before);
}

TEST_F(TormConfig, ASettingsFileThatCannotBeWrittenIsToldAndNotConfirmed) {
    // The application path points into a folder that does not exist, so saving fails, one message
    // is shown, and the dialog is not accepted.
    g_sAppPath = Dir / "missing/";
    TfrmConfig Dlg;
    EXPECT_NE(ConfirmWith(Dlg, "/e/game"), int(QDialog::Accepted));
    ASSERT_EQ(Prompts.Messages().size(), 1);
    EXPECT_TRUE(Prompts.Messages()[0].startsWith("设置参数保存失败 ！！！\n"));
}
