// The thumbnail grid: only the cells on screen are painted, the cells already seen are kept
// as thumbnails around the visible ones, nothing is drawn while busy, and the current cell
// moves by mouse and keys when OnSelectCell agrees.
#include "ThumbGrid.h"

#include "TestApp.h"
#include "TestSupport.h"

#include <QKeyEvent>
#include <QPainter>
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
        G->DropThumbnails(); // every visible cell is drawn anew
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

TEST_F(Grid, KeepsTheCellsSeenAroundTheVisibleOnesUntilDropped) {
    G->OnDrawCell = [this](QPainter& P, int C, int R, const QRect& Rect) {
        Painted.insert(C + R * 10);
        P.fillRect(Rect.adjusted(10, 10, -10, -10),
                   QColor::fromHsv((C * 36 + R * 7) % 360, 200, 200));
    };
    G->SetTopRow(100);
    G->DropThumbnails();
    Painted.clear();
    const QImage First = G->viewport()->grab().toImage();
    const size_t Visible = Painted.size();
    ASSERT_GT(Visible, 0u);
    EXPECT_EQ(G->ThumbnailCount(), int(Visible));
    ASSERT_NE(G->Thumbnail(0, 100), nullptr);
    EXPECT_EQ(G->Thumbnail(0, 100)->size(), QSize(80, 80));
    EXPECT_EQ(G->Thumbnail(0, 99), nullptr);

    // A repaint of the cells seen draws nothing anew; scrolled by a row, only the row that
    // comes into view is drawn, and scrolled back nothing.
    const int LastSeenRow = *Painted.rbegin() / 10;
    Painted.clear();
    EXPECT_EQ(G->viewport()->grab().toImage(), First);
    EXPECT_TRUE(Painted.empty());
    G->SetTopRow(101);
    G->viewport()->grab();
    ASSERT_FALSE(Painted.empty());
    EXPECT_EQ(*Painted.begin() / 10, LastSeenRow + 1);
    Painted.clear();
    G->SetTopRow(100);
    EXPECT_EQ(G->viewport()->grab().toImage(), First);
    EXPECT_TRUE(Painted.empty());

    // Far away, the cells seen here are let go: only those around the visible ones stay.
    G->SetTopRow(5000);
    G->viewport()->grab();
    EXPECT_EQ(G->Thumbnail(0, 100), nullptr);
    EXPECT_LE(G->ThumbnailCount(), 3 * int(Visible) + 30);

    // Dropped: drawn anew; fewer columns drop them too.
    G->SetTopRow(100);
    G->viewport()->grab();
    Painted.clear();
    G->DropThumbnails();
    EXPECT_EQ(G->ThumbnailCount(), 0);
    EXPECT_EQ(G->viewport()->grab().toImage(), First);
    EXPECT_EQ(Painted.size(), Visible);
    G->SetColCount(9);
    EXPECT_EQ(G->ThumbnailCount(), 0);
}

TEST_F(Grid, WhileBusyARepaintDrawsNothingAndShowsTheCellsPaintedLast) {
    bool Busy = false;
    G->IsBusy = [&] { return Busy; };
    G->OnDrawCell = [this](QPainter& P, int C, int R, const QRect& Rect) {
        Painted.insert(C + R * 10);
        P.fillRect(Rect.adjusted(5, 5, -5, -5), Qt::darkGreen);
    };
    G->SetTopRow(40);
    G->DropThumbnails();
    const QImage Before = G->viewport()->grab().toImage();
    Busy = true;
    G->DropThumbnails();
    Painted.clear();
    EXPECT_EQ(G->viewport()->grab().toImage(), Before);
    EXPECT_TRUE(Painted.empty());
    // Without the image of the cells painted last (nothing open), the cells are empty.
    G->DropThumbnails(true);
    const QImage Empty = G->viewport()->grab().toImage();
    EXPECT_TRUE(Painted.empty());
    EXPECT_NE(Empty, Before);
    // Once the command has ended, the grid draws its cells by itself.
    Busy = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Painted.empty(); }, HangLimitMs));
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
