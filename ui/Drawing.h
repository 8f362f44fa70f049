#pragma once
// Drawing of archive pictures on a QPainter: the thumbnail grid's StretchBlt with its fit
// rule, DrawGraphic (nearest-neighbour scaling, black left undrawn) and the masked copy
// DrawTransparentMasked. 8-bit pictures are shown with the default palette.
#include "GameImages.h"

#include <QImage>

class QPainter;

// The picture as an image of its own size (ARGB32). 8-bit DIBs take the default palette,
// 1- and 4-bit DIBs their own colour table, 16-bit DIBs their channel masks; the fourth byte
// of 32-bit DIBs is not alpha. PNG pictures keep their alpha.
QImage GraphicToImage(const TGraphic& Graphic);
// The picture scaled to W x H by nearest neighbour (each target pixel takes one source pixel,
// so pure black stays pure black). A null image for W or H below 1 or an empty picture.
QImage ScaleGraphic(const TGraphic& Graphic, int W, int H);

// Draws Bitmap at (X, Y), leaving out every pixel whose colour (alpha ignored) is
// TransparentColor; the painter's background shows there.
void DrawTransparentMasked(QPainter& Painter, int X, int Y, const QImage& Bitmap,
                           QRgb TransparentColor);

// Draws Graphic scaled to W x H at (X, Y) with black (colour 0) as the transparent colour.
// Nothing is drawn when W or H is below 1.
void DrawGraphic(const TGraphic& Graphic, QPainter& Painter, int X, int Y, int W, int H);

// Draws picture Index of the archive into the box Width x Height at (X, Y): at its own size
// when it fits, else shrunk along its longer side (StretchFit). Width and Height return the
// size drawn. Returns false and draws nothing when the archive has no picture for Index.
bool StretchBlt(TGameImages& Images, int Index, QPainter& Painter, int X, int Y, int& Width,
                int& Height);
