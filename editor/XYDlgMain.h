#pragma once
// TfrmXYDlg: asks for one picture's offsets ("偏移坐标"). The main window reads and applies
// them.
#include "DialogBase.h"

class QGroupBox;
class QPushButton;
class QSpinBox;

class TfrmXYDlg : public TDialogBase {
    Q_OBJECT
public:
    explicit TfrmXYDlg(QWidget* Parent = nullptr);

    void BitBtnOKClick() { Confirm(); }
    void BitBtnCloseClick() { Cancel(); }

    QGroupBox* RzGroupBox1 = nullptr; // "坐标"
    QSpinBox* EditX = nullptr;
    QSpinBox* EditY = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnClose = nullptr;
};
