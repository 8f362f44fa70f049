#pragma once
// TMapFileStream: read-only memory-mapped views of a file, for finding an index without
// reading the file through a stream. Only a window of the file is mapped at a time, so a file
// of any size is read within the address space of a 32-bit build. A view must not outlive the
// moment the file may change: its owner releases it before anything writes to the file.
#include <cstddef>
#include <cstdint>
#include <string>

class TMapFileStream {
public:
    // Largest window mapped at once.
    static constexpr int64_t WindowBytes = int64_t(64) << 20;

    TMapFileStream() = default;
    ~TMapFileStream();
    TMapFileStream(const TMapFileStream&) = delete;
    TMapFileStream& operator=(const TMapFileStream&) = delete;

    // Releases a previous view and opens FileName for reading. False, with nothing open, when
    // the file cannot be opened or is empty (an empty file cannot be mapped).
    bool LoadFromFile(const std::string& FileName);
    // Unmaps the view and closes the file.
    void Release();

    const std::string& FileName() const { return FFileName; }
    // The Count bytes at Offset (Count at most WindowBytes), valid until the next View or
    // Release; null when they do not lie inside the file. The window mapped around them lies
    // before them when the reads move towards the start of the file, else after them. Raises
    // EOutOfMemory when the system cannot map the window.
    const uint8_t* View(int64_t Offset, size_t Count);
    int64_t Size() const { return FSize; }
    // Writing the size does nothing: the views have the file's size.
    void SetSize(int64_t) {}
    int64_t Position() const { return FPosition; }
    // A position beyond the file's size is not taken.
    void SetPosition(int64_t Value) {
        if (Value <= FSize) FPosition = Value;
    }
    bool Initialized() const { return FInitialized; }

private:
    void Unmap();

    std::string FFileName;
    int FFileHandle = -1;
    const uint8_t* FMemory = nullptr; // the mapped window
    int64_t FWindowOffset = 0;        // file offset of FMemory[0]
    size_t FWindowSize = 0;
    int64_t FSize = 0;
    int64_t FPosition = 0;
    bool FInitialized = false;
};
