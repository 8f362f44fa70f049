#pragma once
// TFrmCreateData: asks for the kind, depth and password of a new archive ("新建"). The main
// window creates the file.
#include "DialogBase.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFrmCreateData : public TDialogBase {
    Q_OBJECT
public:
    explicit TFrmCreateData(QWidget* Parent = nullptr);

    // The kind: 0 "Wil" (the default), 1 "Wis", 2 "Wzl", 3 "Pak".
    int Kind() const;
    void SetKind(int Index);
    // The depth index: 0 "8Bit" (the default), 1 "16Bit", 2 "24Bit", 3 "32Bit".
    int BitCountIndex() const;
    void SetBitCountIndex(int Index);

    // Shows the depth group only for "Wil" and the password group only for "Pak"; the
    // buttons are enabled unless the kind is "Wis", which can never be confirmed.
    void RadioGroupClick();
    void BitBtnOKClick() { Confirm(); }
    void BitBtnCloseClick() { Cancel(); }

    QGroupBox* RadioGroup = nullptr; // "类型"
    QButtonGroup* RadioGroupItems = nullptr;
    QGroupBox* RadioGroupBitCount = nullptr;
    QButtonGroup* RadioGroupBitCountItems = nullptr;
    QGroupBox* GroupBox1 = nullptr; // "设置密码"
    QLabel* Label1 = nullptr;
    QLineEdit* EditPassWord = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnClose = nullptr;
};
