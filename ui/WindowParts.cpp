#include "WindowParts.h"

#include "StatusPane.h"

#include <QAction>
#include <QEvent>
#include <QPainter>
#include <QRect>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

QFont WindowFont() {
    QFont Font;
    Font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    return Font;
}

namespace {

// Keeps a toolbar button's action enabled as the button is, so that the action's item in the
// overflow menu is too: the windows enable and disable the buttons.
class TActionFollowsButton : public QObject {
public:
    TActionFollowsButton(QToolButton* Button, QAction* Action)
        : QObject(Button), FButton(Button), FAction(Action) {
        Button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // The button's own state, not the one it takes from a disabled parent.
        if (Watched == FButton && Event->type() == QEvent::EnabledChange)
            FAction->setEnabled(!FButton->testAttribute(Qt::WA_ForceDisabled));
        return false;
    }

private:
    QToolButton* FButton;
    QAction* FAction;
};

} // namespace

QToolBar* NewToolBar(QWidget* Parent) {
    auto* Bar = new QToolBar(Parent);
    Bar->setIconSize(QSize(24, 24));
    Bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return Bar;
}

QToolButton* AddToolButton(QToolBar* Bar, const QString& Caption, QStyle::StandardPixmap Icon) {
    // A button made by the bar for an action: a button added as a widget would be left out of
    // the overflow menu, and the overflow button would do nothing.
    QAction* Action = Bar->addAction(Bar->style()->standardIcon(Icon), Caption);
    auto* B = qobject_cast<QToolButton*>(Bar->widgetForAction(Action));
    B->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    B->setAutoRaise(true);
    // Tab reaches the buttons, as it reaches the window's other controls.
    B->setFocusPolicy(Qt::TabFocus);
    const int TextWidth = B->fontMetrics().horizontalAdvance(Caption) + 10;
    B->setMinimumWidth(std::max(50, TextWidth));
    new TActionFollowsButton(B, Action);
    return B;
}

void OnToolCommand(QToolButton* Button, QObject* Context, std::function<void()> Command) {
    QObject::connect(Button->defaultAction(), &QAction::triggered, Context,
                     [Command = std::move(Command)] { Command(); });
}

QToolButton* ToolBarOverflowButton(QToolBar* Bar) {
    // The one button of the bar that stands for none of its actions.
    for (QToolButton* B : Bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        bool ForAction = false;
        for (QAction* A : Bar->actions())
            ForAction = ForAction || Bar->widgetForAction(A) == B;
        if (!ForAction) return B;
    }
    return nullptr;
}

QVBoxLayout* AddTightColumn(QWidget* Widget) {
    auto* Layout = new QVBoxLayout(Widget);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    return Layout;
}

TStatusPane* AddStatusPane(QStatusBar* Bar, int Width, int Share) {
    auto* L = new TStatusPane(Bar);
    L->SetWidth(Width);
    Bar->addWidget(L, Share >= 0 ? Share : TStatusPane::Share(Width));
    return L;
}

void DrawCellNumber(QPainter& Painter, const QRect& Rect, int Index) {
    const QString Label = QString::asprintf("%.5d", Index);
    const int Th = Painter.fontMetrics().height();
    const int L = Rect.left(), B = Rect.top() + Rect.height();
    auto Text = [&](int X, int Y) {
        Painter.drawText(QRect(X, Y, Rect.width() + 2, Th), Qt::AlignLeft | Qt::AlignTop, Label);
    };
    Painter.setBackgroundMode(Qt::TransparentMode);
    Painter.setPen(Qt::white);
    Text(L - 1, B - Th);
    Text(L + 1, B - Th + 1);
    Text(L, B - Th - 1);
    Text(L, B - Th + 1);
    Painter.setPen(Qt::black);
    Text(L, B - Th);
}
