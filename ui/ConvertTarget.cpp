/*
 * Guards and finishes the writing of a conversion target. CheckConvertTarget refuses a target that
 * is a file of the open archive or of the source, optionally records each target's identity, and
 * asks once before replacing. The conversion is written under a name from ConvertTempName.
 * RecheckConvertTarget compares the recorded identities again just before RenameIntoPlace moves
 * the temporary file over the target. RethrowNamingTargets swaps temporary paths in an error for
 * the user's file names, and RemoveFiles clears an unfinished target.
 */
#include "ConvertTarget.h"

#include "EngineError.h"
#include "FileFind.h"
#include "HUtil32.h"
#include "Prompts.h"
#include "Streams.h"
#include "VShare.h"
#include "Wzl.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

bool CheckConvertTarget(QWidget* Parent, const std::vector<std::string>& Targets,
                        const std::vector<std::string>& Sources, std::string& Refusal,
                        std::vector<TFileIdentity>* Seen) {
    Refusal.clear();
    std::vector<std::string> Open;
    // With no archive open, Open stays empty and the first check refuses nothing.
    if (g_GameImages) Open = {g_GameImages->FileName(), g_GameImages->IndexFileName()};
    for (const std::string& T : Targets)
        for (const std::string& O : Open)
            if (SameFile(T, O)) {
                Refusal = "不能覆盖当前打开的文件 ！！！";
                return false;
            }
    // The open-archive check runs first, so a target that is both the open archive and the source
    // gets the open-archive refusal.
    for (const std::string& T : Targets)
        for (const std::string& S : Sources)
            if (SameFile(T, S)) {
                Refusal = "不能覆盖源文件 ！！！";
                return false;
            }
    // What the user is asked to let be replaced.
    if (Seen) {
        // Identities are taken before the question, one per target in the same order, because
        // RecheckConvertTarget matches them by position.
        Seen->clear();
        for (const std::string& T : Targets)
            Seen->push_back(FileIdentityOf(T));
    }
    // Only the first existing target is asked about, and its answer is returned for all targets.
    for (const std::string& T : Targets)
        if (FileExists(T)) return AskOverwrite(Parent, QString::fromStdString(T));
    return true;
}

void RecheckConvertTarget(const std::vector<std::string>& Targets,
                          const std::vector<TFileIdentity>& Seen) {
    // A Seen shorter than Targets counts as a change, so every target past its end throws.
    for (size_t i = 0; i < Targets.size(); ++i)
        if (i >= Seen.size() || !(FileIdentityOf(Targets[i]) == Seen[i]))
            throw EFileChanged(MakeErrorInfo(TErrorKind::FileChangedByOther,
                                             "\"" + Targets[i] +
                                                 "\" was changed by another program; nothing was "
                                                 "written",
                                             Targets[i]));
}

std::string ConvertTempName(const std::string& Target, const std::string& Ext,
                            const std::string& IndexExt) {
    std::string Temp;
    // The loop always runs at least once because Temp starts empty. For example, target a.x with
    // Ext ".x" tries a~converting0.x, then a~converting1.x if that file or its index exists.
    for (int n = 0; Temp.empty() || FileExists(Temp) ||
                    (!IndexExt.empty() && !FindFileCaseBlind(IndexPathFor(Temp, IndexExt)).empty());
         ++n)
        Temp = ExtractFilePath(Target) + ExtractNameNoExt(Target) + "~converting" +
               std::to_string(n) + Ext;
    return Temp;
}

void RenameIntoPlace(const std::string& Temp, const std::string& Target) {
    if (::rename(Temp.c_str(), Target.c_str()) == 0) return;
    // errno is read at once, before building the message can change it.
    const int Err = errno;
    throw EEngineError(
        MakeErrorInfo(TErrorKind::FileReplace,
                      "Cannot rename \"" + Temp + "\" to \"" + Target + "\": " + std::strerror(Err),
                      Target, Err));
}

namespace {
// The user's file that Path stands for, or Path itself.
std::string ShownPath(const std::string& Path, const std::vector<TTempName>& Names) {
    for (const TTempName& N : Names) {
        // Empty names are skipped, so an empty path never matches an empty Temp.
        if (N.Temp.empty() || Path.empty()) continue;
        if (Path == N.Temp) return N.Target;
        // The save of a temporary file makes its own files beside it, named after it.
        if (ExtractFilePath(Path) == ExtractFilePath(N.Temp) &&
            ExtractFileName(Path).find(ExtractFileName(N.Temp)) != std::string::npos)
            return N.Target;
    }
    return Path;
}

TErrorInfo NamingTargets(TErrorInfo I, const std::vector<TTempName>& Names) {
    I.Path = ShownPath(I.Path, Names);
    // Entry is rewritten as a path only for FileOperation errors.
    if (I.Kind == TErrorKind::FileOperation) I.Entry = ShownPath(I.Entry, Names);
    // The cause chain is rewritten recursively into a new shared copy, so the original info is
    // left untouched.
    if (I.Cause) I.Cause = std::make_shared<const TErrorInfo>(NamingTargets(*I.Cause, Names));
    return I;
}
} // namespace

void RethrowNamingTargets(const std::exception& E, const std::vector<TTempName>& Names) {
    throw EEngineError(NamingTargets(ErrorInfoOf(E), Names));
}

void RemoveFiles(const std::vector<std::string>& Files) {
    for (const std::string& F : Files) {
        std::error_code Ec;
        // The error_code overload keeps a missing or unremovable file from throwing, and failures
        // are ignored.
        std::filesystem::remove(F, Ec);
    }
}
