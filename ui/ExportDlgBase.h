#pragma once
// The frame of the batch export dialog both editors show ("批量导出图片"): the folder with its
// picker, the index range, the picture kinds, the progress bar and the buttons' common
// handling, with the folder check before an export. Each editor derives its own dialog, which
// adds its buttons and runs the export.
#include "DialogBase.h"

#include <QStringList>

#include <initializer_list>
#include <string>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QToolButton;

class TExportDlgBase : public TDialogBase {
    Q_OBJECT
public:
    // A dialog of Width x Height offering the picture kinds Formats, the first one checked.
    TExportDlgBase(QWidget* Parent, int Width, int Height, const QStringList& Formats);

    // Sets the range fields to nStart and nStop, the progress bar to 0 of 100, and shows the
    // dialog modally.
    void Open(int nStart, int nStop);
    void BitBtnCloseClick();
    // The folder picker "浏览文件夹"; a chosen folder goes into EditFileDir.
    void EditFileDirButtonClick();
    // The checked picture kind, an index into the dialog's kinds.
    int ImageFormat() const;
    void SetImageFormat(int Index);

    QLabel* RzLabel = nullptr; // "图片所在文件夹:"
    QLineEdit* EditFileDir = nullptr;
    QToolButton* EditFileDirButton = nullptr;
    QGroupBox* GroupBox1 = nullptr; // "图片编号"
    QLabel* RzLabel1 = nullptr;
    QSpinBox* EditX = nullptr;
    QLabel* RzLabel2 = nullptr;
    QSpinBox* EditY = nullptr;
    QGroupBox* RadioGroupImageFormat = nullptr; // "导出文件格式"
    QButtonGroup* RadioGroupImageFormatItems = nullptr;
    QProgressBar* ProgressBar = nullptr;

protected:
    static const QString ExportDone;
    static const QString ExportFailed;

    // A button of the dialog's bottom row at (X, Y); Return does not press it unless it is
    // made the default. Every such button is disabled while an export runs.
    QPushButton* AddButton(const QString& Text, int X, int Y);
    void SetButtonsEnabled(bool Enabled);
    // The trimmed folder text, ending in "/" (which takes the place of its final characters of
    // Separators). False, after telling the user, when it is empty or the folder is missing.
    bool TakeFolder(std::string& Folder, const char* Separators);

private:
    std::vector<QPushButton*> FButtons;
};
