#pragma once
// The new-archive dialog both editors show ("新建"): the kind, bit depth and password of a new
// archive. The window that opens it creates the file. Which groups each kind shows, and the
// password offered, are each program's own (RadioGroupClick).
#include "DialogBase.h"

#include <QStringList>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TNewArchiveDialog : public TDialogBase {
    Q_OBJECT
public:
    // Kinds: the items of the kind group, numbered from 0 ("Wil" first, the default), in
    // KindColumns columns; the depth items in BitCountColumns columns.
    TNewArchiveDialog(QWidget* Parent, const QStringList& Kinds, int KindColumns,
                      int BitCountColumns);

    // The kind index; "Wis" is 1 in both editors.
    int Kind() const;
    void SetKind(int Index);
    // The depth index: 0 "8Bit" (the default), 1 "16Bit", 2 "24Bit", 3 "32Bit".
    int BitCountIndex() const;
    void SetBitCountIndex(int Index);

    // Shows the groups the chosen kind needs; runs when the kind group is clicked.
    virtual void RadioGroupClick() = 0;
    void BitBtnOKClick() { Confirm(); }
    void BitBtnCloseClick() { Cancel(); }

    QGroupBox* RadioGroup = nullptr; // "类型"
    QButtonGroup* RadioGroupItems = nullptr;
    QGroupBox* RadioGroupBitCount = nullptr;
    QButtonGroup* RadioGroupBitCountItems = nullptr;
    QGroupBox* GroupBox1 = nullptr; // "设置密码"
    QLabel* Label1 = nullptr;
    // Masked.
    QLineEdit* EditPassWord = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnClose = nullptr;
};
