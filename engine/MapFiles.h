#pragma once
// TMapFileStream: a read-only memory-mapped view of a whole file, for finding an index
// without reading the file through a stream. The view must not outlive the moment the file
// may change: its owner releases it before anything writes to the file.
#include <cstdint>
#include <string>

class TMapFileStream {
public:
    TMapFileStream() = default;
    ~TMapFileStream();
    TMapFileStream(const TMapFileStream&) = delete;
    TMapFileStream& operator=(const TMapFileStream&) = delete;

    // Releases a previous view, opens FileName for reading and maps all of it. False, with
    // nothing open, when the file cannot be opened or mapped (an empty file cannot).
    bool LoadFromFile(const std::string& FileName);
    // Unmaps the view and closes the file.
    void Release();

    const std::string& FileName() const { return FFileName; }
    // First byte of the view (none when nothing is mapped); Size() bytes may be read.
    const uint8_t* Memory() const { return FMemory; }
    int64_t Size() const { return FSize; }
    // Writing the size does nothing: the view has the file's size.
    void SetSize(int64_t) {}
    int64_t Position() const { return FPosition; }
    // A position beyond the view's size is not taken.
    void SetPosition(int64_t Value) {
        if (Value <= FSize) FPosition = Value;
    }
    bool Initialized() const { return FInitialized; }

private:
    std::string FFileName;
    int FFileHandle = -1;
    const uint8_t* FMemory = nullptr;
    int64_t FSize = 0;
    int64_t FPosition = 0;
    bool FInitialized = false;
};
