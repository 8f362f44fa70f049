#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

void PlaceOnScreen(QWidget& Window, int Width, int Height) {
    QScreen* Screen = Window.screen() ? Window.screen() : QGuiApplication::primaryScreen();
    if (!Screen) {
        Window.resize(Width, Height);
        return;
    }
    const QRect Area = Screen->availableGeometry();
    const int W = std::max(1, std::min(Width, Area.width() - WindowFrameAllowanceX));
    const int H = std::max(1, std::min(Height, Area.height() - WindowFrameAllowanceY));
    Window.resize(W, H);
    // The window's minimum size may keep it larger than asked: place what it really is.
    const QSize Size = Window.size();
    const int X = Area.left() + std::max(0, (Area.width() - Size.width() - WindowFrameAllowanceX) / 2);
    const int Y =
        Area.top() + std::max(0, (Area.height() - Size.height() - WindowFrameAllowanceY) / 2);
    Window.move(X, Y); // a window's position is that of its frame
}
