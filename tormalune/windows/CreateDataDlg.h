#pragma once
// TFrmCreateData: Tormalune's new-archive dialog ("新建"): kinds "Wil" (0, the default), "Wis"
// (1, never confirmed), "Wzl" (2), "Pak" (3) and "Min" (4), the bit depth of a WIL and the
// password of a Pak or Min. The main window creates the file. The password typed stays for
// the next showing.
#include "NewArchiveDialog.h"

class QShowEvent;

class TFrmCreateData : public TNewArchiveDialog {
    Q_OBJECT
public:
    explicit TFrmCreateData(QWidget* Parent = nullptr);

    // An empty password field gets the default password (g_sTormaluneDefaultPassword); then
    // RadioGroupClick.
    void FormShow();
    // Shows the dialog modally (FormShow first); its modal result.
    int ShowModal();
    // Shows the depth group only for "Wil" and the password group for "Pak" and "Min"; the
    // buttons are enabled unless the kind is "Wis".
    void RadioGroupClick() override;

protected:
    void showEvent(QShowEvent* Event) override;
};
