#pragma once
// TfrmMain: Saldrevik's main window. The folder tree and the archive list on the left; the
// toolbar, the preview with its progress bar and the thumbnail grid on the right; five
// status panes. Every way of opening an archive ends in OpenArchive.
#include "GameImages.h"
#include "PreviewImage.h"
#include "RecentFiles.h"
#include "StringList.h"

#include <QImage>
#include <QMainWindow>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>

class QFileSystemModel;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class QAction;
class QUrl;
class TArchiveView;
class TThumbGrid;
class TfrmInPutDlg;
class TfrmXYDlg;
class TFrmCreateData;
class TfrmInPutManyDlg;
class TFrmPassword;
class TFrmChangePassword;
class TfrmDelDlg;
class TfrmConvertDlg;
class TfrmOutPutDlg;

// The recent archives, newest first, at most 20; created and freed by the main window.
extern std::unique_ptr<TStringList> g_RecentFiles;
// The folder chosen in the folder tree ("" until the first choice).
extern std::string g_sCurrentDir;

// The archive kind of a file by its extension (case-blind); for ".Pak" also by the magic text
// at its start. Any extension that is not ".Wis", ".Wzl" or a recognised ".Pak" is WIL.
// A ".Pak" or ".Min" that starts as a Pak of Tormalune's family raises that error; file
// errors while reading a ".Pak" or ".Min" start are raised.
TImageType GetArchiveKind(const std::string& FileName);

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // AppPath: the program folder to use; empty takes the executable's folder when it is
    // writable, else ~/.config/Saldrevik/.
    explicit TfrmMain(const std::string& AppPath = {});
    ~TfrmMain() override;

    // The opening road: derives the kind, creates the archive, asks for a Pak password,
    // loads it with the progress bar and sizes the grid. Catches every error; a failed
    // opening leaves no archive open.
    void OpenArchive(const std::string& FileName);
    // Frees the open archive and empties the grid, the preview and the status panes.
    void CloseArchive();

    void ArchiveBeginRead(TGameImages* Sender);
    void ArchiveRead(TGameImages* Sender);
    void ArchiveEndRead(TGameImages* Sender);

    void DrawGridDrawCell(QPainter& Painter, int ACol, int ARow, const QRect& Rect);
    void DrawGridSelectCell(int ACol, int ARow, bool& CanSelect);
    void RzSplitter1Resize();
    void PopupMenu_TransparentClick();

    // Writes an unhandled error's message to the log with a time stamp.
    void OnProgramException(const std::string& Message);

    void ToolButtonOpenFileClick();
    // 批量导入: the batch import dialog for the selected entry, then the status refresh.
    void ToolButtonAddManyClick();
    // 删除: the delete dialog for the selected entry, then the status panes and the grid.
    void ToolButtonDelClick();
    // 数据转换: the conversion dialog; the open archive is not involved.
    void ToolButtonConvertDataClick();
    // 批量导出: the batch export dialog from the current cell to the last entry.
    void ToolButtonSaveManyBMPClick();
    // Grid rows for the picture count, grid and preview repainted, and the status panes of the
    // remembered selection.
    void StatusRefresh();
    // Reads the selected cell's picture, size and offsets again after an edit, so that the
    // preview and the status panes show what the archive holds there now (nothing when the
    // selection lies past the last picture).
    void RefreshSelection();
    void RzToolButtonCloseFileClick();
    void ToolButtonCloseClick();

    // The toolbar commands that work in the main window.
    // 导入: one picture file into the open archive at the grid's current cell.
    void ToolButtonAddClick();
    // 导出: the picture of the current cell as a picture file named after its number.
    void ToolButtonSaveBMPClick();
    // The export dialog's file-type change for picture Index: sets g_btSaveFormat from the
    // 1-based FilterIndex and g_sSaveFileName to the folder of FileName + the number + the
    // type's extension, and returns that name.
    QString SaveDialog1TypeChange(int FilterIndex, const QString& FileName, int Index);
    // 坐标: edits the offset of the current cell's picture.
    void ToolButtonXYClick();
    // 新建: creates a new empty archive file; the open archive stays open.
    void ToolButtonCreateFileClick();
    // 优化 and 优化所有: trim the current cell's picture, or every picture.
    void RzToolButtonChangeImageSizeClick();
    void RzToolButtonChangeImageSizeAllClick();
    // 密码管理: the Pak password list.
    void ToolButtonPassWordClick();
    // 密码更改: the password change dialog for the open archive.
    void ToolButtonChangePassWordClick();
    // 官方网站: opens the stored home-page address when it is an http or https address.
    void ToolButtonHomePageClick();
    // Picture number of the grid's current cell (row x columns + column).
    int CellIndex() const;

    // Opens a web address (QDesktopServices::openUrl); tests put a recorder here.
    std::function<bool(const QUrl&)> OpenUrl;

    void LoadRecentFiles();
    void RecentFileMenuClick(QAction* Item);
    void TimerStartTimer();
    void RzShellTree1Click();
    void FillFileList(const std::string& Folder);
    void ListBoxFileNameDblClick();
    // Ctrl+F: asks for a name and opens the first listed archive of that name. True when
    // the key was consumed.
    bool ListBoxFileNameKeyDown(QKeyEvent* Event);
    // Selects Folder in the folder tree.
    void SelectTreeFolder(const std::string& Folder);

    // Makes the archive object for a file; tests put a counting archive here.
    std::function<std::unique_ptr<TGameImages>(const std::string&, TImageType)> ArchiveFactory;

    // What both editors show of the open archive: grid, preview, status panes, progress bar,
    // recent files, the opening road; the controls below that it makes point into it.
    TArchiveView* View = nullptr;
    // Controls, named as the commands refer to them.
    QSplitter* SplitterMain = nullptr; // left column | right column
    QSplitter* SplitterLeft = nullptr; // folder tree / archive list
    QSplitter* RzSplitter1 = nullptr;  // toolbar and preview / grid
    QTreeView* RzShellTree1 = nullptr;
    QFileSystemModel* ShellModel = nullptr;
    QListWidget* ListBoxFileName = nullptr;
    QToolBar* RzToolbar1 = nullptr;
    QToolButton* ToolButtonOpenFile = nullptr;
    QToolButton* ToolButtonCreateFile = nullptr;
    QToolButton* ToolButtonPassWord = nullptr;
    QToolButton* ToolButtonChangePassWord = nullptr;
    QToolButton* ToolButtonAdd = nullptr;
    QToolButton* ToolButtonSaveBMP = nullptr;
    QToolButton* ToolButtonAddMany = nullptr;
    QToolButton* ToolButtonSaveManyBMP = nullptr;
    QToolButton* ToolButtonXY = nullptr;
    QToolButton* ToolButtonDel = nullptr;
    QToolButton* ToolButtonConvertData = nullptr;
    QToolButton* RzToolButtonCloseFile = nullptr;
    QToolButton* ToolButtonHomePage = nullptr;
    QToolButton* RzToolButtonChangeImageSize = nullptr;
    QToolButton* RzToolButtonChangeImageSizeAll = nullptr;
    QToolButton* ToolButtonClose = nullptr;
    QMenu* PopupMenuDown = nullptr;
    QScrollArea* ScrollBox = nullptr;
    TPreviewImage* Image = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* PopupMenu_Transparent = nullptr;
    QProgressBar* ProgressBar = nullptr;
    TThumbGrid* DrawGrid = nullptr;
    QLabel* StatusPane1 = nullptr;
    QLabel* StatusPane2 = nullptr;
    QLabel* StatusPane3 = nullptr;
    QLabel* StatusPane4 = nullptr;
    QLabel* StatusPane5 = nullptr;
    QTimer* TimerStart = nullptr;
    // The dialogs, made once with the window and shown modally on demand.
    TfrmInPutDlg* frmInPutDlg = nullptr;
    TfrmXYDlg* frmXYDlg = nullptr;
    TFrmCreateData* FrmCreateData = nullptr;
    TFrmPassword* FrmPassword = nullptr;
    TFrmChangePassword* FrmChangePassword = nullptr;
    // The batch import dialog, made once with the window.
    TfrmInPutManyDlg* frmInPutManyDlg = nullptr;
    // The delete and conversion dialogs, made once with the window.
    TfrmDelDlg* frmDelDlg = nullptr;
    TfrmConvertDlg* frmConvertDlg = nullptr;
    // The batch export dialog, made once with the window.
    TfrmOutPutDlg* frmOutPutDlg = nullptr;

    // The toolbar buttons in order.
    std::vector<QToolButton*> ToolButtons() const;
    // Buttons whose commands are not built yet: they stay disabled.
    std::set<QToolButton*> PendingCommands;

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildWindow();
    QToolButton* AddToolButton(const QString& Caption, int Icon);
    // Enables a button unless its command is still pending.
    void EnableButton(QToolButton* Button, bool Enabled);

    // After a failed edit: reads the open archive again from its files, so that what is shown
    // is what the files hold; lets it go when that fails. What the failure message adds: the
    // sentence that it was closed, or the warning of the archive read again (ui/ArchiveView).
    [[nodiscard]] QString ReloadArchive();
    // Closes the open archive as the close command does (an archive lost by a failed edit too).
    void LetArchiveGo();
    // True, after telling the user, when the open archive refuses edits.
    bool RefuseReadOnly();

    std::string FOpenDialogFileName;
    // Last names of the picture open dialog, the export dialog and the new-archive dialog,
    // and the export dialog's file type (1-based).
    std::string FOPD1FileName, FSaveDialog1FileName, FSaveDialog2FileName;
    int FSaveDialog1FilterIndex = 1;
    int FOPD1FilterIndex = 1;
};
