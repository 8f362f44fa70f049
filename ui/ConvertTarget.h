#pragma once
// What both editors' conversion dialogs do with the archive they write: the target may not be
// the open archive nor the source, replaces an existing file only when the user agrees, and is
// built under a temporary name beside it, taking its name only when complete.
#include "FileIdentity.h"

#include <string>
#include <vector>

class QWidget;

// Checks the target's files (data file, and index when the kind has one) before anything is
// written. True when they may be written. False with Refusal set when one is a file of the
// open archive (g_GameImages) or of the source (Sources: its data and index files); false
// with Refusal empty when one exists and the user declined to replace it (asked once).
// Seen, when given, takes what each target is when it is let be written (its identity; none
// for a target that does not exist), for RecheckConvertTarget.
bool CheckConvertTarget(QWidget* Parent, const std::vector<std::string>& Targets,
                        const std::vector<std::string>& Sources, std::string& Refusal,
                        std::vector<TFileIdentity>* Seen = nullptr);
// Just before the first rename of a complete conversion, after the question and the long
// conversion: the targets must still be what CheckConvertTarget let be written (Seen).
// Otherwise raises EFileChanged naming the target another program made, replaced or changed
// meanwhile (the user agreed to replace another file, or was not asked): nothing is renamed.
void RecheckConvertTarget(const std::vector<std::string>& Targets,
                          const std::vector<TFileIdentity>& Seen);
// A free temporary name for the target Target: its folder and name, "~converting" and a
// number, then Ext. No file of that name exists, nor, when IndexExt is given, an index file
// beside it (found case-blind).
std::string ConvertTempName(const std::string& Target, const std::string& Ext,
                            const std::string& IndexExt = std::string());
// Removes the files of an unfinished target; missing ones are passed over.
void RemoveFiles(const std::vector<std::string>& Files);
// A temporary file of the target and the user's file it stands for.
struct TTempName {
    std::string Temp, Target;
};
// Renames the complete temporary file Temp to Target, replacing it; raises an engine error of
// Target's replacement with the system's reason.
void RenameIntoPlace(const std::string& Temp, const std::string& Target);
// Raises E again as an engine error of the same kind whose paths name the user's files: a
// path that is one of the temporary files, or a file the save of one made beside it, becomes
// the file it stands for. The English text of the log is kept.
[[noreturn]] void RethrowNamingTargets(const std::exception& E,
                                       const std::vector<TTempName>& Names);
