#pragma once
// What the editors do after an edit of the open archive failed.
#include "GameImages.h"

#include <QString>

#include <exception>
#include <functional>
#include <string>

// After an edit of Images failed (its files were not rewritten: every save is crash-safe),
// the records in memory are read again from the files, so that what is shown is what the
// files hold. True when that worked. When it fails the archive is left closed (no pictures):
// Lost then runs with the reason, and the window that owns the archive lets it go. Images is
// not touched after Lost, which may free it. The reason is the sentence the user reads.
bool ReloadAfterFailedEdit(TGameImages& Images,
                           const std::function<void(const std::string& Reason)>& Lost);
// The sentence that tells the user the archive was closed because it could not be read again
// (Reason: the sentence Lost got).
QString ArchiveClosedText(const std::string& Reason);

// How a dialog that edits the open archive has it read again after a failed run: through the
// window that shows it (its archive view's recovery), which tells the archive read again as
// its own commands do (the read-only notice, the warning of files found damaged). Set by
// that window; unset, the dialog reads the archive again itself.
struct TRunRecovery {
    // After a run refused because another program changed or removed the archive's files:
    // reads the archive again (or lets it go) and sets Text to what the user reads; false,
    // with nothing done, for any other error.
    std::function<bool(const std::exception& E, QString& Text)> ChangedFiles;
    // After any other failed run: reads the archive again, or lets it go when that fails.
    // What the failure message adds: the sentence that it was closed, or the warning of the
    // archive read again; empty when there is neither.
    std::function<QString()> Reload;
};

// After a dialog's run on the open archive Images (g_GameImages) failed, E its error (null
// when it failed without one): Images is read again through Recovery, or by the dialog
// itself where Recovery is unset. Failure holds what the user reads of the failure; it is
// replaced by the recovery's text for another program's change, else given what reading
// again adds: "；" and the sentence that the archive was closed, or a line with the warning
// of the archive read again. True when the archive could not be read again: it is then
// closed or let go already, and the main window lets it go. Images is not touched after,
// which the recovery may have freed.
bool RecoverAfterFailedRun(TGameImages& Images, const TRunRecovery& Recovery,
                           const std::exception* E, std::string& Failure);
