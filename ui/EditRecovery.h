#pragma once
// What the editors do after an edit of the open archive failed.
#include "GameImages.h"

#include <QString>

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
