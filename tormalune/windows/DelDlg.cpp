/*
 * Records a failed delete's reason, under the dialog's title, in the shared error log.
 */
#include "DelDlg.h"

#include "TormaluneState.h"

void TfrmDelDlg::LogFailure(const std::string& Reason) {
    g_ExceptionLog.Add("删除图片: " + Reason);
}
