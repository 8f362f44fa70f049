#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

QScreen* ScreenOf(const QWidget& Window) {
    if (Window.screen()) return Window.screen();
    return QGuiApplication::primaryScreen();
}

// The frame of a window at Pos of Size moved inside Area (its top left first).
QPoint PosInsideArea(QPoint Pos, QSize Size, const QRect& Area) {
    const int Right = Area.left() + Area.width() - Size.width() - WindowFrameAllowanceX;
    const int Bottom = Area.top() + Area.height() - Size.height() - WindowFrameAllowanceY;
    return {std::max(Area.left(), std::min(Pos.x(), Right)),
            std::max(Area.top(), std::min(Pos.y(), Bottom))};
}

// Fits the dialog it watches into its screen each time it shows: its size, before Qt places
// it (Qt centres a dialog over its parent and keeps one that fits on the screen); a dialog
// its caller placed is moved inside the screen too.
class TScreenFit : public QObject {
public:
    explicit TScreenFit(QWidget& Dialog) : QObject(&Dialog), FDialog(Dialog) {
        setObjectName(QStringLiteral("TScreenFit"));
        Dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched != &FDialog || Event->type() != QEvent::Show) return false;
        QScreen* Screen = ScreenOf(FDialog);
        if (!Screen) return false;
        const QRect Area = Screen->availableGeometry();
        // Runs before the dialog's own show event, which centres it over its parent and
        // keeps it on the screen when it fits there.
        const QSize Size = SizeInsideArea(FDialog.size(), Area);
        if (Size != FDialog.size()) FDialog.resize(Size);
        // A dialog placed by its caller (Qt then leaves it where it is) is kept inside too.
        const QPoint Pos = PosInsideArea(FDialog.pos(), FDialog.size(), Area);
        if (FDialog.testAttribute(Qt::WA_Moved) && Pos != FDialog.pos()) FDialog.move(Pos);
        return false;
    }

private:
    QWidget& FDialog;
};

} // namespace

QSize SizeInsideArea(QSize Size, const QRect& Area) {
    return {std::max(1, std::min(Size.width(), Area.width() - WindowFrameAllowanceX)),
            std::max(1, std::min(Size.height(), Area.height() - WindowFrameAllowanceY))};
}

QSize SizeInsideScreen(const QWidget& Window, QSize Size) {
    QScreen* Screen = ScreenOf(Window);
    return Screen ? SizeInsideArea(Size, Screen->availableGeometry()) : Size;
}

void PlaceOnScreen(QWidget& Window, int Width, int Height) {
    QScreen* Screen = ScreenOf(Window);
    if (!Screen) {
        Window.resize(Width, Height);
        return;
    }
    const QRect Area = Screen->availableGeometry();
    Window.resize(SizeInsideArea(QSize(Width, Height), Area));
    // The window's minimum size may keep it larger than asked: place what it really is.
    const QSize Size = Window.size();
    const int X =
        Area.left() + std::max(0, (Area.width() - Size.width() - WindowFrameAllowanceX) / 2);
    const int Y =
        Area.top() + std::max(0, (Area.height() - Size.height() - WindowFrameAllowanceY) / 2);
    Window.move(X, Y); // a window's position is that of its frame
}

void KeepInsideScreen(QWidget& Dialog) {
    if (Dialog.findChild<QObject*>(QStringLiteral("TScreenFit"), Qt::FindDirectChildrenOnly))
        return;
    new TScreenFit(Dialog);
}
