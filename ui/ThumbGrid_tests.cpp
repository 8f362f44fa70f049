// The thumbnail grid: only the cells on screen are painted, and the current cell moves by
// mouse and keys when OnSelectCell agrees.
#include "ThumbGrid.h"

#include "TestApp.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace {

class Grid : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        Owned = std::make_unique<TThumbGrid>();
        G = Owned.get();
        G->resize(850, 400);
        G->SetColCount(10);
        G->SetCellSize(80, 80);
        G->SetRowCount(10001);
        G->OnDrawCell = [this](QPainter&, int C, int R, const QRect& Rect) {
            Painted.insert(C + R * 10);
            EXPECT_EQ(Rect.size(), QSize(80, 80));
        };
        G->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(G));
    }
    std::unique_ptr<TThumbGrid> Owned;
    TThumbGrid* G = nullptr;
    std::set<int> Painted;
};

TEST_F(Grid, PaintsOnlyTheVisibleCells) {
    for (int Top : {0, 5000, 10000, 17}) {
        Painted.clear();
        G->SetTopRow(Top);
        G->viewport()->grab();
        const int First = G->TopRow();
        ASSERT_FALSE(Painted.empty());
        EXPECT_LE(Painted.size(), size_t((G->VisibleRowCount() + 2) * 10));
        EXPECT_GE(*Painted.begin(), First * 10);
        EXPECT_LT(*Painted.rbegin(), (First + G->VisibleRowCount() + 2) * 10);
        // The top row on screen is painted whole.
        for (int c = 0; c < 10; ++c)
            EXPECT_TRUE(Painted.count(First * 10 + c)) << Top;
    }
    EXPECT_EQ(G->TopRow(), 17);
}

TEST_F(Grid, MovesTheCurrentCellWhenAllowed) {
    std::vector<std::pair<int, int>> Asked;
    bool Allow = true;
    G->OnSelectCell = [&](int C, int R, bool& CanSelect) {
        Asked.push_back({C, R});
        CanSelect = Allow;
    };
    QTest::mouseClick(G->viewport(), Qt::LeftButton, {}, G->CellRect(3, 1).center());
    EXPECT_EQ(G->Col(), 3);
    EXPECT_EQ(G->Row(), 1);
    QTest::keyClick(G, Qt::Key_Right);
    QTest::keyClick(G, Qt::Key_Down);
    EXPECT_EQ(G->Col(), 4);
    EXPECT_EQ(G->Row(), 2);
    Allow = false;
    QTest::keyClick(G, Qt::Key_Left);
    EXPECT_EQ(G->Col(), 4);
    Allow = true;
    QTest::keyClick(G, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(G->Row(), 10000);
    EXPECT_EQ(G->Col(), 9);
    EXPECT_GE(G->TopRow(), 10000 - G->VisibleRowCount()); // scrolled into view
    EXPECT_EQ(Asked.size(), size_t(5));
    EXPECT_FALSE(G->SelectCell(10, 0));
    EXPECT_FALSE(G->SelectCell(0, 10001));

    // Shift extends the range from the anchor.
    G->SelectCell(2, 2);
    QTest::keyClick(G, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(G, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(G->Selection(), QRect(QPoint(2, 2), QPoint(3, 3)));

    // Fewer rows keep the current cell inside the grid.
    G->SetRowCount(2);
    EXPECT_EQ(G->Row(), 1);
}

TEST_F(Grid, KeysCanBeTakenFirst) {
    int Seen = 0;
    G->OnKeyDown = [&](QKeyEvent* E) {
        ++Seen;
        return E->key() == Qt::Key_Down;
    };
    QTest::keyClick(G, Qt::Key_Down);
    EXPECT_EQ(G->Row(), 0);
    QTest::keyClick(G, Qt::Key_Right);
    EXPECT_EQ(G->Col(), 1);
    EXPECT_EQ(Seen, 2);
}

} // namespace
