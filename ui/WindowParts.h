#pragma once
// Pieces the editors' main windows are built of: the window font, the toolbar buttons with
// their caption under the icon, the status panes, and the number drawn on a
// thumbnail cell.
#include <QFont>
#include <QString>
#include <QStyle>

class QPainter;
class QRect;
class QStatusBar;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TStatusPane;

// The windows' font: 宋体 where it is installed, else a Chinese font of the system.
QFont WindowFont();
// A button added to Bar: Caption under the standard icon Icon, at least as wide as its caption.
QToolButton* AddToolButton(QToolBar* Bar, const QString& Caption, QStyle::StandardPixmap Icon);
// A vertical layout of Widget without margins or spacing.
QVBoxLayout* AddTightColumn(QWidget* Widget);
// A pane added to Bar, Width pixels wide where the bar has room; 0 takes the rest of the bar.
// Share: its stretch in a bar too narrow for every pane (-1: as its width says).
TStatusPane* AddStatusPane(QStatusBar* Bar, int Width, int Share = -1);
// The picture number of a cell, "%.5d", drawn at the cell's bottom left in black with a
// white halo.
void DrawCellNumber(QPainter& Painter, const QRect& Rect, int Index);
