#pragma once
// TfrmInPutDlg: the options of Tormalune's single-picture import ("图片导入"): the offsets, the
// import mode and, for Pak and Min archives, the compression choice ("压缩" at first). The main
// window shows it (ShowCompression for kinds 3 and 4) and imports.
#include "ImportOptionsDlg.h"

class TfrmInPutDlg : public TImportOptionsDlg {
public:
    explicit TfrmInPutDlg(QWidget* Parent = nullptr) : TImportOptionsDlg(Parent, 1) {}
};
