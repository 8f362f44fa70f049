#pragma once
// TfrmInPutDlg: the options of a single-picture import ("图片导入"): the offsets, the import
// mode and, for Pak archives, the compression choice ("不压缩" at first). The main window
// shows it and imports.
#include "ImportOptionsDlg.h"

class TfrmInPutDlg : public TImportOptionsDlg {
public:
    explicit TfrmInPutDlg(QWidget* Parent = nullptr) : TImportOptionsDlg(Parent, 0) {}
};
