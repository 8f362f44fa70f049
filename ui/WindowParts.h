#pragma once
// Pieces the editors' main windows are built of: the window font, the toolbar and its buttons
// with their caption under the icon, the status panes, and the number drawn on a
// thumbnail cell.
#include <QFont>
#include <QString>
#include <QStyle>

#include <functional>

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
// The editors' toolbar, inside Parent: buttons of 24-pixel icons with their captions under
// them. The buttons that do not fit its width go to the menu of its overflow button "»", in
// the bar's order, each enabled as its button is.
QToolBar* NewToolBar(QWidget* Parent);
// A button added to Bar (made by NewToolBar): Caption under the standard icon Icon, at least
// as wide as its caption. Its command is the button's action (OnToolCommand), so that the
// overflow menu runs it too; enabling or disabling the button does the same to the action.
QToolButton* AddToolButton(QToolBar* Bar, const QString& Caption, QStyle::StandardPixmap Icon);
// Runs Command (in Context) whenever the command of Button, a button of AddToolButton, is
// given: a click on the button, or its item in the overflow menu.
void OnToolCommand(QToolButton* Button, QObject* Context, std::function<void()> Command);
// The overflow button of Bar, shown while some of its buttons do not fit.
QToolButton* ToolBarOverflowButton(QToolBar* Bar);
// A vertical layout of Widget without margins or spacing.
QVBoxLayout* AddTightColumn(QWidget* Widget);
// A pane added to Bar, Width pixels wide where the bar has room; 0 takes the rest of the bar.
// Share: its stretch in a bar too narrow for every pane (-1: as its width says).
TStatusPane* AddStatusPane(QStatusBar* Bar, int Width, int Share = -1);
// The picture number of a cell, "%.5d", drawn at the cell's bottom left in black with a
// white halo.
void DrawCellNumber(QPainter& Painter, const QRect& Rect, int Index);
