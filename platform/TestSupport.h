#pragma once
// Helpers for the tests: a temporary folder removed at the end, and file byte access.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "SafeSave.h"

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

// The limit of a wait that only guards against a hang, in milliseconds: minutes, far beyond
// what any wait takes in a sanitizer, ThreadSanitizer or emulated build on a loaded machine.
// A test never asserts how long its work took; it counts the work instead.
constexpr int HangLimitMs = 5 * 60 * 1000;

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

// The same, for bytes held as text.
inline void WriteFileText(const std::string& Name, std::string_view Text) {
    std::ofstream F(Name, std::ios::binary | std::ios::trunc);
    F.write(Text.data(), std::streamsize(Text.size()));
}
inline std::string ReadFileText(const std::string& Name) {
    std::ifstream F(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
}

// Writes Data to P, making the folders on the way.
inline void WriteFileMakingFolders(const std::filesystem::path& P, const std::vector<uint8_t>& Data) {
    std::filesystem::create_directories(P.parent_path());
    std::ofstream(P, std::ios::binary)
        .write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

// The names of the files in Folder (not its sub-folders).
inline std::set<std::string> FileNamesIn(const std::string& Folder) {
    std::set<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Folder))
        if (E.is_regular_file()) Names.insert(E.path().filename().string());
    return Names;
}

// Every step of a pair commit, in order. A save killed at DataWritten or IndexWritten leaves the
// old pair; one killed at a later step is finished by the next opening.
inline const TPairStep AllPairSteps[] = {TPairStep::DataWritten, TPairStep::IndexWritten,
                                         TPairStep::Recorded, TPairStep::DataRenamed,
                                         TPairStep::Renamed};
inline bool KilledSaveIsFinished(TPairStep S) {
    return S >= TPairStep::Recorded;
}

// Limits the size of files this process writes, for tests of failing writes; a write past the
// limit fails with EFBIG instead of raising SIGXFSZ.
struct TFileSizeLimit {
    rlimit Old{};
    explicit TFileSizeLimit(rlim_t Bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &Old);
        rlimit Small = Old;
        Small.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &Small);
    }
    ~TFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &Old); }
};

// Runs Save in a child process that is killed (SIGKILL) when a pair commit reaches Step, as a
// crash would stop it there. True when the child died at that step; false when Save returned
// or raised without reaching it.
inline bool SaveKilledAt(TPairStep Step, const std::function<void()>& Save) {
    const pid_t Child = ::fork();
    if (Child == 0) {
        g_PairCommitHook = [Step](TPairStep S) {
            if (S == Step) ::kill(::getpid(), SIGKILL);
        };
        try {
            Save();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int Status = 0;
    if (Child < 0 || ::waitpid(Child, &Status, 0) != Child) return false;
    return WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderEntries(const std::filesystem::path& Dir) {
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Dir))
        Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}
