#pragma once
// TThumbGrid: the thumbnail grid. A scroll area of fixed-size cells in a fixed number of
// columns that paints only the cells on screen: OnDrawCell runs for a visible cell when it is
// painted first, so a picture is decoded only when its cell shows. What OnDrawCell painted is
// kept as the cell's thumbnail for the cells around the visible ones, so a repaint of cells
// already seen only blits; the owner drops the thumbnails on every change of what the cells
// show. While IsBusy says a command runs, the grid reads nothing and shows the cells it
// painted last. Cells are separated by 1-pixel grid lines. A click or a key moves the current
// cell after OnSelectCell agreed; shift-click and shift-keys extend a range selection.
#include <QAbstractScrollArea>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <unordered_map>

class QTimer;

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
    // True while a command runs that the cells must not read from: a repaint then calls no
    // OnDrawCell and shows the image of the cells painted last, moved with the scroll bars.
    // Once such a repaint was shown, the grid repaints itself when the command has ended, with
    // every thumbnail drawn anew (the command may have changed what the cells show).
    std::function<bool()> IsBusy;

    // Forgets every kept thumbnail, so that the cells are drawn anew through OnDrawCell, and
    // repaints: for every edit and reload of what the cells show. With ForgetShown the image
    // of the cells painted last goes too (nothing is open any more), so that a repaint while
    // busy shows empty cells.
    void DropThumbnails(bool ForgetShown = false);
    // Paints the cells that Region (viewport coordinates) touches into Painter, as a repaint of
    // the viewport does: background, selection, each cell's thumbnail, focus and grid lines.
    // The thumbnail of a cell already seen is blitted; the others are drawn through OnDrawCell
    // and kept (while busy they stay empty). Thumbnails of rows more than a screenful away from
    // the visible ones are dropped afterwards. Benchmarks time it over a screenful of cells
    // already seen; viewport()->repaint() adds the copy of the result to the screen.
    void PaintCells(QPainter& Painter, const QRect& Region);
    // The kept thumbnail of cell (ACol, ARow): what OnDrawCell painted over a transparent cell
    // (no background, selection or grid lines) at the viewport's pixel ratio; null when the
    // cell is not kept.
    const QImage* Thumbnail(int ACol, int ARow) const;
    int ThumbnailCount() const { return int(FThumbnails.size()); }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    bool Busy() const { return IsBusy && IsBusy(); }
    // The thumbnail of a cell, drawn and kept when it is not kept yet; null while busy.
    const QImage* CellThumbnail(int ACol, int ARow);
    // Drops the thumbnails of rows more than a screenful above or below the visible ones.
    void DropFarThumbnails();
    int64_t CellKey(int ACol, int ARow) const { return int64_t(ARow) * FColCount + ACol; }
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

    // Kept thumbnails by cell (row x columns + column), drawn at FThumbnailRatio.
    std::unordered_map<int64_t, QImage> FThumbnails;
    qreal FThumbnailRatio = 1;
    // The viewport as painted last while not busy, and the scroll values it was painted at.
    QImage FShown;
    QPoint FShownScroll;
    // A repaint showed FShown while busy; FBusyTimer watches for the command's end.
    bool FShownWhileBusy = false;
    QTimer* FBusyTimer = nullptr;
};
