#pragma once
// TThumbGrid: the thumbnail grid. A scroll area of fixed-size cells in a fixed number of
// columns that paints only the cells on screen: OnDrawCell runs for each visible cell when it
// is painted, so a picture is decoded only when its cell shows. Cells are separated by
// 1-pixel grid lines. A click or a key moves the current cell after OnSelectCell agreed;
// shift-click and shift-keys extend a range selection.
#include <QAbstractScrollArea>
#include <QRect>

#include <functional>

class TThumbGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TThumbGrid(QWidget* Parent = nullptr);

    int ColCount() const { return FColCount; }
    void SetColCount(int Count);
    int RowCount() const { return FRowCount; }
    // Rows beyond the new count are dropped; the current cell is kept inside the grid.
    void SetRowCount(int Count);
    int ColWidth() const { return FColWidth; }
    int RowHeight() const { return FRowHeight; }
    void SetCellSize(int Width, int Height);

    // The current cell.
    int Col() const { return FCol; }
    int Row() const { return FRow; }
    // Moves the current cell to (ACol, ARow) as a click does: OnSelectCell decides first.
    // False when the cell lies outside the grid or the move was refused.
    bool SelectCell(int ACol, int ARow);
    // The selected range in cells (left, top, right, bottom), the current cell included.
    QRect Selection() const;

    // Cell rectangle in viewport coordinates (without the grid lines).
    QRect CellRect(int ACol, int ARow) const;
    // The cell under a viewport point; false outside every cell.
    bool MouseToCell(const QPoint& Pos, int& ACol, int& ARow) const;
    // First row shown at the top, and the number of rows that fit the view.
    int TopRow() const;
    void SetTopRow(int ARow);
    int VisibleRowCount() const;

    // Paints one cell whose background (white, or the highlight when selected) is painted.
    std::function<void(QPainter& Painter, int ACol, int ARow, const QRect& Rect)> OnDrawCell;
    // Asked before the current cell moves; CanSelect starts true.
    std::function<void(int ACol, int ARow, bool& CanSelect)> OnSelectCell;
    // A key press; returning true consumes it.
    std::function<bool(QKeyEvent* Event)> OnKeyDown;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    int PitchX() const { return FColWidth + 1; }
    int PitchY() const { return FRowHeight + 1; }
    void UpdateScrollBars();
    void ScrollIntoView(int ACol, int ARow);
    // Moves the current cell; Extend keeps the range anchor.
    bool MoveTo(int ACol, int ARow, bool Extend);

    int FColCount = 10;
    int FRowCount = 1;
    int FColWidth = 80;
    int FRowHeight = 80;
    int FCol = 0, FRow = 0;
    int FAnchorCol = 0, FAnchorRow = 0;
};
