#pragma once
// Where a main window starts: its designed size, reduced to fit the available area of the
// screen (at any scale factor), and centred in that area, so that the title bar and the
// toolbar are never placed off the screen.
#include <QWidget>

// Room left around a window for the window manager's frame (title bar and borders).
constexpr int WindowFrameAllowanceX = 16;
constexpr int WindowFrameAllowanceY = 40;

// Resizes Window to Width x Height, or less where its screen's available area is smaller,
// and moves its frame to the centre of that area (never above or left of it).
void PlaceOnScreen(QWidget& Window, int Width, int Height);
