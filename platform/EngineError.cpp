/*
 * Builds the TErrorInfo records that engine errors carry, and maps any std::exception to one. The
 * EEngineError constructors all end in the one taking an info, which keeps it behind a shared
 * pointer to const. ErrorInfoOf picks a kind by the exception's dynamic type. The remaining
 * helpers fill one kind each, with its English text and the details fields it uses.
 */
#include "EngineError.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace {
// The errno of an error code, 0 when it is of another category.
int SysErrorOf(const std::error_code& Code) {
    const std::error_category& C = Code.category();
    // Only errno-style categories yield their value; a code of any other category gives 0, meaning
    // no system error.
    return C == std::generic_category() || C == std::system_category() ? Code.value() : 0;
}
} // namespace

EEngineError::EEngineError(const std::string& What)
    : EEngineError(MakeErrorInfo(TErrorKind::Other, What)) {}

EEngineError::EEngineError(const char* What) : EEngineError(std::string(What)) {}

EEngineError::EEngineError(TErrorInfo Info)
    : std::runtime_error(Info.What), FInfo(std::make_shared<const TErrorInfo>(std::move(Info))) {}

TErrorInfo ErrorInfoOf(const std::exception& E) {
    if (const auto* Engine = dynamic_cast<const EEngineError*>(&E)) return Engine->Info();
    if (dynamic_cast<const std::bad_alloc*>(&E))
        return MakeErrorInfo(TErrorKind::OutOfMemory, E.what());
    // filesystem_error derives from system_error, so it must be tested before the system_error
    // branch below.
    if (const auto* Fs = dynamic_cast<const std::filesystem::filesystem_error*>(&E)) {
        TErrorInfo I = MakeErrorInfo(TErrorKind::FileOperation, E.what(), Fs->path1().string(),
                                     SysErrorOf(Fs->code()));
        I.Entry = Fs->path2().string();
        // When only the second path is set, it becomes Path and Entry ends empty.
        if (I.Path.empty()) std::swap(I.Path, I.Entry);
        return I;
    }
    if (const auto* Sys = dynamic_cast<const std::system_error*>(&E))
        return MakeErrorInfo(TErrorKind::Other, E.what(), {}, SysErrorOf(Sys->code()));
    return MakeErrorInfo(TErrorKind::Other, E.what());
}

TErrorInfo MakeErrorInfo(TErrorKind Kind, std::string What, std::string Path, int SysError) {
    TErrorInfo I;
    I.Kind = Kind;
    I.What = std::move(What);
    I.Path = std::move(Path);
    I.SysError = SysError;
    return I;
}

TErrorInfo TooShortInfo(const std::string& Path, const std::string& Format) {
    TErrorInfo I = MakeErrorInfo(TErrorKind::ArchiveTooShort,
                                 "\"" + Path + "\" is too short for a " + Format + " file", Path);
    I.Entry = Format;
    return I;
}

TErrorInfo TooLargeInfo(const std::string& Format) {
    TErrorInfo I = MakeErrorInfo(TErrorKind::ArchiveTooLarge,
                                 "The archive would grow past 2 GB, which " +
                                     (Format == "Pak" ? std::string("a Pak file") : Format) +
                                     " cannot address");
    I.Entry = Format;
    return I;
}

TErrorInfo RecordOutsideInfo(const std::string& Path, int64_t Offset) {
    TErrorInfo I = MakeErrorInfo(TErrorKind::RecordOutside,
                                 Path.empty() ? "A record view outside the file was asked for"
                                              : "The image header at " + std::to_string(Offset) +
                                                    " lies past the end of \"" + Path + "\"",
                                 Path);
    // The offset is kept in Size, as the RecordOutside kind documents.
    I.Size = Offset;
    return I;
}

TErrorInfo StepErrorInfo(TErrorKind Kind, std::string What, std::string Entry,
                         const TErrorInfo* Cause) {
    TErrorInfo I = MakeErrorInfo(Kind, std::move(What));
    I.Entry = std::move(Entry);
    // The cause is copied, so the caller's TErrorInfo need not outlive this one.
    if (Cause) I.Cause = std::make_shared<const TErrorInfo>(*Cause);
    return I;
}
