#pragma once
// TfrmOutPutDlg: the batch export ("批量导出图片"). It writes a range of entries of the open
// archive (g_GameImages) as numbered picture files "%.5d" + ".BMP", ".PNG" or ".TGA" into a
// folder, each with its offsets in "Placements/%.5d.txt"; an entry without pixels gives an
// empty file and no offsets. It stays open after an export.
//
// The export runs on the export workers under Tormalune's policy (TormExport) while the click
// serves the window's events and moves the progress bar; it returns once every worker has
// ended. Files are written to a temporary name and renamed, and flushed once at the end.
// Pictures and placement files that could not be written are counted and told. Its picture
// kinds: 0 BMP (the default), 1 PNG, 2 TGA.
#include "ExportDlgBase.h"

#include <cstdint>
#include <string>

class QEventLoop;
class QPushButton;
class QTimer;
class TSaveToImageFile;

class TfrmOutPutDlg : public TExportDlgBase {
    Q_OBJECT
public:
    explicit TfrmOutPutDlg(QWidget* Parent = nullptr);
    // Stops and waits for the workers of a running export.
    ~TfrmOutPutDlg() override;

    // Exports the range of the edits. An invalid range (stop < start, start < 0, stop at or
    // past ImageCount) exports nothing and says nothing; an empty folder text is refused.
    void BitBtnOKClick();

    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnClose = nullptr;

protected:
    // Closing (Escape and the close box included) is allowed only while g_boBusy is clear.
    bool CanClose() const override;

private:
    // Exports Start .. Stop into Folder (ending in a separator) and tells the outcome.
    void Export(const std::string& Folder, int Start, int Stop, int Format);
    // A worker's end handler (window thread): the last one ends the export's wait.
    void ThreadTerminate(TSaveToImageFile* Sender);

    // The wait of the running export; null between exports.
    QEventLoop* FWait = nullptr;
    // Moves the progress bar during an export.
    QTimer* FProgressTimer = nullptr;
};
