#pragma once
// The frame of both editors' conversion dialogs ("数据转换"): the source and target rows
// ("旧文件:", "新文件:", each an edit with a picker button), the password group, the "转换" and
// "取消" buttons and the progress bar; a conversion that holds the busy flag, keeps the dialog
// open and its controls disabled while it runs, and tells how it went. Each editor derives
// its dialog with its types and its conversion.
#include "DialogBase.h"
#include "EventPump.h"

#include <string>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

class TConvertDlgBase : public TDialogBase {
    Q_OBJECT
public:
    explicit TConvertDlgBase(QWidget* Parent = nullptr);

    // Resets the caption and the progress bar and shows the dialog modally; its modal result.
    int Open();
    // Picks the source archive and proposes the target beside it.
    virtual void EditFileDirButtonClick() = 0;
    // Picks the target archive.
    virtual void EditSaveDirButtonClick() = 0;
    // Runs the conversion (nothing while another command is busy) and tells how it went:
    // "转换成功 ！！！", or "转换失败 ！！！" with the reason; nothing when the user declined.
    void BitBtnOKClick();
    void BitBtnCloseClick();
    // The type chosen: what the editor's dialog shows and proposes for it.
    virtual void RadioGroupClick() = 0;

    // The checked conversion type (the editor's items) and compression item (-1: none).
    int Kind() const;
    // Checks type Index as a click does.
    void SetKind(int Index);
    int Compression() const;

    QGroupBox* RadioGroup = nullptr; // "转换类型", made by the editor's dialog
    QButtonGroup* RadioGroupItems = nullptr;
    QGroupBox* RadioGroup1 = nullptr; // "是否压缩", made by the editor's dialog
    QButtonGroup* RadioGroup1Items = nullptr;

    QLabel* RzLabel = nullptr;
    QLineEdit* EditFileDir = nullptr;
    QToolButton* EditFileDirButton = nullptr;
    QLabel* RzLabel1 = nullptr;
    QLineEdit* EditSaveDir = nullptr;
    QToolButton* EditSaveDirButton = nullptr;
    QGroupBox* GroupBox1 = nullptr; // "设置密码"
    QLabel* Label1 = nullptr;
    QLineEdit* EditPassWord = nullptr; // masked
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnClose = nullptr;
    QProgressBar* ProgressBar = nullptr;

protected:
    // Places the source row at Top (its label, then its edit and button below) and the target
    // row under it, Width wide from the left margin.
    void PlaceFileRows(int Top, int Width);
    // Places the password group at Top, Width wide.
    void PlacePassword(int Top, int Width);
    // Sizes the dialog Width x Height with the buttons at ButtonTop and the bar at the bottom.
    // On a screen too short for it (1024 x 768 at scale 2) the dialog is as tall as the screen
    // lets it be and its controls scroll, so that none is left off the screen.
    void PlaceBottom(int Width, int Height, int ButtonTop);
    // Before picture Index of Count is converted: the bar and the caption ("数据转换(n/m)") at
    // the rate Pump allows, and always at the last picture; pending events are processed then.
    void ShowProgress(int Index, int Count, TEventThrottle& Pump);
    // Once the type group is made: it is locked while a conversion runs, and a click in it
    // runs RadioGroupClick.
    void WatchTypes();
    // The conversion of the trimmed Source into the trimmed Target; false with Failure set when
    // it did not complete, or with Cancelled when the user declined (no message). Errors it
    // raises are told as failures.
    virtual bool RunConvert(const std::string& Source, const std::string& Target,
                            std::string& Failure, bool& Cancelled) = 0;
    // Tab order as the dialog shows its fields: the Top widgets (the type group), the file
    // rows, the Middle widgets (the groups between them and the password), the password, the
    // buttons.
    void OrderTabs(const QList<QWidget*>& Top, const QList<QWidget*>& Middle);
    // Run with the reason of a failed conversion before it is told.
    virtual void ConversionFailed(const std::string& Failure) { (void)Failure; }
    // Also disabled while a conversion runs (beside the buttons and the file rows).
    std::vector<QWidget*> FLockedWhileBusy;
    // Closing (Escape and the close box included) is allowed only while no conversion is busy.
    bool CanClose() const override;

private:
    void SetControlsEnabled(bool Enabled);
    // The fields lie on FBody, inside FScroll, above FBottom with the buttons and the bar.
    QScrollArea* FScroll = nullptr;
    QWidget* FBody = nullptr;
    QWidget* FBottom = nullptr;
};
