#pragma once
// TStatusPane: one pane of a status bar, of a set width where the bar has room for it; on a
// narrower bar the panes share the room in proportion to their widths, down to a few
// characters each, and never lie over one another. A text longer than the pane is drawn
// shortened in the middle ("...", or where SetElideMode says) and shown whole in the pane's
// tool tip; text() keeps it whole.
#include <QLabel>

class QFontMetrics;

// Text shortened to Width pixels of Metrics as a path is: its middle gives way to "...", so
// that both the start and the file name show.
QString ElidePath(const QString& Text, const QFontMetrics& Metrics, int Width);

class TStatusPane : public QLabel {
    Q_OBJECT
public:
    explicit TStatusPane(QWidget* Parent = nullptr);
    void SetElideMode(Qt::TextElideMode Mode) { FElide = Mode; }
    // The pane's width where the bar has room; 0: no width of its own (it takes what the bar
    // leaves it). The pane's share of a narrower bar is its stretch in the bar (Share).
    void SetWidth(int Width);
    static int Share(int Width) { return Width > 0 ? Width : RestShare; }
    // The text as the pane draws it at its present width.
    QString ShownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    // A pane without a width of its own takes what the others leave.
    static constexpr int RestShare = 1;
    Qt::TextElideMode FElide = Qt::ElideMiddle;
    int FWidth = 0;
};
