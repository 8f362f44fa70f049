#pragma once
// TStatusPane: one fixed-width pane of a status bar. A text longer than the pane is drawn
// shortened in the middle ("...") and shown whole in the pane's tool tip; text() keeps it
// whole.
#include <QLabel>

class TStatusPane : public QLabel {
    Q_OBJECT
public:
    explicit TStatusPane(QWidget* Parent = nullptr);

protected:
    void paintEvent(QPaintEvent* Event) override;
    bool event(QEvent* Event) override;
};
