#pragma once
// The batch import dialog both editors show ("批量导入图片"): what to import (pictures with
// offsets, pictures, offsets, empty pictures), the picture folder, the index range, the mode,
// where the offsets come from and the compression choice, with the rules that enable and
// label them. Each editor derives its own dialog, which sizes it, picks the folder and runs
// the import.
#include "DialogBase.h"

#include <QStringList>

#include <cstddef>
#include <string>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

class TBatchImportDlgBase : public TDialogBase {
    Q_OBJECT
public:
    explicit TBatchImportDlgBase(QWidget* Parent = nullptr);

    // Sets the controls' states for the content and the mode (a click in either group).
    virtual void RadioGroup1Click();
    void BitBtnCloseClick();

    // The checked items of the radio groups (-1 when none).
    int Content() const;
    int Mode() const;
    int Compression() const;
    void SetContent(int Index);
    void SetMode(int Index);
    // The default offsets typed in EditXY ("x,y"): the trimmed text split twice at ",", each
    // part read as a number (0 when it is none). SplitLimit: the editor's limit of the split.
    void DefaultOffsets(size_t SplitLimit, int& X, int& Y) const;

    // Why pictures cannot be imported from Folder (the folder text, "/" at its end or not), in
    // which a scan found Files pictures: no folder was given, it does not exist, it cannot be
    // listed, or it holds no BMP, PNG or TGA file. Empty when Files is above 0.
    static QString FolderRefusal(const std::string& Folder, int Files);

    // Controls, named as the import refers to them.
    QGroupBox* RadioGroup1 = nullptr; // "导入内容"
    QButtonGroup* RadioGroup1Items = nullptr;
    QLabel* RzLabel = nullptr;
    QLineEdit* EditFileDir = nullptr;
    QToolButton* EditFileDirButton = nullptr;
    QGroupBox* GroupBox2 = nullptr; // "图片索引号"
    QLabel* RzLabel1 = nullptr;
    QSpinBox* EditX = nullptr;
    QLabel* RzLabel2 = nullptr;
    QSpinBox* EditY = nullptr;
    QGroupBox* RadioGroup3 = nullptr; // "导入方式"
    QButtonGroup* RadioGroup3Items = nullptr;
    QGroupBox* GroupBox4 = nullptr; // "坐标获得方式"
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QLineEdit* EditXY = nullptr;
    QGroupBox* RadioGroup2 = nullptr; // "是否压缩"
    QButtonGroup* RadioGroup2Items = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnClose = nullptr;
    QProgressBar* ProgressBar = nullptr;

protected:
    // Closing (Escape and the close box included) is allowed only while no run is busy.
    bool CanClose() const override;
    // Shows the dialog modally for a run from picture nIndex to the open archive's last one:
    // the bar emptied, the range preset, the compression group holding Items (the previous
    // choice kept when it is one of them) and shown with ShowCompression, the bottom laid out.
    void ShowForRange(int nIndex, const QStringList& Items, bool ShowCompression);
    // Places the buttons and the progress bar below the last visible group.
    virtual void LayOutBottom() = 0;
    // Sizes the dialog Width x Height with the buttons at ButtonTop and the bar at the bottom.
    void PlaceBottom(int Width, int Height, int ButtonTop);
};
