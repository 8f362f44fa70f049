#pragma once
// TfrmDelDlg: Saldrevik's delete dialog ("删除图片", ui/DeleteDialog); the reason of a failed
// run also goes to the log.
#include "DeleteDialog.h"

class TfrmDelDlg : public TDeleteDialog {
    Q_OBJECT
public:
    explicit TfrmDelDlg(QWidget* Parent = nullptr) : TDeleteDialog(Parent) {}

protected:
    void LogFailure(const std::string& Reason) override;
};
