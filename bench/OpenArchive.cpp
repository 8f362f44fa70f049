// bench_open: one archive opening, or its floor, in a process of its own; bench_procs times
// the whole process.
//   bench_open open KIND FILE     opens FILE as KIND (wzl, wil, pak; vantz: Tormalune's Pak
//                                 and Min class) and loads every record
//   bench_open open-small KIND FILE   the same with transparent huge pages turned off for the
//                                 process (prctl), whatever the opening asks for
//   bench_open read FILE...       reads each file into one new buffer of 4 KiB pages
//   bench_open read-huge FILE...  the same into a buffer asked for in transparent huge pages
// Both readers allocate without zero-filling, as an opening that reads the file once must.
#include "BenchSupport.h"

#include "GameImages.h"
#include "Vantz.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads the whole file into Buffer; false on any error.
bool ReadInto(int Fd, uint8_t* Buffer, size_t Size) {
    size_t Done = 0;
    while (Done < Size) {
        const ssize_t n = ::read(Fd, Buffer + Done, Size - Done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        Done += size_t(n);
    }
    return true;
}

int Read(const char* Path, bool Huge) {
    const int Fd = ::open(Path, O_RDONLY | O_CLOEXEC);
    struct stat St {};
    if (Fd < 0 || ::fstat(Fd, &St) != 0) {
        std::perror(Path);
        return 1;
    }
    const size_t Size = size_t(St.st_size);
    uint8_t* Buffer = nullptr;
    size_t Mapped = 0;
    if (Huge) {
        // Whole 2 MiB pages, aligned, asked for as transparent huge pages.
        constexpr size_t Page = size_t(2) << 20;
        Mapped = (Size + Page - 1) / Page * Page + Page;
        void* P =
            ::mmap(nullptr, Mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (P == MAP_FAILED) return 1;
        auto* Aligned =
            reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(P) + Page - 1) & ~(Page - 1));
        ::madvise(Aligned, Size, MADV_HUGEPAGE);
        Buffer = Aligned;
    } else {
        Buffer = static_cast<uint8_t*>(std::malloc(Size ? Size : 1));
    }
    if (!Buffer || !ReadInto(Fd, Buffer, Size)) {
        std::fprintf(stderr, "%s: cannot be read\n", Path);
        return 1;
    }
    ::close(Fd);
    // One byte out, so the reading cannot be left out.
    std::printf("%d\n", Size ? Buffer[Size / 2] : 0);
    return 0;
}

int Open(const std::string& Kind, const std::string& File) {
    const TImageType Type = Kind == "wzl" ? t_Wzl : Kind == "wil" ? t_Wil : t_Korvelund;
    std::unique_ptr<TGameImages> A;
    if (Kind == "vantz")
        A = std::make_unique<TVantz>(File);
    else
        A = CreateGameImages(File, Type);
    if (!A) return 1;
    A->InputPassWord(bench::PakPassword);
    if (!A->CheckPassword()) {
        std::fprintf(stderr, "%s: the password does not open it\n", File.c_str());
        return 1;
    }
    A->Initialize();
    if (!A->Initialized() || A->ImageCount() == 0) {
        std::fprintf(stderr, "%s: not opened\n", File.c_str());
        return 1;
    }
    std::printf("%d\n", A->ImageCount());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string Mode = argc > 1 ? argv[1] : "";
        if ((Mode == "read" || Mode == "read-huge") && argc > 2) {
            for (int i = 2; i < argc; ++i)
                if (Read(argv[i], Mode == "read-huge") != 0) return 1;
            return 0;
        }
        if (Mode == "open-small" && argc == 4) {
            if (::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
                std::perror("prctl");
                return 1;
            }
            return Open(argv[2], argv[3]);
        }
        if (Mode == "open" && argc == 4) return Open(argv[2], argv[3]);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_open: %s\n", E.what());
        return 1;
    }
    std::fprintf(
        stderr, "usage: bench_open open|open-small KIND FILE | read FILE... | read-huge FILE...\n");
    return 2;
}
