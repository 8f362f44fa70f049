#pragma once
// TfrmXYDlg: asks for offsets ("偏移坐标"): the absolute offsets of one picture (mode 0) or a
// relative shift for several pictures (any other mode). The main window fills the edits and
// applies the confirmed values.
#include "OffsetDialog.h"

#include <cstdint>

class QShowEvent;
class QSpinBox;

class TfrmXYDlg : public TOffsetDialog {
    Q_OBJECT
public:
    explicit TfrmXYDlg(QWidget* Parent = nullptr);

    // m_nMode := Mode; the caption follows it (FormShow).
    void SetMode(int32_t Mode);
    // Caption "偏移坐标 -- 多项相对移动" in the relative mode, else "偏移坐标".
    void FormShow();
    // Shows the dialog modally (its caption set for the mode first); its modal result.
    int ShowModal();

    // The up-downs of EditX and EditY: the spin boxes' own arrows (-32768 to 32767).
    QSpinBox* ud1 = nullptr;
    QSpinBox* ud2 = nullptr;
    // 0 while one picture's offsets are edited, else a relative shift of several.
    int32_t m_nMode = 0;

protected:
    void showEvent(QShowEvent* Event) override;
};
