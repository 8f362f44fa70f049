/*
 * Brings the open archive back in line with its files after a failed edit, and builds the text the
 * user reads. RecoverAfterFailedRun picks the way to read the archive again: the window's
 * ChangedFiles handler for another program's change, else the window's Reload, else
 * ReloadAfterFailedEdit. After the window's handlers, it asks g_GameImages whether the archive was
 * let go.
 */
#include "EditRecovery.h"
#include "ErrorText.h"
#include "VShare.h"

#include <exception>

bool ReloadAfterFailedEdit(TGameImages& Images,
                           const std::function<void(const std::string& Reason)>& Lost) {
    std::string Reason;
    try {
        Images.Reload();
        return true;
    } catch (const std::exception& E) {
        // The reason is the user's sentence, built from the exception.
        Reason = ErrorTextUtf8(E);
    } catch (...) {
        Reason = "未知错误";
    }
    if (Lost) Lost(Reason);
    return false;
}

QString ArchiveClosedText(const std::string& Reason) {
    return QStringLiteral("资源文件不能重新读取，已关闭：") + QString::fromStdString(Reason);
}

bool RecoverAfterFailedRun(TGameImages& Images, const TRunRecovery& Recovery,
                           const std::exception* E, std::string& Failure) {
    // The window's recovery may let the archive go, which frees Images.
    auto Gone = [] { return !g_GameImages || !g_GameImages->Initialized(); };
    QString Text;
    if (E && Recovery.ChangedFiles && Recovery.ChangedFiles(*E, Text)) {
        Failure = Text.toStdString();
        return Gone();
    }
    if (Recovery.Reload) {
        const QString Added = Recovery.Reload();
        const bool Lost = Gone();
        // The added text follows "；" when the archive is lost, or starts a new line when it was
        // read again.
        if (!Added.isEmpty()) Failure += (Lost ? "；" : "\r\n") + Added.toStdString();
        return Lost;
    }
    bool Lost = false;
    ReloadAfterFailedEdit(Images, [&](const std::string& Reason) {
        Lost = true;
        Failure += "；" + ArchiveClosedText(Reason).toStdString();
    });
    return Lost;
}
