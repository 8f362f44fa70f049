/*
 * Keeps the picture and a separate copy to draw, which is rebuilt on each change of picture or
 * transparency; the widget sizes itself to the picture.
 */
#include "PreviewImage.h"

#include "Drawing.h"

#include <QPainter>

TPreviewImage::TPreviewImage(QWidget* Parent) : QWidget(Parent) {
    resize(0, 0);
}

void TPreviewImage::SetPicture(QImage Picture) {
    FPicture = std::move(Picture);
    UpdateShown();
    resize(FPicture.size());
    update();
}

void TPreviewImage::Clear() {
    SetPicture(QImage());
}

void TPreviewImage::SetTransparent(bool Value) {
    if (FTransparent == Value) return;
    FTransparent = Value;
    UpdateShown();
    update();
}

void TPreviewImage::UpdateShown() {
    if (!FTransparent || FPicture.isNull()) {
        FShown = FPicture;
        return;
    }
    FShown = QImage(FPicture.size(), QImage::Format_ARGB32);
    FShown.fill(Qt::transparent);
    QPainter P(&FShown);
    // The key colour is the bottom-left pixel: for a 32×20 picture this is pixel (0, 19). Pixels
    // left undrawn stay transparent from the fill.
    DrawTransparentMasked(P, 0, 0, FPicture, FPicture.pixel(0, FPicture.height() - 1));
}

void TPreviewImage::paintEvent(QPaintEvent*) {
    if (FShown.isNull()) return;
    QPainter P(this);
    P.drawImage(0, 0, FShown);
}
