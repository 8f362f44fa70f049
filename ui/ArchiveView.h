#pragma once
// TArchiveView: what both editors' main windows show of the open archive, built once and
// owned by the window: the thumbnail grid (10 columns of 80 x 80 cells, each cell's picture
// with its number), the preview with its "透明显示" popup, the status panes, the progress bar
// and the three reading events, the recent-file list and its menu, the opening road, closing,
// the refresh after an edit, the read-only notice and the busy rule. The window builds its
// own controls around it and says through TStyle and the hooks what its editor does
// differently.
#include "EditRecovery.h"
#include "EventPump.h"
#include "GameImages.h"
#include "StringList.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QPainter;
class QProgressBar;
class QRect;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QToolButton;
class QWidget;
class TGraphic;
class TPreviewImage;
class TThumbGrid;

// The user cancelled the password question: the opening ends without a message.
struct TOpeningCancelled {};

class TArchiveView : public QObject {
    // No signals of its own: the window hands it hooks.
public:
    // Where the two editors differ in what they show alike.
    struct TStyle {
        // Widths of the status panes in order; 0 takes the rest of the bar.
        std::vector<int> PaneWidths = {};
        // The preview lies on a ground widget that fills the scroll box, placed by the
        // window; else the preview is the scroll box's own widget, centred in it.
        bool PreviewOnGround = false;
        // The progress bar is 8 pixels high and shows no percentage.
        bool SlimProgress = false;
        // The bar moves and pending messages are processed once every ProgressStep pictures
        // read (and no more often than the event pump's rate).
        int ProgressStep = 1;
        // Cells are painted while a command runs (the archive then answers without pictures);
        // else the grid shows the cells it painted last.
        bool PaintWhileBusy = false;
        // A cell whose picture fails to draw still shows its number.
        bool NumberFailedCells = false;
        // The progress bar shows, empty, from the start of an opening (before a password is
        // asked), not only once the records are read.
        bool ProgressFromStart = false;
        // The pane that says why the archive opened read-only; -1: a pane of its own at the
        // bar's right end, shown only then.
        int ReadOnlyPane = -1;
        // The reason shown when a reader left the archive closed without an error.
        QString NotReadReason = {};
        // A missing recent-file list is written, empty, when the list is loaded.
        bool CreateRecentFile = false;
    };

    // How the window's editor opens an archive.
    struct TOpening {
        // Makes the archive object for the file; raises for a file the editor cannot take.
        std::function<std::unique_ptr<TGameImages>()> Create;
        // Gives the archive its password before it is read (may ask; raises
        // TOpeningCancelled when the user cancels). Empty for editors or kinds without one.
        std::function<void(TGameImages&)> Unlock;
        // The status text of the opened archive's kind.
        std::function<QString(TGameImages&)> KindText;
        // Why a reader left the archive closed without an error; empty: the style's
        // NotReadReason.
        std::function<QString(TGameImages&)> WhyNotRead;
    };

    // Recent: the editor's recent-file list, which outlives the view.
    TArchiveView(QMainWindow* Window, TStyle Style, TStringList& Recent);

    // ---- building; each piece is made once, inside Parent ----
    // The scroll box with the preview; with PreviewOnGround, Ground becomes the box's widget
    // and the preview its child. Returns the scroll box.
    QScrollArea* BuildPreview(QWidget* Parent, QWidget* Ground = nullptr);
    QProgressBar* BuildProgressBar(QWidget* Parent);
    TThumbGrid* BuildGrid(QWidget* Parent);
    void BuildStatusPanes(QStatusBar* Bar);
    // The splitter between the preview above and the grid below: however short the window,
    // the grid keeps room for MinGridRows rows of cells while the splitter can give it. Where
    // the window is too short for those rows of full-height cells and a preview as high as one
    // of them, the rows are made lower (down to MinRowHeight) until the preview has that
    // height; cells keep their full height wherever the window has room for both.
    void KeepGridRows(QSplitter* Splitter);
    static constexpr int MinGridRows = 3;
    static constexpr int CellSize = 80;
    // Low enough for a 1024 x 768 screen at scale 2; high enough for a thumbnail above its
    // number.
    static constexpr int MinRowHeight = 40;
    // The Open button becomes a drop-down button whose menu lists the recent files.
    void BuildRecentMenu(QToolButton* OpenButton);
    // The buttons of the edits a WIS archive does not take (import, batch import, delete):
    // enabled for any other archive and with none open, through Enable.
    void SetEditButtons(std::vector<QToolButton*> Buttons,
                        std::function<void(QToolButton*, bool)> Enable);

    // ---- the window's hooks ----
    // Draws picture Index of Images into the cell Rect, whose background is painted; the
    // number follows. May raise.
    std::function<void(QPainter&, TGameImages&, int Index, const QRect&)> DrawPicture;
    // The grid's selection event (the window shows the picture).
    std::function<void(int ACol, int ARow, bool& CanSelect)> OnSelectCell;
    // The "透明显示" item was toggled.
    std::function<void()> OnTransparentClick;
    // A recent file was chosen from the menu.
    std::function<void(const std::string& Path)> OnRecentFile;
    // The records start (true) or stop (false) being read: controls to disable meanwhile.
    std::function<void(bool Reading)> OnReading;
    // The archive opened and is shown.
    std::function<void(TGameImages&)> OnOpened;
    // The archive was let go, or an opening failed: the window's own controls go back to no
    // archive.
    std::function<void()> OnClosed;
    // The preview was emptied: what the window shows beside it of the picture goes too.
    std::function<void()> OnPreviewCleared;
    // Writes a message to the editor's log.
    std::function<void(const std::string&)> Log;

    // ---- the pieces, named as the windows name them ----
    QScrollArea* ScrollBox = nullptr;
    TPreviewImage* Image = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* PopupMenu_Transparent = nullptr;
    QProgressBar* ProgressBar = nullptr;
    TThumbGrid* DrawGrid = nullptr;
    std::vector<QLabel*> Panes;
    // Where the read-only notice shows: one of Panes, or its own pane.
    QLabel* ReadOnlyNotice = nullptr;
    QMenu* PopupMenuDown = nullptr;

    // ---- opening and closing ----
    // The opening road: the busy flag is taken (nothing happens while it is held); a missing
    // file ends it; an open archive is closed; the path goes to the top of the recent list;
    // the archive is made, unlocked and read with the progress bar, and shown. Every error
    // is caught: a failed opening leaves no archive open and tells the reason (a cancelled
    // password question tells nothing). The opened archive is shown at its first cell, selected
    // as a click selects it. True when the archive is open and shown.
    bool OpenArchive(const std::string& FileName, const TOpening& How);
    // Empties the status panes, the grid and the preview, and frees the archive; the grid's
    // current cell and the selection go back to the first cell.
    void ClearView();
    // Closes the archive as the close command does, whatever the busy flag says (an archive
    // lost by a failed edit too): the view is cleared, the edit buttons enabled, OnClosed.
    void LetArchiveGo();
    // The close command: nothing with no archive open or while a command runs; else the
    // archive is let go.
    void CloseCommand();
    // After a failed edit: reads the open archive again from its files, so that what is
    // shown is what the files hold; lets it go when that fails. Read again, the archive is
    // told as an opening tells it (TellReadState). What the command's failure message adds:
    // the sentence that the archive was closed, with the reason; else the warning of files
    // found damaged; empty when there is neither.
    [[nodiscard]] QString ReloadArchive();
    // After an edit that raised E: when E says another program changed or removed the
    // archive's files (nothing was written), the archive is read again from them (and told as
    // an opening tells it, TellReadState) and its grid sized anew, or let go when they can no
    // longer be read, and Text is set to what the user reads: why nothing was written, what
    // became of the archive and the warning of files found damaged. False, with nothing done,
    // for any other error.
    bool RecoverFromChangedFiles(const std::exception& E, QString& Text);
    // What the window tells of the open archive once it has read it, opened or read again
    // after an edit: the read-only notice says why it refuses edits (empty, or hidden, when it
    // takes them). Returns the warning of files found damaged (empty when none), which an
    // opening shows in a box and a reading again adds to the failure message of the edit.
    QString TellReadState();
    // The recovery of the dialogs that edit the archive themselves (batch import, delete):
    // RecoverFromChangedFiles and ReloadArchive, so that a failed run of theirs reads the
    // archive again, and tells it, as the window's own commands do.
    TRunRecovery RunRecovery();
    // True, after telling the user, when the open archive refuses edits.
    bool RefuseReadOnly();
    // The window may close: no command runs and no export worker is left.
    bool MayClose() const;

    // ---- the reading events of the archive being opened ----
    void ArchiveBeginRead(TGameImages* Sender);
    void ArchiveRead(TGameImages* Sender);
    void ArchiveEndRead(TGameImages* Sender);

    // ---- the grid and the preview ----
    // Picture number of the grid's current cell (row x columns + column).
    int CellIndex() const;
    // Grid rows for the open archive's picture count, and status pane 2 wide enough for it.
    void SizeGrid();
    // The selection of cell (ACol, ARow): g_nSelectCol, g_nSelectRow, g_nSelectIndex set,
    // the offsets reset, and for a picture of the archive a new copy of it (its size and
    // offsets in g_nImageWidth, g_nImageHeight, g_nImageX, g_nImageY). Null past the last
    // picture (InRange false) or when it cannot be read.
    std::unique_ptr<TGraphic> SelectPicture(int ACol, int ARow, bool& InRange);
    // Empties the preview, and with it what the window shows of the picture (OnPreviewCleared).
    void ClearPreview();
    // Both scroll bars of the preview's box back to 0, as a newly shown picture wants.
    void ScrollPreviewHome();
    // Status panes 2 and 3: the position of picture Index and what g_nImage* say of it.
    void ShowPictureInfo(int Index);
    // What the selection of a cell past the last picture shows: no picture. The preview is
    // emptied, status pane 2 gives the position 0 of the count, pane 3 nothing, and pane 4 the
    // archive's kind as the opening told it.
    void ShowNoPicture();
    // Runs the selection event again for the cell selected last (the preview is laid out anew).
    void ShowSelectedAgain();
    // Shows the selected cell's picture again (nothing past the last picture), so that the
    // preview and the status panes show what the archive holds there now.
    void RefreshSelection();
    // After an edit: grid rows for the picture count, every thumbnail drawn anew, the
    // selection shown again and the position of picture Index (Index < 0: none shown).
    void RefreshAfterEdit(int Index);
    // As RefreshAfterEdit, but the position of Index is shown whatever it is, a negative index
    // too (after a batch import with no picture selected).
    void RefreshStatus(int Index);

    // ---- recent files ----
    void LoadRecentFiles();
    void AddRecentFile(const std::string& Path);

    // Paints cell (ACol, ARow) of the grid: its picture through DrawPicture, then its number.
    void DrawCell(QPainter& Painter, int ACol, int ARow, const QRect& Rect);

    // The text the read-only notice gives for Images: why it refuses edits; empty when it
    // takes them.
    static QString ReadOnlyText(const TGameImages& Images);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void EnableEditButtons(bool Enabled);
    // Status pane 2 as wide as the style says, or wider where the open archive's positions
    // need it ("99880/100000"), and never narrower than they need, so that they show whole.
    void FitCountPane();
    // The kind text status pane 4 got when the archive was opened.
    QString FKindText;
    // Gives the grid of FSplitter its rows, taking the room from the preview down to the
    // height of one row, and the rows their height.
    void FitGridRows();
    QSplitter* FSplitter = nullptr;

    QMainWindow* FWindow;
    TStyle FStyle;
    TStringList& FRecent;
    std::vector<QToolButton*> FEditButtons;
    std::function<void(QToolButton*, bool)> FEnable;
    // Pictures read so far, and the rate at which the progress bar is drawn.
    int FReadCount = 0;
    TEventThrottle FProgressPump;
};
