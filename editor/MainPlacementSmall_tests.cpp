// Saldrevik's main window fits a 1024 x 768 screen at a scale factor of 2 (512 x 384 logical
// pixels): it starts inside the screen, its grid shows three rows of cells from the start and
// its status panes lie side by side; every toolbar command is within reach and every dialog opens
// inside the screen.
#include "Main.h"

#include "ArchiveView.h"
#include "StatusPane.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <filesystem>

TEST(WindowPlacement, SaldrevikFitsASmallScreenAtScale2) {
    UseVirtualScreen(1024, 768, 2);
    TestApp();
    TTempFolder Dir;
    wintest::MakeWzl(Dir / "a.wzl", 100, [](int) { return NewArchiveDIB(30, 20, 8); });
    TfrmMain Window(Dir.Path());
    Window.TimerStart->stop();
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    EXPECT_EQ(Window.screen()->availableGeometry().size(), QSize(512, 384));
    Window.OpenArchive(Dir / "a.wzl");
    ASSERT_TRUE(g_GameImages);
    QTest::qWait(50);
    ServePendingEvents();
    wintest::ExpectFitsScreen(Window, *Window.DrawGrid, *Window.ScrollBox,
                              {Window.StatusPane1, Window.StatusPane2, Window.StatusPane3,
                               Window.StatusPane4, Window.StatusPane5},
                              TArchiveView::MinGridRows);
    // The splitter dragged up to the toolbar, the window made a little shorter still: the
    // preview gets its row of height back.
    const int Total = Window.RzSplitter1->sizes().value(0) + Window.RzSplitter1->sizes().value(1);
    Window.RzSplitter1->setSizes({0, Total});
    Window.resize(Window.width(), Window.height() - 4);
    QTest::qWait(50);
    ServePendingEvents();
    wintest::ExpectFitsScreen(Window, *Window.DrawGrid, *Window.ScrollBox, {},
                              TArchiveView::MinGridRows);
    // Every toolbar command within reach of the mouse, and every dialog inside the screen.
    wintest::ExpectToolbarWithinReach(Window, *Window.RzToolbar1, Window.ToolButtons(), "scale 2");
    wintest::ExpectDialogsInsideScreen(Window);
    // A read-only archive's notice keeps room for the start of its cause.
    wintest::MakeWzl(Dir / "b.wzl", 3, [](int) { return NewArchiveDIB(30, 20, 8); });
    std::filesystem::remove(Dir / "b.wzx");
    Window.OpenArchive(Dir / "b.wzl");
    ASSERT_TRUE(g_GameImages && g_GameImages->ReadOnly());
    QTest::qWait(50);
    ServePendingEvents();
    const QString Shown = static_cast<TStatusPane*>(Window.StatusPane5)->ShownText();
    EXPECT_TRUE(Shown.startsWith("索引文件"))
        << Shown.toStdString() << " in " << Window.StatusPane5->width();
    g_GameImages.reset();
}
