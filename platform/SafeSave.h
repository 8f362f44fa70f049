#pragma once
// Crash-safe rewrites of whole files.
//
// A save writes the new content to a temporary file in the target's folder, named
// ".<target name>.tmp-<8 letters or digits>", flushes it and renames it over the target only
// when it is complete. The writer holds a lock (flock) on its temporary file from its creation
// until it is renamed or removed, so another program tells a live writer's file from one that
// a crash left behind. Error messages name the target, never the temporary file.
//
// A data file and its index are saved together by TSafePair, so that a crash at any moment
// leaves the old pair or the new pair, never a mix of the two. Both temporaries are complete
// and flushed first; then a commit record ".<data file name>.commit" beside the pair names the
// two targets, their temporaries with their sizes and inodes (with a checksum) and is flushed; then
// the data file and the index are renamed and the record is removed. RecoverSaves, called when an
// archive is opened and before every pair save, finishes the renames of a complete record and
// undoes an incomplete one.
//
// Files written together without flushing (ReplaceFilesUnflushed: a picture and its offset
// file) are replaced all or none: before a temporary is renamed over an older file that a later
// rename could still fail to follow, the older file is kept under a temporary name of its own
// (a hard link; a copy where the file system has none). A failure renames the kept files back
// and removes the new files that had no older one; a success removes the kept names. A kept
// file is not locked: a crash of the writer leaves it behind like a stale temporary file.
#include "FileIdentity.h"
#include "Streams.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TSafePair;
struct TUnflushedFile;

// Raised when the temporary file of a save cannot be made; Target() is the file it was to
// replace, and the message names it.
class ETempFileError : public EFOpenError {
public:
    ETempFileError(std::string Target, TErrorInfo Info)
        : EFOpenError(std::move(Info)), FTarget(std::move(Target)) {}
    const std::string& Target() const { return FTarget; }

private:
    std::string FTarget;
};

class TSafeFile {
public:
    // Mode 0 keeps the permissions of an existing target (new targets get 0666 less the
    // umask); any other value is used as given (0600 for files holding secrets). Raises
    // ETempFileError when the temporary file cannot be made.
    explicit TSafeFile(std::string Target, unsigned Mode = 0);
    // A rewrite of one of an archive's files: Guard's identities are checked first (nothing
    // is made when a file of the archive changed), the whole guard just before the rename,
    // and it takes the identity and a digest of the new file once it is in place.
    TSafeFile(std::string Target, TFileGuard& Guard);
    ~TSafeFile();
    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;

    TFileStream& Stream() { return *FStream; }
    const std::string& TempName() const { return FTempName; }
    // Flushes, closes and renames over the target; raises EStreamError on failure
    // (the target then keeps its old content). Without Durable nothing is flushed: a process
    // killed meanwhile still leaves the old file or the new one, never a part of it, but a
    // crash of the machine may lose the new one.
    void Commit(bool Durable = true);

private:
    friend class TSafePair;
    friend void ReplaceFilesUnflushed(const std::vector<TUnflushedFile>& Files);
    // Renames the flushed temporary file over the target, keeping it open (and locked).
    void RenameOverTarget();
    // Closes the temporary file and leaves it on disk: a commit record still needs it.
    void KeepTemporary();
    // For ReplaceFilesUnflushed: keeps the older file Target under a new temporary name of it
    // in its folder, as a hard link, or where the file system refuses one as a copy of its
    // bytes, permissions, times and owner (the owner where this user may give it); returns
    // that name. Empty when there is nothing to keep (Target is gone, or is a folder, which no
    // rename replaces). Raises EStreamError naming Target when it can be kept neither way.
    static std::string KeepOlder(const std::string& Target);

    std::string FTarget;
    std::string FTempName;
    std::unique_ptr<TFileStream> FStream;
    bool FCommitted = false;
    // The target existed when the temporary was made; known only for Mode 0.
    bool FTargetFound = false;
    TFileGuard* FGuard = nullptr;
};

// Writes Data as the whole new content of FileName, crash-safe.
void SaveFileSafely(const std::string& FileName, const std::vector<uint8_t>& Data,
                    unsigned Mode = 0);

// The steps of a pair commit, in order.
enum class TPairStep {
    DataWritten,  // the data file's temporary is complete and flushed
    IndexWritten, // the index's temporary is complete and flushed
    Recorded,     // the commit record is complete and flushed
    DataRenamed,  // the data file is renamed, the index not yet
    Renamed,      // both are renamed; the record is still there
};

// Called at every step of every pair commit when set; for tests that stop a save there (by
// raising, or by killing the process). Set it only while no save runs.
extern std::function<void(TPairStep)> g_PairCommitHook;
// Called instead of link() when set, with link()'s arguments and result: for tests that stand
// in a file system without hard links. Set it only while no save runs.
extern std::function<int(const char* Existing, const char* NewName)> g_HardLinkHook;
// Called when ReplaceFilesUnflushed, after a rename failed, starts to put back the files renamed
// before it: for tests that stand in another program's change of a target in that moment. Set it
// only while no save runs.
extern std::function<void()> g_UnflushedRollBackHook;
// Called when a pair commit finds the commit record of another writer of the same pair, before
// it waits for that writer: for tests that let the other commit go on from there. Set it only
// while no save runs.
extern std::function<void()> g_PairRecordWaitHook;

// Crash-safe rewrite of a data file and its index together (the order of the comment at the
// top). The targets keep their permissions. Until Commit reaches the commit record, a failure
// or the destruction of the writer removes both temporary files and the old pair stays. A
// failure after the data file is renamed leaves the record and the index's temporary file, and
// the next RecoverSaves of the pair completes the save.
class TSafePair {
public:
    // Finishes or undoes an interrupted save of the pair first (RecoverSaves).
    TSafePair(std::string DataTarget, std::string IndexTarget);
    // The rewrite of an archive's pair: Guard's identities are checked first (before an
    // interrupted save is finished or anything is made), the whole guard once the commit
    // record is held, just before the first rename (after any wait for another writer's
    // commit), and it takes the identities and digests of both new files once they are in
    // place.
    TSafePair(std::string DataTarget, std::string IndexTarget, TFileGuard& Guard);
    ~TSafePair();
    TSafePair(const TSafePair&) = delete;
    TSafePair& operator=(const TSafePair&) = delete;

    TFileStream& Data() { return FData->Stream(); }
    TFileStream& Index() { return FIndex->Stream(); }
    // Commits both files; raises EStreamError naming the data file on failure.
    void Commit();

private:
    enum class TState { Writing, Recorded, DataRenamed, Done };
    void WriteRecord();
    void RemoveRecord();

    std::string FDataTarget, FIndexTarget, FRecordName;
    std::unique_ptr<TSafeFile> FData, FIndex;
    int FRecord = -1; // the open, locked commit record
    TState FState = TState::Writing;
    TFileGuard* FGuard = nullptr;
};

// Brings the files of the archive whose data file is DataFile to the state of a finished save:
// a commit record left by an interrupted pair save is finished when it is complete and undone
// otherwise (a record that a live writer holds is left to it). Then every temporary file of
// DataFile or of a file named like one of Related (file names compared without case, in
// DataFile's folder) that no live writer holds is removed. Raises EStreamError naming DataFile
// when a complete record cannot be finished (the pair may then be a mix; the record stays).
void RecoverSaves(const std::string& DataFile, const std::vector<std::string>& Related);

// As SaveFileSafely, through a temporary file renamed over FileName, but without flushing:
// for writing many files at once (an export), followed by one FlushFolder. Raises EFOpenError
// when the temporary file cannot be made, EStreamError on other failures.
void ReplaceFileUnflushed(const std::string& FileName, const std::vector<uint8_t>& Data);
// One file of ReplaceFilesUnflushed: its name and its whole new content (not owned).
struct TUnflushedFile {
    std::string FileName;
    const std::vector<uint8_t>* Data = nullptr;
};
// As ReplaceFileUnflushed for files that belong together (a picture and its offset file),
// all or none: every temporary file is complete before the first rename, so a failure to write
// any of them (a full disk) replaces none. An older file that a later rename could fail to
// follow is kept under a temporary name first (the comment at the top), so a rename that fails
// puts back the older files of the files renamed before it, byte for byte, and removes those
// that had none. Nothing more is done for a target that does not exist. The error names the
// file that failed; a failure to keep an older file names that file, and nothing is replaced.
void ReplaceFilesUnflushed(const std::vector<TUnflushedFile>& Files);
// Flushes Folder's entries (the names of the files renamed into it) to the disk: the one
// flush after many unflushed writes. Raises EStreamError when the folder cannot be opened or
// the flush fails.
void FlushFolder(const std::string& Folder);
