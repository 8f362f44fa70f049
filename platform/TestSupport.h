#pragma once
// Helpers for the tests: a temporary folder removed at the end, and file byte access.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// How many times slower than the machine itself the tests run: the build's SALD_TIME_SCALE
// (set for the 32-bit build run through an emulator), else 1. Time limits in tests are
// multiplied by it; the work they check is the same.
inline int TestTimeScale() {
#ifdef SALD_TIME_SCALE
    return SALD_TIME_SCALE;
#else
    return 1;
#endif
}

struct TTempDir {
    std::filesystem::path Path;
    TTempDir() {
        std::random_device R;
        Path = std::filesystem::temp_directory_path() /
               ("sald-test-" + std::to_string(::getpid()) + "-" + std::to_string(R()));
        std::filesystem::create_directories(Path);
    }
    ~TTempDir() {
        std::error_code E;
        std::filesystem::remove_all(Path, E);
    }
    std::string operator/(const std::string& Name) const { return (Path / Name).string(); }
};

inline std::vector<uint8_t> FileBytes(const std::string& Name) {
    std::ifstream F(Name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(F), {});
}

inline void WriteBytes(const std::string& Name, const std::vector<uint8_t>& Data) {
    std::ofstream F(Name, std::ios::binary | std::ios::trunc);
    F.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}
