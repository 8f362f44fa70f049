#pragma once
// The options dialog of a single-picture import ("图片导入"), the same in both editors: the
// offsets, the import mode and the compression choice, whose group the main window shows for
// archives that take it. Each editor's TfrmInPutDlg is this dialog with its own first
// compression choice; the main window shows it and imports.
#include "DialogBase.h"

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QSpinBox;

class TImportOptionsDlg : public TDialogBase {
    Q_OBJECT
public:
    // Compression: the compression item checked at first (0 "不压缩", 1 "压缩").
    TImportOptionsDlg(QWidget* Parent, int Compression);

    // The import mode: 0 "覆盖图片", 1 "插入图片", 2 "尾部添加" (the default).
    int ImportMode() const;
    void SetImportMode(int Index);
    // The compression choice: 0 "不压缩", 1 "压缩". Kept while the group is hidden.
    int Compression() const;
    void SetCompression(int Index);
    // Shows the compression group or hides it, and sizes the dialog to match.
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
