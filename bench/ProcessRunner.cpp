// bench_procs: times whole processes, interleaved. The first command is the measure, every
// other one a floor; all run Warmup times untimed (default once), then in Rounds rounds, each round
// running every command once in an order that rotates. Each run's wall time is taken from
// the start to the reaping of the process, its CPU time (user and system) and peak memory
// (max RSS) from the kernel's accounting of it. Prints one table row per floor (the ratios of
// the measure's times to the floor's, paired by round) and, with --bytes, the peak memory of
// the measure and of the first floor over that size.
//
//   bench_procs --rounds R [--warmup W] [--warmup W] [--bytes N] LABEL -- CMD ARG... :: LABEL --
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
};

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

} // namespace

int main(int argc, char** argv) {
    int Rounds = 5, Warmup = 1;
    double Bytes = 0;
    std::vector<TCommand> Commands;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string A = argv[i];
        if (A == "--rounds" && i + 1 < argc)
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
        std::fprintf(
            stderr, "usage: bench_procs --rounds R [--warmup W] [--bytes N] LABEL -- CMD ARG... :: "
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
                RunOnce(C, S, U, P);
                C.Times.Wall.push_back(S);
                C.Times.Cpu.push_back(U);
                C.PeakBytes.push_back(P);
            }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_procs: %s\n", E.what());
        return 1;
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
