#pragma once
// The offset dialog both editors show ("偏移坐标"): a picture's x and y offsets, or a shift.
// The window that opens it fills the edits and applies the confirmed values.
#include "DialogBase.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TOffsetDialog : public TDialogBase {
    Q_OBJECT
public:
    explicit TOffsetDialog(QWidget* Parent = nullptr);

    void BitBtnOKClick() { Confirm(); }
    void BitBtnCloseClick() { Cancel(); }

    QGroupBox* RzGroupBox1 = nullptr; // "坐标"
    QLabel* RzLabel1 = nullptr;       // "X:"
    // Whole numbers from -32768 to 32767, with up-down arrows.
    QSpinBox* EditX = nullptr;
    QLabel* RzLabel2 = nullptr; // "Y:"
    QSpinBox* EditY = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnClose = nullptr;
};
