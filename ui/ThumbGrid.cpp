/*
 * Implements the thumbnail grid: paintEvent paints the visible cells through PaintCells into the
 * kept viewport image FShown, then copies that image to the screen. PaintCells takes each cell's
 * image from CellThumbnail, which runs OnDrawCell once per cell and caches the result in
 * FThumbnails under the key row times column count plus column. While Busy() holds, no OnDrawCell
 * runs; the old FShown is shifted by the scroll change, and FBusyTimer polls until the command
 * ends. Mouse and keys all go through MoveTo, which asks OnSelectCell, moves the current cell and
 * anchor, and scrolls.
 */
#include "ThumbGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

TThumbGrid::TThumbGrid(QWidget* Parent) : QAbstractScrollArea(Parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    // One step is a cell plus its 1-pixel grid line, so an arrow click scrolls exactly one row or
    // column.
    verticalScrollBar()->setSingleStep(PitchY());
    horizontalScrollBar()->setSingleStep(PitchX());
    UpdateScrollBars();
    FBusyTimer = new QTimer(this);
    FBusyTimer->setInterval(100);
    // Started only by a busy repaint; once Busy() turns false it stops itself and repaints, and
    // that repaint clears the flag and redraws every thumbnail.
    connect(FBusyTimer, &QTimer::timeout, this, [this] {
        if (Busy()) return;
        FBusyTimer->stop();
        viewport()->update();
    });
}

void TThumbGrid::DropThumbnails(bool ForgetShown) {
    FThumbnails.clear();
    // With FShown empty, a busy repaint falls back to PaintCells, whose uncached cells stay empty
    // because CellThumbnail returns null while busy.
    if (ForgetShown) FShown = QImage();
    viewport()->update();
}

const QImage* TThumbGrid::Thumbnail(int ACol, int ARow) const {
    const auto It = FThumbnails.find(CellKey(ACol, ARow));
    return It == FThumbnails.end() ? nullptr : &It->second;
}

const QImage* TThumbGrid::CellThumbnail(int ACol, int ARow) {
    const qreal Ratio = viewport()->devicePixelRatioF();
    // Thumbnails from another pixel ratio would blit at the wrong size, so all are dropped and
    // redrawn at the new ratio.
    if (Ratio != FThumbnailRatio) {
        FThumbnails.clear();
        FThumbnailRatio = Ratio;
    }
    if (const QImage* Kept = Thumbnail(ACol, ARow)) return Kept;
    // Nothing is cached here, so the cell is drawn on a later repaint once the command has ended.
    if (Busy() || !OnDrawCell) return nullptr;
    // Sized in device pixels and tagged with the ratio: an 80x80 cell at ratio 1.5 is 120x120
    // pixels yet draws at 80x80 logical.
    QImage Cell(QSize(FColWidth, FRowHeight) * Ratio, QImage::Format_ARGB32_Premultiplied);
    if (Cell.isNull()) return nullptr;
    Cell.setDevicePixelRatio(Ratio);
    Cell.fill(Qt::transparent);
    {
        QPainter P(&Cell);
        // What a painter on the viewport starts with.
        P.setFont(viewport()->font());
        P.setPen(viewport()->palette().color(QPalette::WindowText));
        OnDrawCell(P, ACol, ARow, QRect(0, 0, FColWidth, FRowHeight));
    }
    // The returned pointer stays valid until this entry is erased or the map cleared; PaintCells
    // draws it before DropFarThumbnails runs.
    return &FThumbnails.insert_or_assign(CellKey(ACol, ARow), std::move(Cell)).first->second;
}

void TThumbGrid::DropFarThumbnails() {
    // Keeps rows from one screen above TopRow to two screens below it; with 4 visible rows and
    // TopRow 100, Screen is 5 and rows 95 to 110 stay.
    const int Screen = VisibleRowCount() + 1;
    const int64_t First = int64_t(TopRow()) - Screen, Last = int64_t(TopRow()) + 2 * Screen;
    for (auto It = FThumbnails.begin(); It != FThumbnails.end();) {
        const int64_t Row = It->first / FColCount;
        if (Row < First || Row > Last)
            It = FThumbnails.erase(It);
        else
            ++It;
    }
}

void TThumbGrid::SetColCount(int Count) {
    // Keys depend on the column count, so old keys would name the wrong cells after the change.
    FThumbnails.clear();
    FColCount = std::max(1, Count);
    FCol = std::min(FCol, FColCount - 1);
    FAnchorCol = std::min(FAnchorCol, FColCount - 1);
    UpdateScrollBars();
    viewport()->update();
}

void TThumbGrid::SetRowCount(int Count) {
    FRowCount = std::max(1, Count);
    for (auto It = FThumbnails.begin(); It != FThumbnails.end();) {
        // Dividing the key by the unchanged column count gives the row; only rows at or past the
        // new count go.
        if (It->first / FColCount >= FRowCount)
            It = FThumbnails.erase(It);
        else
            ++It;
    }
    FRow = std::min(FRow, FRowCount - 1);
    FAnchorRow = std::min(FAnchorRow, FRowCount - 1);
    UpdateScrollBars();
    viewport()->update();
}

void TThumbGrid::SetCellSize(int Width, int Height) {
    // Each thumbnail has the old cell size baked in.
    FThumbnails.clear();
    FColWidth = std::max(1, Width);
    FRowHeight = std::max(1, Height);
    verticalScrollBar()->setSingleStep(PitchY());
    horizontalScrollBar()->setSingleStep(PitchX());
    UpdateScrollBars();
    viewport()->update();
}

QRect TThumbGrid::Selection() const {
    return QRect(QPoint(std::min(FCol, FAnchorCol), std::min(FRow, FAnchorRow)),
                 QPoint(std::max(FCol, FAnchorCol), std::max(FRow, FAnchorRow)));
}

QRect TThumbGrid::CellRect(int ACol, int ARow) const {
    // Index times pitch minus scroll: column 3 at horizontal scroll 0 starts at x 243 with pitch
    // 81.
    return QRect(ACol * PitchX() - horizontalScrollBar()->value(),
                 ARow * PitchY() - verticalScrollBar()->value(), FColWidth, FRowHeight);
}

bool TThumbGrid::MouseToCell(const QPoint& Pos, int& ACol, int& ARow) const {
    const int X = Pos.x() + horizontalScrollBar()->value();
    const int Y = Pos.y() + verticalScrollBar()->value();
    // Rejected before dividing, since integer division rounds -40 / 81 to 0 and would name a cell.
    if (X < 0 || Y < 0) return false;
    // A grid-line pixel maps to the cell before it: x 80 with pitch 81 is column 0.
    ACol = X / PitchX();
    ARow = Y / PitchY();
    return ACol < FColCount && ARow < FRowCount;
}

int TThumbGrid::TopRow() const {
    return verticalScrollBar()->value() / PitchY();
}

void TThumbGrid::SetTopRow(int ARow) {
    verticalScrollBar()->setValue(std::clamp(ARow, 0, FRowCount - 1) * PitchY());
}

int TThumbGrid::VisibleRowCount() const {
    return std::max(1, viewport()->height() / PitchY());
}

void TThumbGrid::UpdateScrollBars() {
    const QSize View = viewport()->size();
    const int TotalW = FColCount * PitchX();
    const int TotalH = FRowCount * PitchY();
    // Range is total extent minus view, zero when everything fits, so the bar then cannot scroll.
    horizontalScrollBar()->setRange(0, std::max(0, TotalW - View.width()));
    horizontalScrollBar()->setPageStep(std::max(1, View.width()));
    verticalScrollBar()->setRange(0, std::max(0, TotalH - View.height()));
    verticalScrollBar()->setPageStep(std::max(1, View.height()));
}

void TThumbGrid::ScrollIntoView(int ACol, int ARow) {
    QScrollBar* V = verticalScrollBar();
    const int Top = ARow * PitchY(), Bottom = Top + FRowHeight;
    // Scrolls the least: the cell's top aligned, or its bottom edge just inside the view; a
    // visible cell leaves the value unchanged.
    if (Top < V->value())
        V->setValue(Top);
    else if (Bottom > V->value() + viewport()->height())
        V->setValue(Bottom - viewport()->height());
    QScrollBar* H = horizontalScrollBar();
    const int Left = ACol * PitchX(), Right = Left + FColWidth;
    if (Left < H->value())
        H->setValue(Left);
    else if (Right > H->value() + viewport()->width())
        H->setValue(Right - viewport()->width());
}

bool TThumbGrid::MoveTo(int ACol, int ARow, bool Extend) {
    // Cells outside the grid are refused before OnSelectCell is asked.
    if (ACol < 0 || ARow < 0 || ACol >= FColCount || ARow >= FRowCount) return false;
    bool CanSelect = true;
    if (OnSelectCell) OnSelectCell(ACol, ARow, CanSelect);
    if (!CanSelect) return false;
    FCol = ACol;
    FRow = ARow;
    if (!Extend) {
        FAnchorCol = ACol;
        FAnchorRow = ARow;
    }
    ScrollIntoView(ACol, ARow);
    viewport()->update();
    return true;
}

bool TThumbGrid::SelectCell(int ACol, int ARow) {
    return MoveTo(ACol, ARow, false);
}

void TThumbGrid::paintEvent(QPaintEvent* Event) {
    QPainter Screen(viewport());
    const QRect Dirty = Event->rect();
    const QPoint Scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (Busy()) {
        if (!FShownWhileBusy) {
            FShownWhileBusy = true;
            FBusyTimer->start();
        }
        if (FShown.isNull()) {
            PaintCells(Screen, Dirty); // empty cells: nothing is kept
        } else {
            Screen.fillRect(Dirty, Qt::white);
            // FShown was painted at FShownScroll; offsetting by the difference makes the stale
            // image follow the scroll bars.
            Screen.drawImage(FShownScroll - Scroll, FShown);
        }
        return;
    }
    QRect Region = Dirty;
    if (FShownWhileBusy) {
        // The command that ran meanwhile may have changed what any cell shows.
        FShownWhileBusy = false;
        FBusyTimer->stop();
        FThumbnails.clear();
        // Everything on screen came from the stale image, so the whole viewport is repainted.
        Region = viewport()->rect();
    }
    const qreal Ratio = viewport()->devicePixelRatioF();
    const QSize Size = viewport()->size() * Ratio;
    // A new FShown has undefined contents, so the whole viewport is painted into it; after a
    // scroll, cached thumbnails keep the full repaint cheap.
    if (FShown.size() != Size || FShown.devicePixelRatio() != Ratio) {
        FShown = QImage(Size, QImage::Format_RGB32);
        FShown.setDevicePixelRatio(Ratio);
        Region = viewport()->rect();
    } else if (FShownScroll != Scroll) {
        Region = viewport()->rect();
    }
    // Image allocation failed: paint straight onto the screen.
    if (FShown.isNull()) {
        PaintCells(Screen, Dirty);
        return;
    }
    {
        QPainter Shown(&FShown);
        PaintCells(Shown, Region);
    }
    FShownScroll = Scroll;
    Screen.drawImage(0, 0, FShown);
    // What was painted beyond the dirty part reaches the screen with the next repaint.
    if (!Dirty.contains(Region)) viewport()->update(Region);
}

void TThumbGrid::PaintCells(QPainter& Painter, const QRect& Region) {
    Painter.save();
    Painter.setClipRect(Region);
    Painter.fillRect(Region, Qt::white);
    const int SX = horizontalScrollBar()->value(), SY = verticalScrollBar()->value();
    // Region is moved into content coordinates and divided by the pitch: y 0 to 399 at scroll 8100
    // with pitch 81 gives rows 100 to 104.
    const int FirstCol = std::max(0, (Region.left() + SX) / PitchX());
    const int LastCol = std::min(FColCount - 1, (Region.right() + SX) / PitchX());
    const int FirstRow = std::max(0, (Region.top() + SY) / PitchY());
    const int LastRow = std::min(FRowCount - 1, (Region.bottom() + SY) / PitchY());
    const QRect Sel = Selection();
    const QColor Highlight = palette().color(QPalette::Highlight);
    const QColor LineColor(192, 192, 192);
    QPen FocusPen(Qt::DotLine);
    FocusPen.setColor(Qt::gray);
    for (int r = FirstRow; r <= LastRow; ++r) {
        for (int c = FirstCol; c <= LastCol; ++c) {
            const QRect Cell = CellRect(c, r);
            if (Sel.contains(c, r)) Painter.fillRect(Cell, Highlight);
            if (const QImage* Thumb = CellThumbnail(c, r))
                Painter.drawImage(Cell.topLeft(), *Thumb);
            if (c == FCol && r == FRow && hasFocus()) {
                Painter.setPen(FocusPen);
                Painter.setBrush(Qt::NoBrush);
                Painter.drawRect(Cell.adjusted(0, 0, -1, -1));
            }
            Painter.setPen(LineColor);
            // Lines take the pixel right of and below each cell, inside the pitch.
            Painter.drawLine(Cell.right() + 1, Cell.top(), Cell.right() + 1, Cell.bottom() + 1);
            Painter.drawLine(Cell.left(), Cell.bottom() + 1, Cell.right() + 1, Cell.bottom() + 1);
        }
    }
    Painter.restore();
    DropFarThumbnails();
}

void TThumbGrid::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    UpdateScrollBars();
}

void TThumbGrid::mousePressEvent(QMouseEvent* Event) {
    setFocus(Qt::MouseFocusReason);
    int C = 0, R = 0;
    // Shift keeps the anchor and extends the range; a plain click moves the anchor too.
    if (Event->button() == Qt::LeftButton && MouseToCell(Event->position().toPoint(), C, R))
        MoveTo(C, R, Event->modifiers() & Qt::ShiftModifier);
}

void TThumbGrid::mouseMoveEvent(QMouseEvent* Event) {
    int C = 0, R = 0;
    // Skipped while the cursor stays in the current cell, so OnSelectCell is not asked on every
    // move.
    if ((Event->buttons() & Qt::LeftButton) && MouseToCell(Event->position().toPoint(), C, R) &&
        (C != FCol || R != FRow))
        MoveTo(C, R, true);
}

void TThumbGrid::keyPressEvent(QKeyEvent* Event) {
    // OnKeyDown sees every key first; true stops navigation and the base class alike.
    if (OnKeyDown && OnKeyDown(Event)) {
        Event->accept();
        return;
    }
    const bool Extend = Event->modifiers() & Qt::ShiftModifier;
    const bool Ctrl = Event->modifiers() & Qt::ControlModifier;
    int C = FCol, R = FRow;
    switch (Event->key()) {
    case Qt::Key_Left:
        --C;
        break;
    case Qt::Key_Right:
        ++C;
        break;
    case Qt::Key_Up:
        --R;
        break;
    case Qt::Key_Down:
        ++R;
        break;
    case Qt::Key_PageUp:
        // Paging clamps to the grid edge, while arrow targets outside the grid are refused by
        // MoveTo.
        R = std::max(0, R - VisibleRowCount());
        break;
    case Qt::Key_PageDown:
        R = std::min(FRowCount - 1, R + VisibleRowCount());
        break;
    case Qt::Key_Home:
        C = 0;
        if (Ctrl) R = 0;
        break;
    case Qt::Key_End:
        C = FColCount - 1;
        if (Ctrl) R = FRowCount - 1;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(Event);
        return;
    }
    Event->accept();
    // No move, no OnSelectCell call, e.g. Home when already in column 0.
    if (C != FCol || R != FRow) MoveTo(C, R, Extend);
}

void TThumbGrid::focusInEvent(QFocusEvent* Event) {
    QAbstractScrollArea::focusInEvent(Event);
    // The focus frame depends on focus, so gaining or losing it repaints.
    viewport()->update();
}

void TThumbGrid::focusOutEvent(QFocusEvent* Event) {
    QAbstractScrollArea::focusOutEvent(Event);
    viewport()->update();
}
