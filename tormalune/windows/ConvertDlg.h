#pragma once
// TfrmConvertDlg: Tormalune's conversion ("数据转换"): every picture of one archive is read,
// converted and added to a new archive of another kind: WIL, WIS, WZL or Pak to Pak, WIL to
// WZL and back, WIL or WZL to Min, and a Pak to a new compressed Pak. It works with archive
// objects of its own; the open archive is not involved. The target is built under a
// temporary name beside it and takes its name only when complete, so a failed conversion
// leaves any file there as it was.
#include "ConvertDlgBase.h"

#include <memory>
#include <string>

class QButtonGroup;
class QGroupBox;
class TDIB;
class TGameImages;
class TGraphic;

class TfrmConvertDlg : public TConvertDlgBase {
    Q_OBJECT
public:
    explicit TfrmConvertDlg(QWidget* Parent = nullptr);

    // The default password, and the groups sized for the type.
    void FormCreate();
    // The type chosen: the proposed target and the groups shown for it.
    void RadioGroupClick();
    // Picks the source archive and proposes the target beside it.
    void EditFileDirButtonClick() override;
    // Picks the target archive; its extension follows the type.
    void EditSaveDirButtonClick() override;
    // A picture that a source's Get returned as the target's Add takes it: a PNG picture as
    // a DIB whose fully transparent pixels are 0 and an 8-bit alpha plane (for a PNG with
    // alpha); a DIB as it is. A WIL target gets the picture at its depth.
    static void ConvertImage(TGameImages& Target, std::unique_ptr<TGraphic> Picture,
                             std::unique_ptr<TDIB>& Result, std::unique_ptr<TDIB>& Alpha);

    // The checked conversion type (0 to 7, as the items), bit-depth item and compression item.
    int Kind() const;
    void SetKind(int Index);
    int BitDepthItem() const;
    int Compression() const;

    QGroupBox* RadioGroup = nullptr; // "转换类型"
    QButtonGroup* RadioGroupItems = nullptr;
    QGroupBox* RadioGroup2 = nullptr; // "颜色位数"
    QButtonGroup* RadioGroup2Items = nullptr;
    QGroupBox* RadioGroup1 = nullptr; // "是否压缩"
    QButtonGroup* RadioGroup1Items = nullptr;

private:
    // The conversion from Source into Target of the current type; false with Failure set
    // when it did not complete (Target then untouched). Cancelled: the user declined (to
    // replace an existing file, or to convert a packed Pak again): no message.
    bool RunConvert(const std::string& Source, const std::string& Target, std::string& Failure,
                    bool& Cancelled) override;
    // The dialog's width: at least its design width, wider when a group's texts need it.
    int FWidth = 0;
    // Sizes the dialog and places the buttons below the groups shown.
    void LayOut(bool Tall);
    // The proposed target for a source path: its folder and name, then the type's ending.
    std::string ProposedTarget(const std::string& Source) const;
};
