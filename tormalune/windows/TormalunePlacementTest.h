#pragma once
// For the placement test programs (one screen size each, set before the application exists):
// Tormalune's main window on a screen of Width x Height device pixels at a scale factor of 2
// starts inside the screen, its grid shows three rows of cells from the start, its status
// panes lie side by side, every toolbar command is within reach and every dialog opens inside
// the screen.
#include "TormaluneMain.h"

#include "ArchiveView.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

inline void ExpectTormaluneFitsScreenAtScale2(int Width, int Height) {
    UseVirtualScreen(Width, Height, 2);
    TestApp();
    TTempFolder Dir;
    wintest::MakeWzl(Dir / "a.wzl", 100, [](int) { return NewArchiveDIB(30, 20, 8); });
    TfrmMain Window(Dir.Path());
    Window.Timer1->stop();
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    EXPECT_EQ(Window.screen()->availableGeometry().size(), QSize(Width / 2, Height / 2));
    ASSERT_TRUE(Window.OpenArchive(Dir / "a.wzl", ""));
    Window.StatusPane1->setText(QString::fromStdString(Dir / "a.wzl"));
    QTest::qWait(50);
    ServePendingEvents();
    wintest::ExpectFitsScreen(
        Window, *Window.DrawGrid, *Window.ScrollBox,
        {Window.StatusPane1, Window.StatusPane2, Window.StatusPane3, Window.StatusPane4},
        TArchiveView::MinGridRows);
    // A screen with room for full rows and the preview (not 1024 x 768) keeps the cells at
    // their size.
    if (Height > 768) {
        EXPECT_EQ(Window.DrawGrid->RowHeight(), TArchiveView::CellSize);
    }
    EXPECT_EQ(Window.DrawGrid->ColWidth(), TArchiveView::CellSize);
    // Every toolbar command within reach of the mouse, and every dialog inside the screen.
    wintest::ExpectToolbarWithinReach(Window, *Window.RzToolbar1, Window.ToolButtons(), "scale 2");
    wintest::ExpectDialogsInsideScreen(Window);
    g_GameImages.reset();
}
