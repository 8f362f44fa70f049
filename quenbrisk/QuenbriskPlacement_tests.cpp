// Quenbrisk's window starts inside a screen smaller than its designed size (a 1366 x 768
// screen at scale factor 2: 683 x 384 logical pixels).
#include "MainUnit.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>

#include "TestApp.h"

TEST(WindowPlacement, QuenbriskStartsInsideTheScreenAtScale2) {
    UseVirtualScreen(1366, 768, 2);
    TestApp();
    TfrmMain Window;
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    const QRect Area = Window.screen()->availableGeometry();
    EXPECT_EQ(Area.size(), QSize(683, 384));
    const QRect Frame = Window.frameGeometry();
    EXPECT_TRUE(Area.contains(Frame)) << Frame.x() << "," << Frame.y() << " " << Frame.width()
                                      << "x" << Frame.height();
}
