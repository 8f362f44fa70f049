#pragma once
// TfrmMain: Tormalune's main window. The toolbar and the preview above, the thumbnail grid of
// 80 x 80 cells below, four status panes. Beside the preview the animation group (hidden) and
// the quick-search group (shown only with the setting QuickLoad). Every way of opening an
// archive (the Open button, the recent-file menu, a drop, the monster menu) ends in
// OpenArchive. Everything runs on the window thread; g_boBusy keeps commands away from an
// archive being read or rewritten.
#include "GameImages.h"
#include "PreviewImage.h"

#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// "请先打开资源文件.": the answer to a command that needs an open archive when none is open.
QString TormNoArchiveText();

class TFolderIndex;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class TArchiveView;
class TThumbGrid;
class TfrmConfig;
class TfrmDelDlg;
class TfrmOutPutDlg;
class TfrmXYDlg;
class TFrmCreateData;
class TfrmConvertDlg;
class TfrmInPutDlg;
class TfrmInPutManyDlg;

// The program's name in the window caption.
extern const char* const Ferrox;

// The archive kind of a file: 1 ".Wis", 2 ".Wzl" (ASCII case ignored); a ".Pak" or ".Min"
// whose first five bytes name one of the Pak family (IsVantzFile) 3 or 4; everything else 0
// (WIL). A ".Pak" or ".Min" that is not of the family is 0 too. Errors reading it are raised.
uint8_t GetArchiveKind(const std::string& FileName);

// The rectangle a thumbnail of GW x GH is drawn into in the cell Rect: the cell counts one
// pixel more than Rect each way (its right and bottom edge included), a picture larger than
// that is shrunk along its longer side (rounded half to even), and the result is centred.
QRect CellPictureRect(int GW, int GH, const QRect& Rect);

// The background of the preview: it fills the scroll box and carries the information overlay
// and the guide rectangle, drawn on its bitmap.
class TPreviewGround : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewGround(QWidget* Parent = nullptr);
    // The bitmap the overlay is drawn on; it is painted at (0, 0).
    QImage Bitmap;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

public:
    std::function<void()> OnClick;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // AppPath: the program folder to use; empty takes the executable's folder when it is
    // writable, else ~/.config/Tormalune/.
    explicit TfrmMain(const std::string& AppPath = {});
    ~TfrmMain() override;

    // ---- start-up and shut-down ----
    // Appends an unhandled error's message to the collected messages; nothing is shown.
    void OnProgramException(const std::string& Message);
    // The file the collected messages are written to at exit ("SaldrevikLog.txt" in the
    // working folder); tests put it in a folder of their own.
    std::string LogFileName = "SaldrevikLog.txt";
    void FormShow();
    void ToolButtonCloseClick();

    // ---- recent files and dropped files ----
    void LoadRecentFiles();
    void RecentFileMenuClick(QAction* Item);
    // Takes dropped files in turn: each one's name with the extension ".wzl" (the file found
    // in any letter case) is opened; the first that opens ends the drop.
    void DropFiles(const std::vector<std::string>& Files);

    // ---- opening and closing ----
    void ToolButtonOpenFileClick();
    // Opens FileName as the open archive; Password, when not empty, opens a Pak or Min
    // without asking. True when it is open and shown. Catches every error; a failed opening
    // leaves no archive open.
    bool OpenArchive(const std::string& FileName, const std::string& Password);
    void RzToolButtonCloseFileClick();

    // ---- the grid and the preview ----
    void DrawGridDrawCell(QPainter& Painter, int ACol, int ARow, const QRect& Rect);
    void DrawGridSelectCell(int ACol, int ARow, bool& CanSelect);
    void RzSplitter1Resize();
    void chkShowLineClick();
    void PopupMenu_TransparentClick();
    void chkTransparentClick();
    // Moves the grid's current cell to picture Index (clamped into the grid).
    void SelectImageCell(int Index);
    void Timer1Timer();
    // Picture number of the grid's current cell (row x columns + column).
    int CellIndex() const;
    // The information text of the overlay as last written.
    const QString& OverlayText() const { return FOverlayText; }

    // ---- settings, the monster menu, the animation ----
    void btnConfigClick();
    void BuildMonsterMenu();
    void MonsterMenuClick(QAction* Item);
    void SetPlaying(bool On);

    // ---- the quick-search browser and the animation (TormaluneBrowser.cpp) ----
    // The user's choice of a category lists its archives; of an archive, opens it and lists
    // its names; of a name or an action, shows its first frame.
    void cbbCategoryChange();
    void cbbFileListChange();
    void cbbNameListChange();
    void cbbActionListChange();
    // The sex choice moves every human or weapon name 600 frames on ("女") or back ("男").
    void rgSexClick();
    // One tick of the animation: shows m_nPlayFrame and moves on; after the last frame of the
    // run it starts over, and stops unless "循环播放" is checked.
    void tmrPlayTimer();
    // Shows picture m_nPlayFrame in the preview with its overlay; the status bar stays.
    void ShowFrame();

    // ---- the imports and the conversion (TormaluneImport.cpp, MonsterImport.cpp) ----
    // Imports the picture files chosen (one or several) at the current cell.
    void ToolButtonAddClick();
    void ToolButtonAddManyClick();
    void ToolButtonConvertDataClick();
    // The monster batch import's folder field: picks the folder of monster folders.
    void btnPathButtonClick();
    // Imports every monster folder of the folder field's folder.
    void btnBatchClick();
    // Imports the action sub-folders of a folder named after a known monster into its game
    // archive at the frames of its actions; what did not go in is told at the end. Archives,
    // when given, is the game's "Data" folder listed once for a batch of monsters.
    void BatchImportMonster(const std::string& Folder, const TFolderIndex* Archives = nullptr);

    // ---- commands (TormaluneCommands.cpp) ----
    void ToolButtonSaveBMPClick();
    // The export dialog's file-type change for picture Index: g_btSaveFormat from the 1-based
    // FilterIndex and g_sSaveFileName := the folder of FileName + the number + the type's
    // extension; returns that name.
    QString SaveDialog1TypeChange(int FilterIndex, const QString& FileName, int Index);
    void ToolButtonXYClick();
    void ToolButtonCreateFileClick();
    void btnChangePakPwdClick();
    void ToolButtonDelClick();
    void ToolButtonSaveManyBMPClick();
    void RzToolButtonPrevClick();
    void RzToolButtonGotoClick();
    void RzToolButtonNextClick();
    void ImageClick();
    // Nudges the current picture's offset by one for the keys A, D, W and S.
    void NudgeOffset(int Key);

    // Makes the archive object for a file of a kind; tests put their own archives here.
    std::function<std::unique_ptr<TGameImages>(const std::string&, uint8_t)> ArchiveFactory;

    // The window's own state: game folder, the open dialog's filter, whether an import ran,
    // the animation frame.
    std::string m_sGamePath;
    int m_nFilterIndex = 0;
    bool m_boImported = false;
    int m_nPlayFrame = 0;

    // What both editors show of the open archive: grid, preview, status panes, progress bar,
    // recent files, the opening road; the controls below that it makes point into it.
    TArchiveView* View = nullptr;
    // Controls, named as the commands refer to them.
    QSplitter* RzSplitter1 = nullptr;
    QToolBar* RzToolbar1 = nullptr;
    QToolButton* ToolButtonOpenFile = nullptr;
    QToolButton* ToolButtonCreateFile = nullptr;
    QToolButton* ToolButtonAdd = nullptr;
    QToolButton* ToolButtonSaveBMP = nullptr;
    QToolButton* ToolButtonAddMany = nullptr;
    QToolButton* ToolButtonSaveManyBMP = nullptr;
    QToolButton* ToolButtonXY = nullptr;
    QToolButton* ToolButtonDel = nullptr;
    QToolButton* ToolButtonConvertData = nullptr;
    QToolButton* RzToolButtonPrev = nullptr;
    QToolButton* RzToolButtonGoto = nullptr;
    QToolButton* RzToolButtonNext = nullptr;
    QToolButton* btnConfig = nullptr;
    QToolButton* btnChangePakPwd = nullptr;
    QToolButton* RzToolButtonCloseFile = nullptr;
    QMenu* PopupMenuDown = nullptr;
    QMenu* pmLoadByMonName = nullptr;
    QWidget* RzPanel = nullptr;
    QScrollArea* ScrollBox = nullptr;
    TPreviewGround* imgGround = nullptr;
    TPreviewImage* Image = nullptr;
    QLabel* pnlImageInfo = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* PopupMenu_Transparent = nullptr;
    QProgressBar* ProgressBar = nullptr;
    TThumbGrid* DrawGrid = nullptr;
    QLabel* StatusPane1 = nullptr;
    QLabel* StatusPane2 = nullptr;
    QLabel* StatusPane3 = nullptr;
    QLabel* StatusPane4 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* tmrPlay = nullptr;
    // The animation group (hidden).
    QGroupBox* grpAnimation = nullptr;
    QSpinBox* udStartFrame = nullptr;
    QSpinBox* udInterval = nullptr;
    QSpinBox* udFrameCount = nullptr;
    QPushButton* btnPlay = nullptr;
    QPushButton* btnStop = nullptr;
    QCheckBox* chkCyclePlay = nullptr;
    QCheckBox* chkShowLine = nullptr;
    QCheckBox* chkTransparent = nullptr;
    QCheckBox* chkOffset = nullptr;
    // The quick-search group (shown with QuickLoad).
    QGroupBox* grp1 = nullptr;
    QComboBox* cbbCategory = nullptr;
    QComboBox* cbbFileList = nullptr;
    QGroupBox* rgSex = nullptr;
    QButtonGroup* rgSexItems = nullptr;
    QComboBox* cbbNameList = nullptr;
    QComboBox* cbbActionList = nullptr;
    QLabel* stat1 = nullptr;
    QPushButton* btnBatch = nullptr;
    QLineEdit* btnPath = nullptr;

    // The dialogs, made once with the window and shown modally on demand; the settings
    // dialog is made on first use.
    TfrmDelDlg* frmDelDlg = nullptr;
    TfrmOutPutDlg* frmOutPutDlg = nullptr;
    TfrmXYDlg* frmXYDlg = nullptr;
    TFrmCreateData* FrmCreateData = nullptr;
    TfrmConfig* frmConfig = nullptr;
    // The import and conversion dialogs, made with the window.
    TfrmInPutDlg* frmInPutDlg = nullptr;
    TfrmInPutManyDlg* frmInPutManyDlg = nullptr;
    TfrmConvertDlg* frmConvertDlg = nullptr;

    // The toolbar buttons in order.
    std::vector<QToolButton*> ToolButtons() const;
    // Buttons whose commands are not built yet: they stay disabled.
    std::set<QToolButton*> PendingCommands;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void BuildWindow();
    void BuildAnimationGroup();
    void BuildQuickSearchGroup();
    // Binds the browser's lists and the animation timer to their handlers.
    void ConnectBrowser();
    // The first frame of the name chosen in cbbNameList (0 when none).
    int NameFirstFrame() const;
    void CreateImportDialogs();
    // Puts Files in at Index by Mode (0 replace, 1 insert, 2 append) in one rewrite, leaving
    // out (and naming) those that cannot be read or stored; tells how it went.
    void ImportPictureFiles(const QStringList& Files, int Index, int Mode, int X, int Y,
                            uint8_t Compression);
    // Shows the selected picture again (after an edit), or clears the preview.
    void RefreshShownPicture();
    // After the batch-import dialog: the grid, the preview and the status panes.
    void AfterBatchImport();
    QToolButton* AddToolButton(const QString& Caption, int Icon);
    // Enables a button unless its command is still pending.
    void EnableButton(QToolButton* Button, bool Enabled);
    // Creation steps after the window is built: the settings, the monster menu.
    void ReadSettings();
    // Closes the archive whatever the busy flag says (after a failed opening or a lost edit).
    void LetArchiveGo();
    // After a failed edit: reads the archive again from its files; lets it go when that fails.
    // What the failure message adds: the sentence that it was closed, with the reason, or the
    // warning of the archive read again (ui/ArchiveView); empty when there is neither.
    [[nodiscard]] QString ReloadArchive();
    // Grid rows for the picture count, thumbnails dropped, grid and preview repainted, and
    // the status panes 2 and 3 for picture Index.
    void RefreshAfterEdit(int Index);
    // Places Image over imgGround for a picture of W x H at offsets X, Y.
    void PlaceImage(int W, int H, int X, int Y);
    // Empties imgGround's bitmap: no overlay text, no guides.
    void WipeOverlay();
    // Writes Text in red at (5, 5) on imgGround's bitmap over a strip of 100 blanks.
    void WriteOverlay(const QString& Text);
    // The status text of picture Index's stored format in StatusPane4.
    void ShowFormatText(int Index);
    QString FormatTextOf(int Index, bool& Keep);

    QString FOverlayText;
    // Last names of the open and save dialogs and their file types.
    std::string FOpenDialogFileName;
    int FOpenDialogFilterIndex = 6;
    std::string FSaveDialog1FileName;
    std::string FSaveDialog2FileName;
    std::string FOPD1FileName;
    // The kind of the open archive (0 to 4).
    uint8_t FKind = 0;
};
