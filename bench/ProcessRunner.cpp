// bench_procs: times whole processes, interleaved. The first command is the measure, every
// other one a floor; all run Warmup times untimed (default once), then in Rounds rounds, each round
// running every command once in an order that rotates. Each run's wall time is taken from
// the start to the reaping of the process, its CPU time (user and system) and peak memory
// (max RSS) from the kernel's accounting of it. Prints one table row per floor (the ratios of
// the measure's times to the floor's, paired by round) and, with --bytes, the peak memory of
// the measure and of the first floor over that size.
//
// With --spread the first command is the floor and every other one a measure; each row gives
// a command's median and slowest wall time over the rounds (every round a fresh process), the
// slowest over the median (of the wall times and of the CPU times), the median over the floor's
// median, its peak memory over --bytes, and the huge pages faulted, the faults that fell back to
// small pages and the compaction stalls the kernel counted while it ran (for the whole machine:
// other load counts too).
//
//   bench_procs [--spread] --rounds R [--warmup W] [--bytes N] LABEL -- CMD ARG... :: LABEL --
//   CMD ...
#include "BenchSupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace bench;

namespace {

struct TCommand {
    std::string Label;
    std::vector<std::string> Args;
    TTimes Times;
    std::vector<double> PeakBytes;
    long long HugeFaults = 0, Fallbacks = 0, CompactStalls = 0; // summed over its runs
};

// The kernel's counters of huge pages faulted in, of faults that asked for one and got small
// pages, and of allocations stalled on compaction (0 where /proc/vmstat lacks them).
struct TKernelCounters {
    long long HugeFaults = 0, Fallbacks = 0, CompactStalls = 0;
};
TKernelCounters KernelCounters() {
    TKernelCounters K;
    FILE* F = std::fopen("/proc/vmstat", "r");
    if (!F) return K;
    char Name[128];
    long long Value = 0;
    while (std::fscanf(F, "%127s %lld", Name, &Value) == 2) {
        if (std::strcmp(Name, "thp_fault_alloc") == 0) K.HugeFaults = Value;
        if (std::strcmp(Name, "thp_fault_fallback") == 0) K.Fallbacks = Value;
        if (std::strcmp(Name, "compact_stall") == 0) K.CompactStalls = Value;
    }
    std::fclose(F);
    return K;
}

// Runs a command with its input and output on /dev/null (its errors stay visible); the
// wall time and the CPU time (user and system) in seconds, and the peak memory in bytes.
void RunOnce(const TCommand& C, double& Seconds, double& Cpu, double& Peak) {
    std::vector<char*> Argv;
    for (const std::string& A : C.Args)
        Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    const double T0 = Now();
    const pid_t Pid = ::fork();
    if (Pid < 0) throw std::runtime_error("fork failed");
    if (Pid == 0) {
        const int Null = ::open("/dev/null", O_RDWR);
        ::dup2(Null, 0);
        ::dup2(Null, 1);
        ::execvp(Argv[0], Argv.data());
        std::perror(Argv[0]);
        ::_exit(127);
    }
    int Status = 0;
    rusage Usage{};
    if (::wait4(Pid, &Status, 0, &Usage) != Pid) throw std::runtime_error("wait4 failed");
    Seconds = Now() - T0;
    Peak = double(Usage.ru_maxrss) * 1024.0;
    Cpu = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
          double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) * 1e-6;
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        throw std::runtime_error(C.Label + ": the command failed (" + C.Args[0] + ")");
}

std::string Mib(double Bytes) {
    char B[32];
    std::snprintf(B, sizeof B, "%.0f MiB", Bytes / 1048576.0);
    return B;
}

std::string Times(double X) {
    char B[32];
    std::snprintf(B, sizeof B, "%.2fx", X);
    return B;
}

// The opening goals: the slowest run within 1.5x of the median, the median within 1.3x of
// the floor's, the peak memory within 1.2x of the file.
std::string Goals(double SlowestOverMedian, double OverFloor, double PeakOverFile) {
    std::string Missed;
    const auto Miss = [&](const char* What) {
        Missed += (Missed.empty() ? "" : ", ") + std::string(What);
    };
    if (SlowestOverMedian > 1.5) Miss("slowest");
    if (OverFloor > 1.3) Miss("median");
    if (PeakOverFile > 1.2) Miss("memory");
    return Missed.empty() ? "met" : "missed: " + Missed;
}

// The rows of --spread: one per command, the first being the floor.
void PrintSpread(const std::vector<TCommand>& Commands, double Bytes) {
    const TSpread Floor = SpreadOf(Commands[0].Times.Wall);
    const TSpread FloorCpu = SpreadOf(Commands[0].Times.Cpu);
    for (size_t k = 0; k < Commands.size(); ++k) {
        const TCommand& C = Commands[k];
        const TSpread W = SpreadOf(C.Times.Wall);
        const double Slowest = W.Median > 0 ? W.Max / W.Median : 0;
        const TSpread U = SpreadOf(C.Times.Cpu);
        const double SlowestCpu = U.Median > 0 ? U.Max / U.Median : 0;
        const double OverFloor = Floor.Median > 0 ? W.Median / Floor.Median : 0;
        const double CpuOverFloor = FloorCpu.Median > 0 ? U.Median / FloorCpu.Median : 0;
        const double Peak = Bytes > 0 ? SpreadOf(C.PeakBytes).Median / Bytes : 0;
        std::printf(
            "| %s%s | %s | %s | %s | %s | %s | %s | %s | %lld / %lld / %lld | %s |\n",
            C.Label.c_str(), k == 0 ? " (the floor)" : "", Duration(W.Median).c_str(),
            Duration(W.Max).c_str(), Times(Slowest).c_str(), Times(SlowestCpu).c_str(),
            Times(OverFloor).c_str(), Times(CpuOverFloor).c_str(),
            Bytes > 0 ? (Times(Peak) + " (" + Mib(SpreadOf(C.PeakBytes).Median) + ")").c_str() : "",
            C.HugeFaults, C.Fallbacks, C.CompactStalls,
            k == 0 ? "" : Goals(Slowest, OverFloor, Peak).c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int Rounds = 5, Warmup = 1;
    double Bytes = 0;
    bool Spread = false;
    std::vector<TCommand> Commands;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string A = argv[i];
        if (A == "--spread")
            Spread = true;
        else if (A == "--rounds" && i + 1 < argc)
            Rounds = std::atoi(argv[++i]);
        else if (A == "--warmup" && i + 1 < argc)
            Warmup = std::atoi(argv[++i]);
        else if (A == "--bytes" && i + 1 < argc)
            Bytes = std::atof(argv[++i]);
        else
            break;
    }
    while (i < argc) {
        TCommand C;
        C.Label = argv[i++];
        if (i >= argc || std::strcmp(argv[i], "--") != 0) break;
        for (++i; i < argc && std::strcmp(argv[i], "::") != 0; ++i)
            C.Args.push_back(argv[i]);
        if (i < argc) ++i; // "::"
        if (!C.Args.empty()) Commands.push_back(std::move(C));
    }
    if (Commands.size() < 2 || Rounds < 1) {
        std::fprintf(stderr, "usage: bench_procs [--spread] --rounds R [--warmup W] [--bytes N] "
                             "LABEL -- CMD ARG... :: "
                             "LABEL -- CMD ARG...\n");
        return 2;
    }
    try {
        double S = 0, U = 0, P = 0;
        for (int w = 0; w < Warmup; ++w)
            for (const TCommand& C : Commands)
                RunOnce(C, S, U, P);
        for (int r = 0; r < Rounds; ++r)
            for (size_t k = 0; k < Commands.size(); ++k) {
                TCommand& C = Commands[(k + size_t(r)) % Commands.size()];
                const TKernelCounters K0 = KernelCounters();
                RunOnce(C, S, U, P);
                const TKernelCounters K1 = KernelCounters();
                C.HugeFaults += K1.HugeFaults - K0.HugeFaults;
                C.Fallbacks += K1.Fallbacks - K0.Fallbacks;
                C.CompactStalls += K1.CompactStalls - K0.CompactStalls;
                C.Times.Wall.push_back(S);
                C.Times.Cpu.push_back(U);
                C.PeakBytes.push_back(P);
            }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_procs: %s\n", E.what());
        return 1;
    }
    if (Spread) {
        PrintSpread(Commands, Bytes);
        return 0;
    }
    const TCommand& M = Commands[0];
    for (size_t k = 1; k < Commands.size(); ++k)
        PrintRow(M.Label, Commands[k].Label, M.Times, Commands[k].Times);
    if (Bytes > 0)
        for (size_t k = 0; k < 2; ++k) {
            const TCommand& C = Commands[k];
            std::vector<double> R;
            for (double Peak : C.PeakBytes)
                R.push_back(Peak / Bytes);
            PrintFigure("peak memory: " + C.Label, "the file's size", Text(SpreadOf(R)) + "x", "",
                        Mib(SpreadOf(C.PeakBytes).Median), Mib(Bytes));
        }
    return 0;
}
