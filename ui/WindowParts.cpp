#include "WindowParts.h"

#include "StatusPane.h"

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

QToolButton* AddToolButton(QToolBar* Bar, const QString& Caption, QStyle::StandardPixmap Icon) {
    auto* B = new QToolButton(Bar);
    B->setText(Caption);
    B->setIcon(Bar->style()->standardIcon(Icon));
    B->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    B->setAutoRaise(true);
    const int TextWidth = B->fontMetrics().horizontalAdvance(Caption) + 10;
    B->setMinimumWidth(std::max(50, TextWidth));
    Bar->addWidget(B);
    return B;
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
