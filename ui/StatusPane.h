#pragma once
// TStatusPane: one fixed-width pane of a status bar. A text longer than the pane is drawn
// shortened in the middle ("...", or where SetElideMode says) and shown whole in the pane's
// tool tip; text() keeps it whole.
#include <QLabel>

class TStatusPane : public QLabel {
    Q_OBJECT
public:
    explicit TStatusPane(QWidget* Parent = nullptr);
    void SetElideMode(Qt::TextElideMode Mode) { FElide = Mode; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    Qt::TextElideMode FElide = Qt::ElideMiddle;
};
