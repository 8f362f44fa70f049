#pragma once
// Where windows and dialogs start: inside the available area of their screen (at any scale
// factor), the main windows at their designed size reduced to fit it and centred in it, the
// dialogs at their own size reduced to fit it, so that no title bar, toolbar or button is
// placed off the screen.
#include <QRect>
#include <QSize>

class QWidget;

// Room left around a window for the window manager's frame (title bar and borders).
constexpr int WindowFrameAllowanceX = 16;
constexpr int WindowFrameAllowanceY = 40;

// Size, reduced where the area Area with the room for a frame around it is smaller.
QSize SizeInsideArea(QSize Size, const QRect& Area);

// Size, reduced to fit the available area of Window's screen (as SizeInsideArea).
QSize SizeInsideScreen(const QWidget& Window, QSize Size);

// Resizes Window to Width x Height, or less where its screen's available area is smaller,
// and moves its frame to the centre of that area (never above or left of it).
void PlaceOnScreen(QWidget& Window, int Width, int Height);

// Each time Dialog is shown, it is made no larger than its screen's available area (as far
// as its minimum size lets it) and its frame is kept inside that area; where inside it the
// dialog stands is left to Qt (centred over its parent). For every dialog the prompts show.
void KeepInsideScreen(QWidget& Dialog);
