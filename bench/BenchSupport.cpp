/*
 * Timing and reporting helpers, the sprite generator and the file helpers shared by the
 * benchmarks. Interleave runs the cases in a rotating order, recording wall and CPU seconds per
 * round. PrintRow pairs a measure with its floor round by round through Ratios, and SpreadOf
 * reduces the ratios to a median, min and max. Text and Duration format them, and PrintFigure
 * prints one Markdown row. MakeSprite derives each picture from its index alone, and WriteAndSync
 * and CopyFile produce the files that floors write and benchmarks edit.
 */
#include "BenchSupport.h"

#include "GameImages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace bench {

// The epoch of steady_clock is arbitrary, so only differences of two calls mean anything.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// V is taken by value so it can be sorted in place. An empty V gives all zeros. Example: {3, 1, 2,
// 4} sorts to {1, 2, 3, 4}, giving median (2 + 3) / 2 = 2.5, min 1 and max 4.
TSpread SpreadOf(std::vector<double> V) {
    TSpread S;
    if (V.empty()) return S;
    std::sort(V.begin(), V.end());
    const size_t n = V.size();
    S.Median = n % 2 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2;
    S.Min = V.front();
    S.Max = V.back();
    return S;
}

// Round i of A is paired with round i of B, and the result is as long as the shorter input. A B
// value of zero or below yields 0 instead of a division. Example: A {2, 3}, B {1, 0} gives {2, 0}.
std::vector<double> Ratios(const std::vector<double>& A, const std::vector<double>& B) {
    std::vector<double> R;
    for (size_t i = 0; i < std::min(A.size(), B.size()); ++i)
        R.push_back(B[i] > 0 ? A[i] / B[i] : 0);
    return R;
}

std::string Text(const TSpread& S, int Digits) {
    char Buf[96];
    std::snprintf(Buf, sizeof Buf, "%.*f (%.*f-%.*f)", Digits, S.Median, Digits, S.Min, Digits,
                  S.Max);
    return Buf;
}

std::string Duration(double Seconds) {
    char Buf[48];
    if (Seconds >= 1)
        std::snprintf(Buf, sizeof Buf, "%.2f s", Seconds);
    else if (Seconds >= 1e-3)
        std::snprintf(Buf, sizeof Buf, "%.3g ms", Seconds * 1e3);
    else
        std::snprintf(Buf, sizeof Buf, "%.3g us", Seconds * 1e6);
    return Buf;
}

double CpuNow() {
    timespec T{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

std::vector<TTimes> Interleave(int Rounds, const std::vector<std::function<void()>>& Cases,
                               const std::function<void(size_t)>& Before) {
    std::vector<TTimes> T(Cases.size());
    for (int r = 0; r < Rounds; ++r)
        for (size_t k = 0; k < Cases.size(); ++k) {
            // The rotation shifts the start by one case each round. With three cases, round 0 runs
            // 0, 1, 2, round 1 runs 1, 2, 0, and round 2 runs 2, 0, 1. The times are stored under
            // c, so T[c] always belongs to case c.
            const size_t c = (k + size_t(r)) % Cases.size();
            // Before runs ahead of both clock reads, so its cost stays outside the times.
            if (Before) Before(c);
            const double C0 = CpuNow(), T0 = Now();
            Cases[c]();
            T[c].Wall.push_back(Now() - T0);
            T[c].Cpu.push_back(CpuNow() - C0);
        }
    return T;
}

void PrintFigure(const std::string& What, const std::string& Floor, const std::string& Figure,
                 const std::string& CpuFigure, const std::string& MeasureText,
                 const std::string& FloorText) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", What.c_str(), Floor.c_str(), Figure.c_str(),
                CpuFigure.c_str(), MeasureText.c_str(), FloorText.c_str());
    // Flushing emits each row as its benchmark finishes, even when stdout is a pipe.
    std::fflush(stdout);
}

void PrintRow(const std::string& What, const std::string& Floor, const TTimes& Measure,
              const TTimes& FloorTimes) {
    // The ratios are taken per round and then summarised, rather than dividing two medians, so a
    // slow round that hits both cases largely cancels out.
    PrintFigure(What, Floor, Text(SpreadOf(Ratios(Measure.Wall, FloorTimes.Wall))) + "x",
                Text(SpreadOf(Ratios(Measure.Cpu, FloorTimes.Cpu))) + "x",
                Duration(SpreadOf(Measure.Wall).Median),
                Duration(SpreadOf(FloorTimes.Wall).Median));
}

void PrintScaling(const std::string& Name, const std::vector<int>& Counts,
                  const std::vector<TTimes>& T, const std::function<std::string(int)>& Measure,
                  const std::function<std::string(int)>& Floor) {
    for (size_t c = 0; c < Counts.size(); ++c)
        PrintRow(Measure(Counts[c]), Floor(Counts[c]), T[2 * c], T[2 * c + 1]);
    // Counts[0] is the one-thread baseline, T[0] for the measure and T[1] for its floor, so
    // speed-ups start at c = 1. Example: N = 4, T(1) = 1 s, T(4) = 2 s gives 4 × 1 / 2 = 2x.
    for (size_t c = 1; c < Counts.size(); ++c) {
        const int N = Counts[c];
        std::vector<double> Se, Sf;
        for (size_t r = 0; r < T[0].Wall.size(); ++r) {
            Se.push_back(N * T[0].Wall[r] / T[2 * c].Wall[r]);
            Sf.push_back(N * T[1].Wall[r] / T[2 * c + 1].Wall[r]);
        }
        PrintFigure(Name + ": speed-up over one thread at " + std::to_string(N),
                    "the floor's speed-up at " + std::to_string(N),
                    Text(SpreadOf(Se)) + "x vs " + Text(SpreadOf(Sf)) + "x", "", "", "");
    }
}

namespace {

// splitmix64: a small, fast generator; one per sprite, seeded by its number.
struct TRandom {
    uint64_t S;
    uint64_t Next() {
        uint64_t z = (S += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be positive; the result is in 0..n-1.
    int Below(int n) { return int(Next() % uint64_t(n)); }
    // The top 53 bits divided by 2^53 give a value in [0, 1).
    double Unit() { return double(Next() >> 11) / double(1ull << 53); }
};

} // namespace

TSprite MakeSprite(uint32_t Index, int Side, int OnlyBits) {
    // Each sprite gets its own generator seeded from its Index, so a sprite never depends on which
    // sprites were made before it.
    TRandom R{0x5A1DEull * (Index + 1)};
    const int Slot = int(Index % 20);
    // Slots 0 to 16 are 8-bit, slot 17 is 16-bit, and slots 18 and 19 are 32-bit. Example: Index
    // 37 is slot 17, so 16-bit.
    int Bits = Slot < 17 ? 8 : Slot == 17 ? 16 : 32;
    if (OnlyBits) Bits = OnlyBits;
    // Example: Side 128 gives Spread 16, so W and H fall in 112..144. Any Side below 16 still gets
    // a Spread of 1.
    const int Spread = std::max(1, Side / 8);
    const int W = Side - Spread + R.Below(2 * Spread + 1);
    const int H = Side - Spread + R.Below(2 * Spread + 1);
    TSprite S;
    S.Picture = NewArchiveDIB(W, H, Bits);
    if (Bits == 32) S.Alpha = NewArchiveDIB(W, H, 8);
    // The anchor sits near the bottom centre, moved by up to 4 pixels either way.
    S.X = -W / 2 + R.Below(9) - 4;
    S.Y = -H + R.Below(9) - 4;

    // A blob whose edge wobbles, shaded by a gradient, with a little grain: sprites are
    // mostly black around a figure whose colours change smoothly.
    const double Cx = W / 2.0 + R.Below(9) - 4, Cy = H / 2.0 + R.Below(9) - 4;
    const double R0 = 0.44 * std::min(W, H);
    const double P1 = R.Unit() * 6.283, P2 = R.Unit() * 6.283;
    const double Gx = (R.Unit() - 0.5) * 0.8, Gy = (R.Unit() - 0.5) * 0.8;
    const int Base = 40 + R.Below(150);
    const int Hue = R.Below(3);
    for (int y = 0; y < H; ++y) {
        uint8_t* Row = S.Picture->ScanLine(y);
        uint8_t* A = S.Alpha ? S.Alpha->ScanLine(y) : nullptr;
        for (int x = 0; x < W; ++x) {
            const double dx = x - Cx, dy = y - Cy;
            const double D = std::sqrt(dx * dx + dy * dy);
            // The edge lies between 0.74 and 1.26 times R0: the angle is needed only there.
            if (D >= 1.26 * R0) continue;
            double Edge = R0;
            // The edge is never nearer than 0.74 R0, so pixels within 0.72 R0 are always inside
            // and skip the atan2.
            if (D > 0.72 * R0) {
                const double Th = std::atan2(dy, dx);
                Edge = R0 * (1 + 0.18 * std::sin(3 * Th + P1) + 0.08 * std::sin(5 * Th + P2));
                if (D >= Edge) continue;
            }
            const int Grain = R.Below(12);
            // V never drops below 1, so a drawn pixel is never 0. Example: Base 100, centre pixel
            // (D 0, dx = dy = 0), Grain 5 gives 105.
            const int V = std::clamp(Base + int(Gx * dx + Gy * dy) + Grain - int(D / 6), 1, 255);
            switch (Bits) {
            case 8:
                Row[x] = uint8_t(V);
                break;
            case 16: {
                // This packs 5-6-5: red and blue keep V's top 5 bits and green its top 6. Example:
                // V 200 with Hue 0 gives Rc 25, Gc 25, Bc 12.
                const int Rc = (Hue == 0 ? V : V / 2) >> 3, Gc = (Hue == 1 ? V : V / 2) >> 2,
                          Bc = (Hue == 2 ? V : V / 2) >> 3;
                const uint16_t P = uint16_t(Rc << 11 | Gc << 5 | Bc);
                // The 16-bit value is stored low byte first.
                Row[2 * x] = uint8_t(P);
                Row[2 * x + 1] = uint8_t(P >> 8);
                break;
            }
            default: {
                // Bytes are written blue, green, red; a 32-bit pixel's fourth byte is left as
                // NewArchiveDIB made it.
                const int Bpp = Bits / 8;
                Row[Bpp * x + 0] = uint8_t(Hue == 2 ? V : V / 2);
                Row[Bpp * x + 1] = uint8_t(Hue == 1 ? V : V / 2);
                Row[Bpp * x + 2] = uint8_t(Hue == 0 ? V : V / 2);
                break;
            }
            }
            // A two-pixel rim inside the edge gets alpha 128 and the rest of the blob 255; pixels
            // outside the blob keep their alpha as created.
            if (A) A[x] = uint8_t(D > Edge - 2 ? 128 : 255);
        }
    }
    return S;
}

int64_t FileSize(const std::string& Path) {
    std::error_code Ec;
    const auto N = fs::file_size(Path, Ec);
    // A missing or unreadable file counts as 0 instead of throwing, so Bytes() of a set works with
    // absent files.
    return Ec ? 0 : int64_t(N);
}

void WriteAndSync(const std::string& Path, const std::vector<uint8_t>& Data) {
    // O_TRUNC makes every call write the whole file from empty, so each round's floor does the
    // same work.
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0) throw std::system_error(errno, std::generic_category(), Path);
    size_t Done = 0;
    while (Done < Data.size()) {
        const ssize_t n = ::write(Fd, Data.data() + Done, Data.size() - Done);
        // A write may be cut short or interrupted; the loop retries on EINTR and continues from
        // Done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved first because close may overwrite it.
            const int E = errno;
            ::close(Fd);
            throw std::system_error(E, std::generic_category(), Path);
        }
        Done += size_t(n);
    }
    if (::fsync(Fd) != 0) {
        const int E = errno;
        ::close(Fd);
        throw std::system_error(E, std::generic_category(), Path);
    }
    ::close(Fd);
}

void CopyFile(const std::string& From, const std::string& To) {
    // overwrite_existing lets a scratch copy replace one left by an earlier run.
    fs::copy_file(From, To, fs::copy_options::overwrite_existing);
}

std::vector<TArchiveFile> ArchiveSet(const std::string& Folder, int Count, int Side) {
    // Example: Folder "out", Count 1000, Side 64 gives "out/1000-side64/"; Side 128 gives
    // "out/1000/".
    const std::string D = Folder + "/" + std::to_string(Count) +
                          (Side == ArchiveSide ? "" : "-side" + std::to_string(Side)) + "/";
    return {
        {"wzl", D + "a.wzl", D + "a.wzx", "wzl", "WZL"},
        {"wil", D + "a.wil", D + "a.wix", "wil", "WIL (8-bit)"},
        {"pak-newer", D + "newer.Pak", "", "pak", "Pak, newer layout"},
        {"pak-older", D + "older.Pak", "", "pak", "Pak, older layout (8-bit)"},
        {"vantz-pak", D + "vantz.Pak", "", "vantz", "Tormalune Pak (TVantz), newer layout"},
        {"vantz-min", D + "vantz.Min", "", "vantz", "Tormalune Min (TVantz), older layout (8-bit)"},
    };
}

} // namespace bench
