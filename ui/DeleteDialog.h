#pragma once
// The delete dialog both editors show ("删除图片"): it deletes a range of entries of the open
// archive (g_GameImages), or replaces them by empty pictures, and runs the operation itself.
// A failure is told with its reason; where the reason is also kept (a log file, the collected
// messages) is each program's own: LogFailure.
#include "DialogBase.h"

#include "EditRecovery.h"
#include "EventPump.h"

#include <string>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class TGameImages;

class TDeleteDialog : public TDialogBase {
    Q_OBJECT
public:
    explicit TDeleteDialog(QWidget* Parent = nullptr);

    // Resets the progress bar, puts nIndex into both index edits and shows the dialog modally.
    void Open(int nIndex);
    // Deletes or blanks the range of the edits in the open archive.
    void BitBtnOKClick();
    void BitBtnCloseClick();
    // Progress callback of Delete and Fill: one step per entry.
    void DeleteProgress(TGameImages* Sender);

    // The checked mode: 0 delete, 1 replace by empty pictures.
    int Mode() const;
    void SetMode(int Index);

    // True when the last run failed and the archive could not be read back from its files:
    // it is then closed (no pictures), and the main window lets it go.
    bool ArchiveLost() const { return FArchiveLost; }

    // Set by the window that shows the archive (its archive view's RunRecovery): a failed
    // run reads the archive again, and tells it, as the window's own edits do. Unset: the
    // dialog reads the archive again itself.
    TRunRecovery Recovery;

    QGroupBox* GroupBox1 = nullptr; // "图片编号"
    QLabel* RzLabel1 = nullptr;
    QSpinBox* EditX = nullptr;
    QLabel* RzLabel2 = nullptr;
    QSpinBox* EditY = nullptr;
    QGroupBox* RadioGroup = nullptr; // "删除方式"
    QButtonGroup* RadioGroupItems = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnClose = nullptr;
    QProgressBar* ProgressBar = nullptr;

protected:
    // Closing (Escape and the close box included) is allowed only while no run is busy.
    bool CanClose() const override;
    // Keeps the reason of a failed run where the program keeps such reasons.
    virtual void LogFailure(const std::string& Reason) = 0;

private:
    bool FArchiveLost = false;
    TEventThrottle FProcessPump;
};
