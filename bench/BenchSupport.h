#pragma once
// What the benchmarks share: the generated sprites, the archive files they are kept in, a
// monotonic clock, interleaved rounds, and figures given as a median with their spread.
// Every figure is printed as a row of a Markdown table, which run.sh collects.
#include "DIB.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// Seconds on a monotonic clock.
double Now();

// A median with the smallest and largest value.
struct TSpread {
    double Median = 0, Min = 0, Max = 0;
};
TSpread SpreadOf(std::vector<double> Values);
// Element by element A[i] / B[i]: the ratio of two runs of one round.
std::vector<double> Ratios(const std::vector<double>& A, const std::vector<double>& B);
// "2.31 (2.10-2.55)" with Digits decimals.
std::string Text(const TSpread& S, int Digits = 2);
// Seconds in the unit that reads best ("812 ms", "2.31 s", "45 us").
std::string Duration(double Seconds);

// The times of one case over the rounds: wall-clock seconds, and the CPU seconds the
// process used meanwhile (all its threads, user and system). On a busy machine the CPU
// time of single-threaded work is steadier than its wall time.
struct TTimes {
    std::vector<double> Wall, Cpu;
};
// CPU seconds used by this process so far.
double CpuNow();

// Runs every case once per round for Rounds rounds, the order rotating from round to round so
// that no case always follows the same one. Before, when set, runs untimed before each case.
// Result[c]: the times of case c, one per round.
std::vector<TTimes> Interleave(int Rounds, const std::vector<std::function<void()>>& Cases,
                               const std::function<void(size_t Case)>& Before = {});

// One row of a result table: what was measured, its floor, the ratios of the two (the
// measure's time over the floor's, paired by round; wall and CPU time), and both wall times'
// medians.
void PrintRow(const std::string& What, const std::string& Floor, const TTimes& Measure,
              const TTimes& FloorTimes);
// The rows of a benchmark at several thread counts: for Counts[c] threads, T[2c] holds the
// measure (named by Measure(N)) and T[2c + 1] its floor (Floor(N)). After the ratio rows come
// the speed-ups over one thread, N x T(1) / T(N) paired by round, of the measure and of the
// floor, under Name.
void PrintScaling(const std::string& Name, const std::vector<int>& Counts,
                  const std::vector<TTimes>& T, const std::function<std::string(int)>& Measure,
                  const std::function<std::string(int)>& Floor);
// A row whose figures are given as they are.
void PrintFigure(const std::string& What, const std::string& Floor, const std::string& Figure,
                 const std::string& CpuFigure, const std::string& MeasureText,
                 const std::string& FloorText);

// One generated sprite: a shaded blob on black, its offsets and, for 32-bit pictures, an
// alpha plane (8-bit, the blob opaque, the background clear).
struct TSprite {
    std::unique_ptr<TDIB> Picture;
    std::unique_ptr<TDIB> Alpha;
    int X = 0, Y = 0;
};
// Sprite Index of the mix the benchmarks use: of every 20 pictures 17 are 8-bit, one 16-bit
// (5-6-5) and two 32-bit with alpha; sides within Side +- Side / 8. OnlyBits 8 makes every
// picture 8-bit (for a WIL of 8 bits and the older Pak layout, which keep one depth). The
// same Index always gives the same sprite; zlib packs the mix about 3.6 : 1.
TSprite MakeSprite(uint32_t Index, int Side, int OnlyBits = 0);

// Size of a file in bytes (0 when it is missing).
int64_t FileSize(const std::string& Path);
// Writes Data to Path and flushes it to the disk (fsync); raises on failure.
void WriteAndSync(const std::string& Path, const std::vector<uint8_t>& Data);
// Copies a file (used to take scratch copies of the cached archives).
void CopyFile(const std::string& From, const std::string& To);

// The password of the generated Pak archives.
inline const char* const PakPassword = "bench";

// The archives a generated set holds, by the name of their data file.
struct TArchiveFile {
    std::string Name;    // "wzl", "wil", "pak-newer", "pak-older", "vantz-pak", "vantz-min"
    std::string Data;    // path of the data file
    std::string Index;   // its index file ("" when the format keeps none)
    std::string Kind;    // kind argument of bench_open: wzl, wil, pak, vantz
    std::string Caption; // as the tables name it
    int64_t Bytes() const { return FileSize(Data) + (Index.empty() ? 0 : FileSize(Index)); }
};
// The picture side of the generated archives.
constexpr int ArchiveSide = 128;
// The archives of Count pictures in Folder/<Count>/ (made by bench_make); those of pictures of
// another Side in Folder/<Count>-side<Side>/.
std::vector<TArchiveFile> ArchiveSet(const std::string& Folder, int Count, int Side = ArchiveSide);

} // namespace bench
