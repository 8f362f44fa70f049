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
    // (the target then keeps its old content).
    void Commit();

private:
    std::string FTarget;
    std::string FTempName;
    std::unique_ptr<TFileStream> FStream;
    bool FCommitted = false;
};

// Writes Data as the whole new content of FileName, crash-safe.
void SaveFileSafely(const std::string& FileName, const std::vector<uint8_t>& Data,
                    unsigned Mode = 0);
