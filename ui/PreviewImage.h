#pragma once
// TPreviewImage: the editors' preview of the selected picture. It shows one picture at its own
// size; with Transparent, the colour of its bottom-left pixel is left undrawn.
#include <QImage>
#include <QWidget>

class TPreviewImage : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewImage(QWidget* Parent = nullptr);
    void SetPicture(QImage Picture);
    void Clear();
    const QImage& Picture() const { return FPicture; }
    void SetTransparent(bool Value);
    bool Transparent() const { return FTransparent; }
    QSize sizeHint() const override { return FPicture.size(); }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void UpdateShown();
    QImage FPicture;
    QImage FShown; // FPicture, masked when transparent
    bool FTransparent = false;
};
