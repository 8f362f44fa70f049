#pragma once
// TfrmConfig: the settings dialog ("设置参数"). It shows the game folder; the single-import
// clipping and the batch import's offset correction are kept hidden and written back as they
// were read. Reads and writes the settings file (SettingsFile, section "Config")
// key by key. Confirms with the framework's OK result (QDialog::Accepted), cancels with its
// Cancel result.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

class TfrmConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConfig(QWidget* Parent = nullptr);

    // Loads the settings into the dialog, shows it modally and returns its modal result.
    int Open();
    // Stores the settings; the dialog then closes with the OK result. A setting that cannot be
    // written is told with the reason and the dialog stays open.
    void btnOkClick();
    void btnCancelClick();
    // The folder picker "浏览文件夹", starting at the trimmed folder text.
    void btnPathClick();

    QLabel* lbl1 = nullptr; // "游戏目录:"
    // The game folder text; btnPathButton is its button.
    QLineEdit* btnPath = nullptr;
    QToolButton* btnPathButton = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    // Hidden.
    QCheckBox* chkSingleClip = nullptr;
    QLabel* lbl2 = nullptr;
    // The offset edits with their up-downs (the spin boxes' own arrows, -32766 to 32767);
    // edtAdjustX and udAdjustX are one control, as are edtAdjustY and udAdjustY.
    QSpinBox* edtAdjustX = nullptr;
    QSpinBox* udAdjustX = nullptr;
    QLabel* lbl3 = nullptr;
    QSpinBox* edtAdjustY = nullptr;
    QSpinBox* udAdjustY = nullptr;
};
