#pragma once
// TfrmXYDlg: Saldrevik's offset dialog ("偏移坐标", ui/OffsetDialog): one picture's offsets,
// which the main window reads and applies.
#include "OffsetDialog.h"

class TfrmXYDlg : public TOffsetDialog {
public:
    explicit TfrmXYDlg(QWidget* Parent = nullptr) : TOffsetDialog(Parent) {}
};
