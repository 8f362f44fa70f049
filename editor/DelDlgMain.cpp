/*
 * Sends the reason of a failed delete run to the log, prefixed with the dialog's title.
 */
#include "DelDlgMain.h"

#include "VShare.h"

void TfrmDelDlg::LogFailure(const std::string& Reason) {
    WriteLog("删除图片: " + Reason, true);
}
