#pragma once
// TFrmCreateData: Saldrevik's new-archive dialog ("新建", ui/NewArchiveDialog): kinds "Wil" (0,
// the default), "Wis" (1), "Wzl" (2) and "Pak" (3), the password preset to the default Pak
// password. The main window creates the file.
#include "NewArchiveDialog.h"

class TFrmCreateData : public TNewArchiveDialog {
    Q_OBJECT
public:
    explicit TFrmCreateData(QWidget* Parent = nullptr);

    // Shows the depth group only for "Wil" and the password group only for "Pak"; the
    // buttons are enabled unless the kind is "Wis", which can never be confirmed. Until the
    // kind group is first clicked, both groups show.
    void RadioGroupClick() override;
};
