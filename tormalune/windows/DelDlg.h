#pragma once
// TfrmDelDlg: Tormalune's delete dialog ("删除图片", the dialog both editors share). Tormalune
// keeps no log file: the reason of a failed run joins the collected error messages, besides
// being told.
#include "DeleteDialog.h"

class TfrmDelDlg : public TDeleteDialog {
    Q_OBJECT
public:
    explicit TfrmDelDlg(QWidget* Parent = nullptr) : TDeleteDialog(Parent) {}

protected:
    void LogFailure(const std::string& Reason) override;
};
