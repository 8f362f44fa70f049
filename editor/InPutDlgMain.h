#pragma once
// TfrmInPutDlg: the options of a single-picture import ("图片导入"): the offsets, the import
// mode and, for Pak archives, the compression choice. The main window shows it and imports.
#include "DialogBase.h"

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QSpinBox;

class TfrmInPutDlg : public TDialogBase {
    Q_OBJECT
public:
    explicit TfrmInPutDlg(QWidget* Parent = nullptr);

    // The import mode: 0 "覆盖图片", 1 "插入图片", 2 "尾部添加" (the default).
    int ImportMode() const;
    void SetImportMode(int Index);
    // The compression choice: 0 "不压缩" (the default), 1 "压缩". Kept while the group is hidden.
    int Compression() const;
    void SetCompression(int Index);
    // Shows the compression group (Pak archives) or hides it, and sizes the dialog to match.
    void ShowCompression(bool Show);

    void BitBtnOKClick() { Confirm(); }
    void BitBtnCloseClick() { Cancel(); }

    QGroupBox* RzGroupBox1 = nullptr; // "坐标"
    QSpinBox* EditX = nullptr;
    QSpinBox* EditY = nullptr;
    QGroupBox* RadioGroup = nullptr; // "导入方式"
    QButtonGroup* RadioGroupItems = nullptr;
    QGroupBox* RadioGroup1 = nullptr; // "是否压缩"
    QButtonGroup* RadioGroup1Items = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnClose = nullptr;
};
