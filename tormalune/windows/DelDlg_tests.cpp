// Tests of Tormalune's delete dialog on its own Pak archives: ranges clamped as typed, what
// reaches the file, the selection, an empty archive, and a failed save told with its reason.
#include "DelDlg.h"

#include "TestWindow.h"
#include "TormaluneState.h"
#include "TormaluneTestArchives.h"
#include "VShare.h"

#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>

using namespace tormtest;

namespace {

const std::string Password = "pw";

// A 16-bit Pak of Count pictures: picture i is 8 x (8 + i) at (i - 5, -i), except the
// entries in Empty, stored empty.
void MakePak(const std::string& Path, int Count, const std::vector<int>& Empty = {}) {
    MakeVantz(Path, Count, 16, Password, 1, [&Empty](int I) {
        const bool IsEmpty = std::find(Empty.begin(), Empty.end(), I) != Empty.end();
        return IsEmpty ? Picture(1, 1, 16) : Picture(8, 8 + I, 16, I);
    });
}

// A Pak whose save fails, as on a full disk.
class TFailingVantz : public TVantz {
public:
    using TVantz::TVantz;
    void EndUpdate() override {
        throw EStreamError(MakeErrorInfo(
            TErrorKind::FileWrite, "Cannot write \"" + FileName() + "\": No space left on device",
            FileName(), ENOSPC));
    }
};

class TormDelDlg : public wintest::TDialogTest<TfrmDelDlg> {
protected:
    void SetUp() override {
        TDialogTest::SetUp();
        g_ExceptionLog.Clear();
        Path = Dir / "a.Pak";
        MakePak(Path, 10);
        Dlg = std::make_unique<TfrmDelDlg>();
    }
    void Run(int Mode, int Start, int Stop) { wintest::RunDelete(*Dlg, Mode, Start, Stop); }
    std::string Path;
};

} // namespace

TEST_F(TormDelDlg, DeletesOrBlanksTheClampedRangeInTheFile) {
    struct Case {
        int Mode, Start, Stop, Selected;
        std::vector<int> Heights; // read back from the file; 0 for an empty picture
        int SelectedAfter;
    } Cases[] = {
        // start 5 past stop 2 becomes 2: entry 2 only
        {0, 5, 2, 2, {8, 9, 11, 12, 13, 14, 15, 16, 17}, -1},
        // a start below 0 becomes 0
        {0, -3, 1, 5, {10, 11, 12, 13, 14, 15, 16, 17}, 5},
        // a stop past the end becomes the last entry; blanking keeps the selection
        {1, 8, 20, 9, {8, 9, 10, 11, 12, 13, 14, 15, 0, 0}, 9},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Mode) + ": " + std::to_string(C.Start) + ".." +
                     std::to_string(C.Stop));
        MakePak(Path, 10);
        g_GameImages = OpenVantz(Path, Password);
        g_nSelectIndex = C.Selected;
        Prompts.Asked.clear();
        Run(C.Mode, C.Start, C.Stop);
        EXPECT_EQ(Prompts.Messages(), QStringList{"图片删除成功 ！！！"});
        EXPECT_EQ(g_nSelectIndex, C.SelectedAfter);
        EXPECT_FALSE(g_boBusy);
        EXPECT_TRUE(Dlg->BitBtnOK->isEnabled());
        EXPECT_EQ(g_GameImages->ImageCount(), int(C.Heights.size()));
        g_GameImages.reset();
        EXPECT_EQ(VantzHeights(Path, Password), C.Heights);
    }
    EXPECT_EQ(g_ExceptionLog.Count(), 0);
}

TEST_F(TormDelDlg, AnEmptyArchiveOrABusyProgramChangesNothingAndSaysNothing) {
    const std::string EmptyPath = Dir / "empty.Pak";
    MakePak(EmptyPath, 0);
    g_GameImages = OpenVantz(EmptyPath, Password);
    const std::string Before = ReadFile(EmptyPath);
    Run(0, 0, 0);
    EXPECT_TRUE(Prompts.Messages().isEmpty());
    EXPECT_EQ(ReadFile(EmptyPath), Before);

    g_GameImages = OpenVantz(Path, Password);
    const std::string Full = ReadFile(Path);
    g_boBusy = true;
    Run(0, 0, 9);
    EXPECT_TRUE(g_boBusy);
    g_boBusy = false;
    EXPECT_EQ(g_GameImages->ImageCount(), 10);
    EXPECT_EQ(ReadFile(Path), Full);
    EXPECT_TRUE(Prompts.Messages().isEmpty());
}

TEST_F(TormDelDlg, AFailedSaveIsToldWithItsReasonAndLeavesTheFileAsItWas) {
    const std::string Before = ReadFile(Path);
    g_GameImages = OpenVantz<TFailingVantz>(Path, Password);
    g_nSelectIndex = 3;
    Run(0, 2, 4);
    const QStringList Shown = Prompts.Messages();
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_TRUE(Shown[0].startsWith("图片删除失败 ！！！\n")) << Shown[0].toStdString();
    EXPECT_TRUE(Shown[0].contains("不能写入：磁盘空间不足"));
    EXPECT_FALSE(g_boBusy);
    EXPECT_TRUE(Dlg->BitBtnOK->isEnabled() && Dlg->BitBtnClose->isEnabled());
    EXPECT_EQ(ReadFile(Path), Before);
    // What is shown is what the file holds: the records were read again.
    EXPECT_EQ(g_GameImages->ImageCount(), 10);
    EXPECT_EQ(g_ExceptionLog.Count(), 1);
}
