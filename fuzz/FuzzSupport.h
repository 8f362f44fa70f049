#pragma once
// What every fuzz target shares: a temporary folder of its own, made once with mkdtemp under
// /dev/shm (else the system's temporary folder) and removed when the target ends, writing an
// input there, and the check that an empty save of an archive drops nothing.
#include "ArchiveSnapshot.h"
#include "RecordWalk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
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

// The bytes of the file at Path.
inline std::vector<uint8_t> FileBytesOf(const std::string& Path) {
    std::vector<uint8_t> D;
    if (FILE* F = std::fopen(Path.c_str(), "rb")) {
        uint8_t Buf[65536];
        size_t N;
        while ((N = std::fread(Buf, 1, sizeof Buf, F)) > 0)
            D.insert(D.end(), Buf, Buf + N);
        std::fclose(F);
    }
    return D;
}

// For an archive A that opened editable: its files are copied (as "c" with their own
// extensions), the copy opened with Open gets an empty save (BeginUpdate, then EndUpdate), and
// the copy opened again must show the same entries as A: the same pictures (the first 64
// decoded), offsets and records; and the saved data file must still hold every record of the
// old one, found by walking its own records (RecordWalk.h), so that no record the index does
// not list is dropped. Aborts otherwise. Open returns the archive of a data file, initialised
// (none when it cannot be opened).
inline void
CheckEmptySave(TGameImages& A,
               const std::function<std::unique_ptr<TGameImages>(const std::string&)>& Open) {
    if (!A.Initialized() || A.ReadOnly()) return;
    std::string Copy;
    for (const std::string& F : ArchiveFiles(A)) {
        const std::string To = PathOf("c" + std::filesystem::path(F).extension().string());
        std::filesystem::copy_file(F, To, std::filesystem::copy_options::overwrite_existing);
        if (Copy.empty()) Copy = To;
    }
    constexpr int Pictures = 64;
    const std::vector<TEntrySnapshot> Before = SnapshotEntries(A, Pictures);
    auto Fail = [](const char* What) {
        std::fprintf(stderr, "empty save: %s\n", What);
        std::abort();
    };
    const std::vector<uint8_t> OldData = FileBytesOf(Copy);
    const std::optional<TWalkPlan> Plan = WalkPlanOf(A);
    {
        const std::unique_ptr<TGameImages> B = Open(Copy);
        if (!B || !B->Initialized() || B->ReadOnly()) Fail("the copy does not open as the file");
        B->BeginUpdate(-1);
        B->EndUpdate();
    }
    const std::unique_ptr<TGameImages> C = Open(Copy);
    if (!C || !C->Initialized()) Fail("the saved copy does not open");
    if (SnapshotEntries(*C, Pictures) != Before) Fail("the saved copy shows other entries");
    if (Plan) {
        const std::string Lost =
            RecordsKept(OldData, FileBytesOf(Copy), *Plan, ListedOffsets(A), ListedOffsets(*C));
        if (!Lost.empty()) {
            std::fprintf(stderr, "empty save: %s\n", Lost.c_str());
            std::abort();
        }
    }
}

} // namespace fuzz
