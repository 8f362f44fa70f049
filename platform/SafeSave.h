#pragma once
// Crash-safe rewrite of a whole file: the new content goes to a temporary file in the same
// folder, is flushed, and is renamed over the old file only when complete. Until Commit the
// old file is untouched; a writer destroyed without Commit removes its temporary file.
#include "Streams.h"

#include <memory>
#include <string>
#include <vector>

class TSafeFile {
public:
    // Mode 0 keeps the permissions of an existing target (new targets get 0666 less the
    // umask); any other value is used as given (0600 for files holding secrets).
    explicit TSafeFile(std::string Target, unsigned Mode = 0);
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
    std::string FTarget;
    std::string FTempName;
    std::unique_ptr<TFileStream> FStream;
    bool FCommitted = false;
};

// Writes Data as the whole new content of FileName, crash-safe.
void SaveFileSafely(const std::string& FileName, const std::vector<uint8_t>& Data,
                    unsigned Mode = 0);
// As SaveFileSafely, through a temporary file renamed over FileName, but without flushing:
// for writing many files at once (an export), followed by one FlushFolder. Raises EFOpenError
// when the temporary file cannot be made, EStreamError on other failures.
void ReplaceFileUnflushed(const std::string& FileName, const std::vector<uint8_t>& Data);
// Flushes Folder's entries (the names of the files renamed into it) to the disk: the one
// flush after many unflushed writes. Raises EStreamError when the folder cannot be opened or
// the flush fails.
void FlushFolder(const std::string& Folder);
