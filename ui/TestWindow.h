#pragma once
// For the editors' window tests: small WIL and WZL archives made with the engine, whole-file
// reads and writes, and a fixture around a main window started on a temporary program folder
// with every prompt answered by the test.
#include "DeleteDialog.h"
#include "GameImages.h"
#include "TestApp.h"
#include "TestPrompts.h"
#include "TestSupport.h"
#include "ThumbGrid.h"
#include "VShare.h"
#include "Wil.h"
#include "Wzl.h"

#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace wintest {

inline void WriteFile(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

inline std::string ReadFile(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
}

// Picture I of a generated archive.
using TPictureMaker = std::function<std::unique_ptr<TDIB>(int)>;

// Picture I of a generated archive lies at (X0 + I, Y0 - I).
struct TOffsets {
    int X0 = 0, Y0 = 0;
};

// Appends Count pictures made by Make to the archive Images, whose file exists, in one save.
inline void FillArchive(TGameImages& Images, int Count, const TPictureMaker& Make,
                        TOffsets Offsets = {}, uint8_t Compress = 0) {
    Images.Initialize();
    ASSERT_TRUE(Images.Initialized()) << Images.FileName();
    Images.BeginUpdate(-1);
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(Images.Add(*Make(i), Offsets.X0 + i, Offsets.Y0 - i, Compress, nullptr)) << i;
    Images.EndUpdate();
}

// A WZL/WZX pair of Count pictures made by Make (compressed or not).
inline void MakeWzl(const std::string& Path, int Count, const TPictureMaker& Make,
                    TOffsets Offsets = {}, uint8_t Compress = 0,
                    const TArchiveRules& Rules = SaldrevikRules) {
    ASSERT_TRUE(TGameImages(Path, t_Wzl, Rules).CreateFile(8, ""));
    TWzl W(Path, Rules);
    FillArchive(W, Count, Make, Offsets, Compress);
}

// A WIL/WIX pair at Bits of Count pictures made by Make.
inline void MakeWil(const std::string& Path, int Count, int Bits, const TPictureMaker& Make,
                    TOffsets Offsets = {}, const TArchiveRules& Rules = SaldrevikRules) {
    ASSERT_TRUE(TGameImages(Path, t_Wil, Rules).CreateFile(uint8_t(Bits), ""));
    TWil W(Path, Rules);
    FillArchive(W, Count, Make, Offsets);
}

// Damages the zlib stream of picture Index of the compressed WZL at Path (its first bytes
// overwritten), so that the picture cannot be read while its offsets still can.
inline void DamageWzlPicture(const std::string& Path, int Index) {
    int32_t Offset = 0;
    {
        TWzl W(Path);
        W.Initialize();
        ASSERT_TRUE(W.Initialized() && W.Record(Index)) << Path;
        Offset = W.Record(Index)->OffSet;
    }
    std::string Bytes = ReadFile(Path);
    for (int k = 0; k < 8; ++k)
        Bytes.at(size_t(Offset + WzlImageHeaderSize + k)) = '\x5A';
    WriteFile(Path, Bytes);
}

// Another program deletes picture 0 of the WZL at Path; its save replaces the pair. Returns the
// data file's bytes after it.
inline std::string OtherProgramDeletesFirst(const std::string& Path) {
    {
        TWzl Other(Path, SaldrevikRules);
        Other.Initialize();
        EXPECT_TRUE(Other.Delete(0, 0, {})) << Path;
    }
    return ReadFile(Path);
}

// A main window of class TWindow under test, its prompts answered by a TPrompts: Start makes
// it on the fixture's folder and shows it. The fixture ends with no archive open and the busy
// flag clear.
template <class TWindow, class TPrompts = TScriptedPrompts>
class TWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
    }
    void TearDown() override {
        Window.reset();
        EXPECT_FALSE(g_GameImages);
        EXPECT_FALSE(g_boBusy);
        g_boBusy = false;
    }
    // Makes the window; Prepare runs before it is shown (timers stopped, recorders put in).
    void Start(const std::function<void(TWindow&)>& Prepare = {}) {
        Window = std::make_unique<TWindow>(Dir.Path());
        if (Prepare) Prepare(*Window);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    TTempFolder Dir;
    TPrompts Prompts;
    std::unique_ptr<TWindow> Window;
};

// A dialog of class TDialog under test, made by the test into Dlg. The fixture ends with the
// dialog gone, no archive open and the busy flag clear.
template <class TDialog> class TDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        g_boBusy = false;
    }
    void TearDown() override {
        Dlg.reset();
        g_GameImages.reset();
        EXPECT_FALSE(g_boBusy);
        g_boBusy = false;
    }

    TTempFolder Dir;
    TScriptedPrompts Prompts;
    std::unique_ptr<TDialog> Dlg;
};

// A main window that fits its screen: its frame inside the available area, the grid showing
// at least Rows whole rows of cells, and the status panes side by side inside the bar, none
// over another and none squeezed to nothing.
inline void ExpectFitsScreen(QMainWindow& Window, const TThumbGrid& Grid,
                             const std::vector<QLabel*>& Panes, int Rows) {
    const QRect Area = Window.screen()->availableGeometry();
    const QRect Frame = Window.frameGeometry();
    EXPECT_TRUE(Area.contains(Frame))
        << Frame.x() << "," << Frame.y() << " " << Frame.width() << "x" << Frame.height() << " in "
        << Area.width() << "x" << Area.height();
    EXPECT_GE(Grid.viewport()->height(), Rows * (Grid.RowHeight() + 1))
        << "grid " << Grid.height() << " in a window of " << Window.height();
    const QRect Bar = Window.statusBar()->rect();
    for (size_t i = 0; i < Panes.size(); ++i) {
        if (!Panes[i]->isVisible()) continue;
        const QRect Pane = Panes[i]->geometry();
        EXPECT_TRUE(Bar.contains(Pane)) << "pane " << i + 1 << " at " << Pane.x() << " width "
                                        << Pane.width() << " in a bar of " << Bar.width();
        EXPECT_GE(Pane.width(), 20) << "pane " << i + 1;
        for (size_t j = i + 1; j < Panes.size(); ++j) {
            if (Panes[j]->isVisible()) {
                EXPECT_FALSE(Pane.intersects(Panes[j]->geometry()))
                    << "panes " << i + 1 << " and " << j + 1;
            }
        }
    }
}

// Runs the delete dialog Dlg over Start .. Stop in Mode, as its OK button does.
inline void RunDelete(TDeleteDialog& Dlg, int Mode, int Start, int Stop) {
    Dlg.SetMode(Mode);
    Dlg.EditX->setValue(Start);
    Dlg.EditY->setValue(Stop);
    Dlg.BitBtnOKClick();
}

// Answers the batch import dialog Dlg (either editor's): Count empty pictures appended.
template <class TDlg> void RunEmptyBatchImport(TDlg& Dlg, int Count) {
    Dlg.SetContent(3);
    Dlg.SetMode(0);
    Dlg.EditX->setValue(Count);
    Dlg.BitBtnOKClick();
}

} // namespace wintest
