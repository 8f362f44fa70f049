#include "StatusPane.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

QString ElidePath(const QString& Text, const QFontMetrics& Metrics, int Width) {
    return Metrics.elidedText(Text, Qt::ElideMiddle, Width);
}

TStatusPane::TStatusPane(QWidget* Parent) : QLabel(Parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
}

void TStatusPane::SetWidth(int Width) {
    FWidth = std::max(0, Width);
    setMaximumWidth(FWidth > 0 ? FWidth : QWIDGETSIZE_MAX);
    updateGeometry();
}

QSize TStatusPane::minimumSizeHint() const {
    // A few characters, so that a shortened text still says something (a position such as
    // "12/100" whole).
    const int Least = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8 + 2 * frameWidth() + 4;
    return {FWidth > 0 ? std::min(FWidth, Least) : Least, QLabel::minimumSizeHint().height()};
}

QSize TStatusPane::sizeHint() const {
    // The bar gives the panes their room by their stretch, up to their widths; the text does
    // not widen the pane, it is shortened instead.
    return minimumSizeHint();
}

QString TStatusPane::ShownText() const {
    const int Room = contentsRect().width() - 4;
    if (FElide == Qt::ElideMiddle) return ElidePath(text(), fontMetrics(), Room);
    return fontMetrics().elidedText(text(), FElide, Room);
}

void TStatusPane::paintEvent(QPaintEvent*) {
    QPainter P(this);
    drawFrame(&P);
    P.drawText(contentsRect().adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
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
