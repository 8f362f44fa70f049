#pragma once
// TfrmConvertDlg: converts a whole WIL, WIS or WZL archive into a new Pak archive, or a WIL
// archive into a new WZL archive ("数据转换"). It works with archive objects of its own; the
// open archive is not involved. The target is built under a temporary name beside it and
// takes its name only when complete, so a failed conversion leaves any file there as it was.
#include "ConvertDlgBase.h"

#include <memory>
#include <string>

class QButtonGroup;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class TDIB;
class TGameImages;
class TGraphic;

class TfrmConvertDlg : public TConvertDlgBase {
    Q_OBJECT
public:
    explicit TfrmConvertDlg(QWidget* Parent = nullptr);

    // Sizes the dialog for the type (Pak targets show the compression and password groups).
    void FormCreate();
    // FormCreate, and the target's extension follows the type.
    void RadioGroupClick() override;
    // Picks the source archive and proposes the target beside it.
    void EditFileDirButtonClick() override;
    // Picks the target archive.
    void EditSaveDirButtonClick() override;
    // A picture of a source as the target's Add takes it: a DIB unchanged, a PNG picture as
    // a DIB and an 8-bit alpha plane.
    static void ConvertImage(TGameImages& Target, const TGraphic& Picture,
                             std::unique_ptr<TDIB>& DIB, std::unique_ptr<TDIB>& Alpha);

    // Kind(): the checked conversion type (0 Wil -> Pak, 1 Wis -> Pak, 2 Wzl -> Pak, 3 Wil ->
    // Wzl).

private:
    // The conversion from Source into Target of the current type; false with Failure set
    // when it did not complete (Target then untouched). Cancelled: the user declined to
    // replace an existing file (no message).
    bool RunConvert(const std::string& Source, const std::string& Target, std::string& Failure,
                    bool& Cancelled) override;
    // Logs the reason.
    void ConversionFailed(const std::string& Failure) override;
    // Folder and name of Path with the type's target extension.
    std::string WithTargetExt(const std::string& Path) const;
};
