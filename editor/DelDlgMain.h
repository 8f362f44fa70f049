#pragma once
// TfrmDelDlg: deletes a range of entries of the open archive (g_GameImages), or replaces them
// by empty pictures ("删除图片"). It runs the operation itself.
#include "DialogBase.h"

#include "EventPump.h"

class QButtonGroup;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class TGameImages;

class TfrmDelDlg : public TDialogBase {
    Q_OBJECT
public:
    explicit TfrmDelDlg(QWidget* Parent = nullptr);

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

private:
    bool FArchiveLost = false;
    TEventThrottle FProcessPump;
};
