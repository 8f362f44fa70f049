#pragma once
// TfrmInPutManyDlg: the batch import. It scans a folder for pictures, or makes empty
// pictures, and appends, inserts or overwrites a run of entries of the open archive
// (g_GameImages) itself. LoadImageToDIB turns a picture file into what the archive's Add,
// Insert and Replace take.
#include "BatchImportDlg.h"
#include "DIB.h"
#include "EditRecovery.h"
#include "SDK.h"
#include "VShare.h"

#include <QStringList>

#include <memory>
#include <string>

class QButtonGroup;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

// The full paths found by the batch import's last folder scan, sorted; kept until the next
// scan. Made and freed with the dialog.
extern std::unique_ptr<TSortStringList> g_ImageFileList;

// A picture file as a DIB and, for a PNG with alpha, an 8-bit alpha plane of the same size
// (default palette, one alpha byte per pixel; none otherwise). A missing or unreadable file
// gives the open archive's 1x1 placeholder (an unreadable BMP a 1x1 black picture); a picture
// of 4 pixels or fewer becomes 1x1 without alpha. WIL and WIS archives and Pak archives of the
// older layout get the picture at their depth; WZL and newer Pak archives at its own depth,
// except that 1- and 4-bit pictures become 8 bits. An 8-bit result uses the default palette:
// a picture with other colours is mapped to their nearest entries, one that already uses the
// default colours keeps its indices.
void LoadImageToDIB(const std::string& FileName, std::unique_ptr<TDIB>& DIB,
                    std::unique_ptr<TDIB>& AlphaDIB);

class TfrmInPutManyDlg : public TBatchImportDlgBase {
    Q_OBJECT
public:
    explicit TfrmInPutManyDlg(QWidget* Parent = nullptr);
    ~TfrmInPutManyDlg() override;

    // Prepares the dialog for the open archive (start index nIndex) and shows it modally.
    void Open(int nIndex);
    // Runs the import.
    void BitBtnOKClick();
    // Picks the picture folder.
    void EditFileDirButtonClick();
    // One item of the batch: the picture (and alpha plane) of Path for content 0 and 1, the
    // placeholder for 2 and 3; X and Y, the default offsets on entry, from Path's placement
    // file for contents 0 and 2 when "同名坐标文件" is checked, read through Placements when
    // given (a run's reader, which lists the placement folder once for all its items).
    void GetImportItem(int Content, const std::string& Path, std::unique_ptr<TDIB>& DIB,
                       std::unique_ptr<TDIB>& AlphaDIB, int& X, int& Y,
                       TPlacementReader* Placements = nullptr);

    // True when a run since Open failed and the archive could not be read back from its
    // file: it is then closed (no pictures), takes no more imports, and the main window lets
    // it go.
    bool ArchiveLost() const { return FArchiveLost; }

    // Set by the main window (its archive view's RunRecovery): a failed run reads the archive
    // again, and tells it, as the window's own edits do. Unset: the dialog reads it itself.
    TRunRecovery Recovery;

private:
    void LayOutBottom() override;
    // The run itself; true when it ended normally, else Failure holds the error text.
    bool RunImport(std::string& Failure);
    // After a run that began writing failed with E (null: an error of no known kind): Images
    // is read again through Recovery and Failure told what that adds; a lost archive is
    // marked so.
    void Recover(TGameImages& Images, const std::exception* E, std::string& Failure);

    bool FArchiveLost = false;
    // The English text of the error that ended the last run, for the log.
    std::string FFailureLog;
    static inline int FInstances = 0;
};
