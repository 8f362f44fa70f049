// Saldrevik's main window starts inside the screen at a scale factor of 2 on a 1600 x 1000
// screen (800 x 500 logical pixels), which is smaller than its designed size, with three rows
// of its grid in view and its status panes side by side; every toolbar command is within reach
// and every dialog opens inside the screen.
#include "Main.h"

#include "ArchiveView.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QTimer>

TEST(WindowPlacement, SaldrevikStartsInsideTheScreenAtScale2) {
    UseVirtualScreen(1600, 1000, 2);
    TestApp();
    TTempFolder Dir;
    TfrmMain Window(Dir.Path());
    // The start-up timer would load Pak.txt from the program folder over the test's list
    // whenever the test runs slower than 100 ms.
    Window.TimerStart->stop();
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    const QRect Area = Window.screen()->availableGeometry();
    EXPECT_EQ(Area.size(), QSize(800, 500));
    const QRect Frame = Window.frameGeometry();
    EXPECT_TRUE(Area.contains(Frame))
        << Frame.x() << "," << Frame.y() << " " << Frame.width() << "x" << Frame.height();
    wintest::MakeWzl(Dir / "a.wzl", 100, [](int) { return NewArchiveDIB(30, 20, 8); });
    Window.OpenArchive(Dir / "a.wzl");
    ASSERT_TRUE(g_GameImages);
    QTest::qWait(50);
    ServePendingEvents();
    wintest::ExpectFitsScreen(Window, *Window.DrawGrid, *Window.ScrollBox,
                              {Window.StatusPane1, Window.StatusPane2, Window.StatusPane3,
                               Window.StatusPane4, Window.StatusPane5},
                              TArchiveView::MinGridRows);
    // A screen with room for full rows and the preview keeps the cells at their size.
    EXPECT_EQ(Window.DrawGrid->RowHeight(), TArchiveView::CellSize);
    EXPECT_EQ(Window.DrawGrid->ColWidth(), TArchiveView::CellSize);
    // Made as short as on a 1024 x 768 screen, the window lowers the rows to keep the preview;
    // given its height back, it gives the cells theirs.
    const QSize Size = Window.size();
    Window.resize(Size.width(), 344);
    QTest::qWait(50);
    ServePendingEvents();
    wintest::ExpectFitsScreen(Window, *Window.DrawGrid, *Window.ScrollBox, {},
                              TArchiveView::MinGridRows);
    EXPECT_LT(Window.DrawGrid->RowHeight(), TArchiveView::CellSize);
    Window.resize(Size);
    QTest::qWait(50);
    ServePendingEvents();
    EXPECT_EQ(Window.DrawGrid->RowHeight(), TArchiveView::CellSize);
    // Every toolbar command within reach of the mouse, and every dialog inside the screen.
    wintest::ExpectToolbarWithinReach(Window, *Window.RzToolbar1, Window.ToolButtons(), "scale 2");
    wintest::ExpectDialogsInsideScreen(Window);
    g_GameImages.reset();
}
