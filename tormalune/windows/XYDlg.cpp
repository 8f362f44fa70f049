/*
 * The caption is set from m_nMode wherever it can change or appear: SetMode, ShowModal and the
 * show event. A shown caption therefore never lags a mode change.
 */
#include "XYDlg.h"

TfrmXYDlg::TfrmXYDlg(QWidget* Parent) : TOffsetDialog(Parent) {
    // ud1 and ud2 are the edits themselves, whose arrows serve as the up-downs.
    ud1 = EditX;
    ud2 = EditY;
}

void TfrmXYDlg::SetMode(int32_t Mode) {
    m_nMode = Mode;
    FormShow();
}

void TfrmXYDlg::FormShow() {
    setWindowTitle(m_nMode != 0 ? QStringLiteral("偏移坐标 -- 多项相对移动")
                                : QStringLiteral("偏移坐标"));
}

int TfrmXYDlg::ShowModal() {
    FormShow();
    return TOffsetDialog::ShowModal();
}

void TfrmXYDlg::showEvent(QShowEvent* Event) {
    FormShow();
    TOffsetDialog::showEvent(Event);
}
