// Tormalune's main window fits a 1024 x 768 screen at a scale factor of 2 (512 x 384 logical
// pixels), which is smaller than its designed size: it starts inside the screen, its grid shows
// three rows of cells from the start and its status panes lie side by side.
#include "TormaluneMain.h"

#include "ArchiveView.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

TEST(WindowPlacement, TormaluneFitsASmallScreenAtScale2) {
    UseVirtualScreen(1024, 768, 2);
    TestApp();
    TTempFolder Dir;
    wintest::MakeWzl(Dir / "a.wzl", 100, [](int) { return NewArchiveDIB(30, 20, 8); });
    TfrmMain Window(Dir.Path());
    Window.Timer1->stop();
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    EXPECT_EQ(Window.screen()->availableGeometry().size(), QSize(512, 384));
    ASSERT_TRUE(Window.OpenArchive(Dir / "a.wzl", ""));
    Window.StatusPane1->setText(QString::fromStdString(Dir / "a.wzl"));
    QTest::qWait(50);
    ServePendingEvents();
    wintest::ExpectFitsScreen(
        Window, *Window.DrawGrid,
        {Window.StatusPane1, Window.StatusPane2, Window.StatusPane3, Window.StatusPane4},
        TArchiveView::MinGridRows);
    g_GameImages.reset();
}
