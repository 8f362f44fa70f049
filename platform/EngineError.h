#pragma once
// The base of every error the engine raises. Besides its English text (what(), for the log
// and the tests) it carries what went wrong as a kind with its details, so that the windows
// can tell the user in their own language. A system error keeps its errno; its own text is
// the system's.
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

enum class TErrorKind {
    Other,              // no kind of its own: only the English text says what happened
    FileOpen,           // Path cannot be opened (SysError)
    FileCreate,         // Path cannot be created (SysError)
    FileRead,           // Path cannot be read (SysError, or 0: the data end early)
    FileWrite,          // Path cannot be written (SysError)
    FileResize,         // Path cannot be resized (SysError)
    FileFlush,          // Path cannot be flushed to the disk (SysError)
    FileReplace,        // Path cannot be replaced by its new content (SysError)
    FilePermissions,    // the permissions of Path cannot be set (SysError)
    FileMap,            // Path cannot be mapped (SysError)
    FileTooLarge,       // Path is too large to be read into memory
    FileOperation,      // a std::filesystem call on Path (and Entry, a second path) failed
    FolderMissing,      // the folder Path does not exist
    DataEndsEarly,      // the data read end early (Path when known)
    OutOfMemory,        // Size bytes cannot be had
    ArchiveTooShort,    // Path is too short for an archive of format Entry
    ArchiveTooLarge,    // the archive would grow past 2 GB, which format Entry cannot address
    ArchiveChanged,     // Path cannot be read again (it changed or vanished)
    ArchiveReadOnly,    // Path is open read-only; Entry holds the engine's reason
    RecordOutside,      // a record of Path (at offset Size) lies outside the file
    SaveInterrupted,    // an interrupted save of Path cannot be finished
    SaveFailed,         // the save of Path failed; Cause tells why
    PictureUnreadable,  // Path cannot be read as a picture
    PictureDamaged,     // the picture file Path is damaged or of a kind not supported
    PictureSize,        // a picture of Width x Height is out of range
    PictureTooLarge,    // a picture of Width x Height is too large
    PictureEmpty,       // an empty picture cannot be saved
    PictureUnsupported, // a picture of an unsupported format (Entry names it)
    CompressFailed,     // data cannot be compressed
    DecompressDamaged,  // packed data are damaged
    PakNewerLayoutOnly, // pictures can be converted only into a Pak of the newer layout
    PakPasswordNotAnsi, // the password holds characters the code page cannot hold
    SettingsWrite,      // the settings file Path cannot be written (Cause)
    // What a command made of the errors of its steps; Entry is the picture's number.
    PictureNotExported, // picture Entry and the rest of the range were not exported (Cause)
    PictureNotWritten,  // picture Entry could not be written (Cause, when known)
    PictureNotRead,     // the stored bytes of picture Entry could not be read (Cause)
    OffsetNotWritten,   // the offset file Path of picture Entry could not be written (Cause)
    ExportNotFlushed,   // the exported files could not be flushed to the disk (Cause)
    WorkerNotStarted,   // no export worker could be started (Cause)
    NoArchiveOpen,      // no archive is open
    // Why an archive did not open.
    WrongPassword,         // the password of Path is wrong
    PakVersionNotOpenable, // Path is a Pak of header version Size, which this program cannot
                           // open; of Tormalune's family when Entry is "Tormalune"
    ArchiveDamaged,        // Path is damaged
    ArchiveNotRecognised,  // Path is not an archive this program knows
    // Another program replaced, rewrote, cut or removed Path since the archive read or wrote
    // it; nothing was written.
    FileChangedByOther,
};

// What went wrong: the kind and its details. What is the English text of the log.
struct TErrorInfo {
    TErrorKind Kind = TErrorKind::Other;
    std::string What;
    std::string Path;
    std::string Entry;
    int64_t Width = 0, Height = 0, Size = 0;
    int SysError = 0;
    // The error this one followed from, when there is one.
    std::shared_ptr<const TErrorInfo> Cause;
};

class EEngineError : public std::runtime_error {
public:
    // An error of no kind of its own.
    explicit EEngineError(const std::string& What);
    explicit EEngineError(const char* What);
    // Info.What is the English text.
    explicit EEngineError(TErrorInfo Info);
    const TErrorInfo& Info() const { return *FInfo; }

private:
    std::shared_ptr<const TErrorInfo> FInfo;
};

// The kind and details of any error: an engine error's own, memory for std::bad_alloc,
// FileOperation with its paths and system error for a std::filesystem error, else kind Other
// with the error's text (and the system error of a std::system_error).
TErrorInfo ErrorInfoOf(const std::exception& E);

// A short way to make an info: Kind, English text, path and errno.
TErrorInfo MakeErrorInfo(TErrorKind Kind, std::string What, std::string Path = {},
                         int SysError = 0);

// Kind with the English text What, about picture Entry, following from Cause.
TErrorInfo StepErrorInfo(TErrorKind Kind, std::string What, std::string Entry,
                         const TErrorInfo* Cause = nullptr);

// Path is too short for an archive of Format ("WIL", "WZL").
TErrorInfo TooShortInfo(const std::string& Path, const std::string& Format);
// A save would make the archive grow past 2 GB, which Format cannot address.
TErrorInfo TooLargeInfo(const std::string& Format);
// A record of Path (empty when not known) at Offset lies outside the file.
TErrorInfo RecordOutsideInfo(const std::string& Path, int64_t Offset);
