#pragma once
// TfrmInPutManyDlg: Tormalune's batch import ("批量导入图片"). Beside what the editor's batch
// import does, it has the automatic frame-group import: a folder of numbered sprite frames is
// cut to the content of its frames, each frame placed by that cut and the default offsets,
// and a fixed number of empty entries written after every group of frames, so that the game's
// layout of directions is rebuilt. ImportFiles is the run itself; the dialog's OK button and
// the main window's monster batch import both call it.
#include "BatchImportDlg.h"
#include "DIB.h"
#include "EditRecovery.h"
#include "VShare.h"

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QEvent;

// Reads the settings OffsetX (default 24) and OffsetY (default -50) of the settings file
// into g_nOffsetX and g_nOffsetY and writes each back. Run once at start-up, once g_sAppPath
// is set and before any window exists; the values hold until the program ends. A settings
// file that cannot be written keeps the values read.
void LoadOffsetDefaults();

// A picture file as Tormalune's import stores it: the picture and, for a PNG with alpha, an
// 8-bit alpha plane of its size (whose 0 marks the transparent pixels; the picture keeps
// their colours). A missing file, an empty (0-byte) file and a TGA that cannot be read give
// the open archive's placeholder (an empty entry); a BMP or PNG that cannot be read raises. A
// picture of 4 pixels or fewer becomes 1x1. WIL and WIS archives and Min archives get the
// picture at their depth; WZL and Pak archives keep its own.
void LoadImageToDIB(const std::string& FileName, std::unique_ptr<TDIB>& DIB,
                    std::unique_ptr<TDIB>& AlphaDIB);

// What the last run of ImportFiles did.
struct TImportOutcome {
    // The run ended early: Failure tells why; the archive's file stayed as it was and the
    // archive was read again from it.
    bool Failed = false;
    std::string Failure;
    // The archive could not be read again after a failure: it is left closed (no pictures),
    // and the main window lets it go.
    bool ArchiveLost = false;
    // Entries written (pictures and empty entries).
    int Written = 0;
    // Pictures of the folder an overwrite had no room for before its stop.
    int NotFitted = 0;
};

class TfrmInPutManyDlg : public TBatchImportDlgBase {
    Q_OBJECT
public:
    explicit TfrmInPutManyDlg(QWidget* Parent = nullptr);

    // Prepares the dialog for the open archive (start index nIndex) and shows it modally.
    void Open(int nIndex);
    // Runs the import with the dialog's values and tells how it went.
    void BitBtnOKClick();
    // The base's states; "自动识别" is offered only for pictures alone.
    void RadioGroup1Click() override;
    // Picks the picture folder, remembers it (LoadPath) and proposes the group counts.
    void EditFileDirButtonClick();
    void chkAutoImportClick();
    void chkSameCutRectClick();
    // Run before a key reaches "帧数" / "空图数": a text that is not a number is replaced.
    void EditGroupCountKeyPress();
    void EditEmptyCountKeyPress();

    // One run: Folder (ending in "/"; empty: no files), Start and Stop (the index fields),
    // Content (0 pictures and offsets, 1 pictures, 2 offsets, 3 empty pictures), Frames and
    // Empties (per group, automatic runs only), X and Y (the default offsets), Compression (the
    // archive's btEncr0), Mode (0 append, 1 insert, 2 overwrite) and the automatic switch. An
    // overwrite never writes past Stop nor past the archive. False, and nothing done, when no
    // archive is open or a command is busy; LastImport then tells how the run went. The
    // caption and the progress bar show the progress; the dialog is closed at the end.
    bool ImportFiles(const std::string& Folder, int Start, int Stop, int Content, int Frames,
                     int Empties, int X, int Y, int Compression, int Mode, bool Auto);
    // One item: the picture (and alpha plane) of Path for contents 0 and 1, the placeholder for
    // 2 and 3. X and Y hold the offsets of the item before and take this item's: from Path's
    // placement file for contents 0 and 2 when "同名坐标文件" is checked; for content 1 the
    // picture is cut to its content, and in an automatic run X and Y follow from the cut
    // (or, with "相同截取范围", every picture is cut to the run's union box at 0, 0). The
    // placement files are read through Placements when given (a run's reader, which lists
    // their folder once for all its items).
    void GetImportItem(int Content, const std::string& Path, std::unique_ptr<TDIB>& DIB,
                       std::unique_ptr<TDIB>& AlphaDIB, int& X, int& Y,
                       TPlacementReader* Placements = nullptr);
    const TImportOutcome& LastImport() const { return FLast; }

    // Run when a run from the dialog's OK button completed (the main window's m_boImported).
    std::function<void()> OnImported;
    // Set by the main window (its archive view's RunRecovery): a failed run reads the archive
    // again, and tells it, as the window's own edits do. Unset: the dialog reads it itself.
    TRunRecovery Recovery;

    QCheckBox* chkAutoImport = nullptr; // "自动识别"
    QGroupBox* grpAutoImport = nullptr;
    QLabel* lbl2 = nullptr; // "方向数:"
    QLineEdit* EditDirs = nullptr;
    QLabel* lbl1 = nullptr; // "帧数:"
    QLineEdit* EditGroupCount = nullptr;
    QLabel* lbl3 = nullptr; // "空图数:"
    QLineEdit* EditEmptyCount = nullptr;
    QCheckBox* chkSameCutRect = nullptr; // "相同截取范围"

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void LayOutBottom() override;
    // The run once it may start; false with FLast's failure when it ended early.
    void RunFiles(const std::string& Folder, int Start, int Stop, int Content, int Frames,
                  int Empties, int X, int Y, int Compression, int Mode, bool Auto);

    // After a run that began writing failed with E (null: an error of no known kind): Images
    // is read again through Recovery and FLast told what that adds.
    void Recover(TGameImages& Images, const std::exception* E);

    TImportOutcome FLast;
    // True while an automatic run imports its pictures.
    bool FAutoRun = false;
};
