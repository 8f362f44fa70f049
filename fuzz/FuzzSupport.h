#pragma once
// What every fuzz target shares: a temporary folder of its own, made once with mkdtemp under
// /dev/shm (else the system's temporary folder) and removed when the target ends, and
// writing an input there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

// The target's own folder, ending without "/".
inline const std::string& Folder() {
    // Never destroyed, so the exit handler that removes the folder can still read it.
    static const std::string* const Made = [] {
        // tmpfs where there is one: the saves flush their files, which is slow on a disk.
        const std::filesystem::path Base = ::access("/dev/shm", W_OK) == 0
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string Pattern = (Base / "sald-fuzz-XXXXXX").string();
        if (!::mkdtemp(Pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        auto* Path = new std::string(Pattern);
        std::atexit([] {
            std::error_code Ignored;
            std::filesystem::remove_all(Folder(), Ignored);
        });
        return Path;
    }();
    return *Made;
}

// Folder() + "/" + Name.
inline std::string PathOf(const std::string& Name) {
    return Folder() + "/" + Name;
}

// Writes the Size bytes at Data as the file Name of the folder; returns its path.
inline std::string Put(const std::string& Name, const uint8_t* Data, size_t Size) {
    const std::string Path = PathOf(Name);
    FILE* F = std::fopen(Path.c_str(), "wb");
    if (!F) {
        std::perror(Path.c_str());
        std::abort();
    }
    if (Size) std::fwrite(Data, 1, Size, F);
    std::fclose(F);
    return Path;
}

} // namespace fuzz
