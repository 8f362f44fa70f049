#include "StatusPane.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

TStatusPane::TStatusPane(QWidget* Parent) : QLabel(Parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
}

void TStatusPane::paintEvent(QPaintEvent*) {
    QPainter P(this);
    drawFrame(&P);
    const QRect R = contentsRect().adjusted(2, 0, -2, 0);
    P.drawText(R, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), FElide, R.width()));
}

bool TStatusPane::event(QEvent* Event) {
    if (Event->type() == QEvent::ToolTip) {
        auto* Help = static_cast<QHelpEvent*>(Event);
        const int Room = contentsRect().width() - 4;
        if (fontMetrics().horizontalAdvance(text()) > Room)
            QToolTip::showText(Help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(Event);
}
