// bench_editor: the benchmarks of Saldrevik's windows and of both editors' export workers.
//   bench_editor grid FILE ROUNDS APPDIR
//       the main window's thumbnail grid over a WZL of 100,000 pictures: a repaint of a
//       screenful of cells, first when they were never shown and then again, against
//       drawing the same pictures, scaled and cached as images, with QPainter; then the
//       window's opening of the archive against the engine's opening of it alone
//   bench_editor export [EDITOR] FILE PER_THREAD ROUNDS SCRATCH [bmp|png]
//       the batch export (BMP unless png) with 1, 2, 4 and 8 workers sharing the open archive,
//       each worker PER_THREAD pictures, against as many independent threads exporting the
//       same pictures from an archive of their own. EDITOR saldrevik (the default) opens a WZL
//       as Saldrevik does, or a ".Pak" with TKorvelund, and writes by its policy; tormalune
//       opens a WZL under Tormalune's rules, or a ".Pak" with TVantz, and writes by
//       Tormalune's policy
//   bench_editor threads PER_THREAD ROUNDS SCRATCH FORMATS EDITOR FILE [EDITOR FILE...]
//       the same for every EDITOR FILE case and every format of FORMATS ("bmp,png"), printed
//       as one table per format: floor time / export time at 1, 2, 4 and 8 workers
//   bench_editor scale one|dialog ROUNDS SCRATCH COUNTS bmp|png EDITOR FILE [EDITOR FILE...]
//       each case's export of pictures 0 .. n - 1 for every n of COUNTS ("1000,10000"), each
//       into a fresh empty folder, by one worker or by the workers the dialog starts: the time
//       per picture, over the smallest count's and over the first case's
#include "BenchSupport.h"

#include "Application.h"
#include "Drawing.h"
#include "ImageLoad.h"
#include "Main.h"
#include "OutPutDlgMain.h"
#include "ThumbGrid.h"
#include "TormExport.h"
#include "TormaluneArchives.h"
#include "VShare.h"

#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace bench;

namespace {

// ---- grid ----

// The floor of a grid repaint: a window of the grid's size that fills its background and
// draws ready-made images, one per cell.
class TCachedCells : public QWidget {
public:
    std::vector<std::pair<QPoint, QImage>> Cells;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter P(this);
        P.fillRect(rect(), Qt::white);
        for (const auto& [At, Image] : Cells)
            P.drawImage(At, Image);
    }
};

void WaitExposed(QWidget& W) {
    for (int i = 0; i < 500 && !(W.windowHandle() && W.windowHandle()->isExposed()); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The picture of cell Index as the grid shows it: fitted to the cell, scaled by nearest
// neighbour, black left out (transparent).
QImage CachedImage(int Index, const QRect& Cell) {
    TGraphic* Pic = g_GameImages->GetBitmap(Index);
    if (!Pic) return {};
    int W = Cell.width(), H = Cell.height();
    StretchFit(Pic->Width(), Pic->Height(), W, H);
    QImage I = ScaleGraphic(*Pic, W, H).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < I.height(); ++y) {
        auto* Row = reinterpret_cast<QRgb*>(I.scanLine(y));
        for (int x = 0; x < I.width(); ++x)
            if ((Row[x] & 0xFFFFFF) == 0) Row[x] = 0;
    }
    return I;
}

int Grid(int argc, char** argv, const std::string& File, int Rounds, const std::string& AppDir) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TGuardedApplication App(argc, argv);
    fs::create_directories(AppDir);
    TfrmMain Window(AppDir + "/");
    Window.TimerStart->stop();
    // A window whose grid shows ten columns and nine rows of cells.
    Window.resize(1300, 1250);
    Window.show();
    WaitExposed(Window);
    Window.OpenArchive(File);
    QCoreApplication::processEvents();
    if (!g_GameImages || g_GameImages->ImageCount() == 0) throw std::runtime_error("not opened");
    TThumbGrid& G = *Window.DrawGrid;
    QWidget& View = *G.viewport();
    // The splitter gives the grid exactly nine rows of 80-pixel cells and their lines.
    for (int i = 0; i < 3 && View.height() != 9 * 81; ++i) {
        const QList<int> S = Window.RzSplitter1->sizes();
        const int Delta = 9 * 81 - View.height();
        Window.RzSplitter1->setSizes({S[0] - Delta, S[1] + Delta});
        QCoreApplication::processEvents();
    }

    TCachedCells Floor;
    Floor.resize(View.size());
    Floor.show();
    WaitExposed(Floor);

    // The cells of a screenful, as the floor draws them (the grid draws a cell it has seen
    // from its cache, without its cell-drawing handler, so that handler cannot count them).
    size_t Cells = 0;

    constexpr int Repaints = 15;
    TTimes First, Again, Cached;
    const int Step = std::max(500, 2 * G.VisibleRowCount());
    for (int r = 0; r < Rounds; ++r) {
        // Rows far from every row shown before: none of these cells has been painted.
        G.SetTopRow(Step + r * Step);
        double T0 = Now(), C0 = CpuNow();
        View.repaint();
        First.Wall.push_back(Now() - T0);
        First.Cpu.push_back(CpuNow() - C0);
        QCoreApplication::processEvents();

        Floor.Cells.clear();
        const int Top = G.TopRow();
        for (int Row = Top; Row <= Top + G.VisibleRowCount() && Row < G.RowCount(); ++Row)
            for (int C = 0; C < G.ColCount(); ++C) {
                const QRect Cell = G.CellRect(C, Row);
                if (!Cell.intersects(View.rect())) continue;
                const int Index = Row * G.ColCount() + C;
                if (Index < g_GameImages->ImageCount())
                    Floor.Cells.emplace_back(Cell.topLeft(), CachedImage(Index, Cell));
            }
        Cells = Floor.Cells.size();
        TTimes A, F;
        auto Time = [&](QWidget& W, TTimes& Into) {
            const double T1 = Now(), C1 = CpuNow();
            W.repaint();
            Into.Wall.push_back(Now() - T1);
            Into.Cpu.push_back(CpuNow() - C1);
        };
        for (int k = 0; k < Repaints; ++k) {
            Time(View, A);
            Time(Floor, F);
        }
        // The round's figure: the median of its repaints.
        Again.Wall.push_back(SpreadOf(A.Wall).Median);
        Again.Cpu.push_back(SpreadOf(A.Cpu).Median);
        Cached.Wall.push_back(SpreadOf(F.Wall).Median);
        Cached.Cpu.push_back(SpreadOf(F.Cpu).Median);
    }
    char What[160];
    std::snprintf(What, sizeof What,
                  "grid repaint of %zu cells (%dx%d px) at %d cells, seen before", Cells,
                  View.width(), View.height(), g_GameImages->ImageCount());
    PrintRow(What, "drawing the same cached images with QPainter", Again, Cached);
    std::snprintf(What, sizeof What, "grid repaint of %zu cells at %d cells, never shown before",
                  Cells, g_GameImages->ImageCount());
    PrintRow(What, "drawing the same cached images with QPainter", First, Cached);

    // The window's opening (the busy flag, the progress bar and its events, the grid sized)
    // against the engine's opening of the same archive alone, in the same rounds.
    std::unique_ptr<TGameImages> Engine;
    const std::vector<TTimes> Opening =
        Interleave(Rounds,
                   {[&] { Window.OpenArchive(File); },
                    [&] {
                        Engine = CreateGameImages(File, GetArchiveKind(File));
                        Engine->Initialize();
                    }},
                   [&](size_t) {
                       Window.CloseArchive();
                       Engine.reset();
                   });
    Window.OpenArchive(File);
    if (!g_GameImages) throw std::runtime_error("not opened again");
    std::snprintf(What, sizeof What, "opening %d pictures in the main window",
                  g_GameImages->ImageCount());
    PrintRow(What, "the engine opening the same archive (Initialize)", Opening[0], Opening[1]);
    Window.CloseArchive();
    return 0;
}

// ---- export ----

void Refresh(const std::string& Folder) {
    fs::remove_all(Folder);
    fs::create_directories(Folder + "/Placements");
}

bool IsPak(const std::string& File) {
    return File.size() > 4 && File.substr(File.size() - 4) == ".Pak";
}

// One editor's export: how it opens the archive, the policy its workers write by and its name
// in the figures.
struct TEditorExport {
    std::string Editor;
    std::function<std::unique_ptr<TGameImages>()> Open;
    const TExportPolicy* Policy;
    // Saldrevik's dialog makes the "Placements" folder before it starts the workers;
    // Tormalune's placement routine makes it when it writes the first offset file.
    bool MakesPlacements;
};

TEditorExport EditorExport(const std::string& Editor, const std::string& File) {
    const bool Pak = IsPak(File);
    // Saldrevik opens a WZL, or a Pak of its own versions with TKorvelund.
    if (Editor == "saldrevik")
        return {Pak ? "Saldrevik, its Pak (TKorvelund)" : "Saldrevik",
                [File, Pak] {
                    auto A = CreateGameImages(File, Pak ? t_Korvelund : t_Wzl);
                    if (Pak) {
                        A->InputPassWord(PakPassword);
                        if (!A->CheckPassword())
                            throw std::runtime_error(File + ": the password does not open it");
                    }
                    A->Initialize();
                    if (!A->Initialized()) throw std::runtime_error(File + " does not open");
                    return A;
                },
                &SaldrevikExportPolicy(), true};
    // Tormalune opens the WZL under its rules, a Pak with its own class.
    if (Editor == "tormalune")
        return {Pak ? "Tormalune, its Pak (TVantz)" : "Tormalune",
                [File, Pak] {
                    auto A = CreateTormaluneImages(File, Pak ? t_Korvelund : t_Wzl);
                    if (!A) throw std::runtime_error(File + ": Tormalune opens no such archive");
                    A->InputPassWord(PakPassword);
                    A->Initialize();
                    if (!A->Initialized()) throw std::runtime_error(File + " does not open");
                    return A;
                },
                &TormaluneExportPolicy(), false};
    throw std::runtime_error("unknown editor " + Editor);
}

// The picture kind of "bmp" or "png".
uint8_t FormatOf(const std::string& Name) {
    if (Name == "bmp") return IMAGE_BMP;
    if (Name == "png") return IMAGE_PNG;
    throw std::runtime_error("unknown picture format " + Name + " (bmp or png)");
}
std::string FormatName(uint8_t Format) {
    return Format == IMAGE_PNG ? "PNG" : "BMP";
}

std::vector<std::string> SplitList(const std::string& List) {
    std::vector<std::string> Out;
    size_t From = 0;
    while (From <= List.size()) {
        const size_t To = std::min(List.find(',', From), List.size());
        if (To > From) Out.push_back(List.substr(From, To - From));
        From = To + 1;
    }
    return Out;
}

// The rounds of one editor's export at several worker counts: T[2c] holds the times of
// Counts[c] workers of the export dialog over Counts[c] x PerThread pictures of the open
// archive, T[2c + 1] those of as many independent threads exporting the same pictures, each
// from an archive of its own, into the same folder.
std::vector<TTimes> ThreadRounds(const TEditorExport& E, const std::vector<int>& Counts,
                                 uint8_t Format, int PerThread, int Rounds,
                                 const std::string& Scratch) {
    const int Max = *std::max_element(Counts.begin(), Counts.end());
    g_GameImages = E.Open();
    if (g_GameImages->ImageCount() < Max * PerThread)
        throw std::runtime_error("the archive has fewer than " + std::to_string(Max * PerThread) +
                                 " pictures");
    // One archive for each independent thread.
    std::vector<std::unique_ptr<TGameImages>> Own;
    for (int k = 0; k < Max; ++k)
        Own.push_back(E.Open());
    const std::string Out = Scratch + "/out/";
    if (PerThread > 500) throw std::runtime_error("at most 500 pictures per worker");
    // N workers of the export dialog over N x PerThread pictures of the open archive. A worker
    // of at most 500 pictures never splits, so exactly N run.
    auto Workers = [&](int N) {
        std::vector<std::unique_ptr<TSaveToImageFile>> W;
        // One look-up of the offset files for all of them, as the dialog's export makes it.
        const auto Placements = ExportPlacements(Out, *E.Policy);
        for (int k = 0; k < N; ++k)
            W.push_back(std::make_unique<TSaveToImageFile>(
                Out, Format, k * PerThread, (k + 1) * PerThread - 1, *E.Policy, Placements));
        for (auto& T : W)
            T->Start();
        for (auto& T : W) {
            T->WaitFor();
            if (T->m_nFailed != 0)
                throw std::runtime_error("export failed: " + T->FirstError().What);
        }
    };
    // The same pictures exported by N threads that share nothing but the folder.
    auto Independent = [&](int N) {
        std::vector<std::thread> T;
        std::atomic<int> Failed{0};
        for (int k = 0; k < N; ++k)
            T.emplace_back([&, k] {
                try {
                    TErrorInfo Error;
                    // The thread's own look-up of the offset files, as an export's is made.
                    const auto Placements = ExportPlacements(Out, *E.Policy);
                    for (int i = k * PerThread; i < (k + 1) * PerThread; ++i)
                        if (ExportEntry(*Own[size_t(k)], i, Out, Out + "Placements/", Format, true,
                                        *E.Policy, Error, Placements.get())
                                .Result == TExportResult::Failed)
                            ++Failed;
                } catch (...) {
                    ++Failed;
                }
            });
        for (auto& Thread : T)
            Thread.join();
        if (Failed) throw std::runtime_error("an independent export failed");
    };
    std::vector<std::function<void()>> Cases;
    for (int N : Counts) {
        Cases.push_back([&, N] { Workers(N); });
        Cases.push_back([&, N] { Independent(N); });
    }
    const auto T = Interleave(Rounds, Cases, [&](size_t) { Refresh(Scratch + "/out"); });
    fs::remove_all(Scratch + "/out");
    g_GameImages.reset();
    return T;
}

auto Plural = [](int N) { return N > 1 ? "s" : ""; };

int Export(const std::string& Editor, const std::string& File, int PerThread, int Rounds,
           const std::string& Scratch, uint8_t Format) {
    const TEditorExport E = EditorExport(Editor, File);
    const std::vector<int> Counts = {1, 2, 4, 8};
    const auto T = ThreadRounds(E, Counts, Format, PerThread, Rounds, Scratch);
    fs::remove_all(Scratch);
    const std::string Kind = FormatName(Format);
    PrintScaling(
        E.Editor + " export", Counts, T,
        [&](int N) {
            return E.Editor + ": batch export (" + Kind + "), " + std::to_string(N) + " worker" +
                   Plural(N) + " on one archive (" + std::to_string(N) + " x " +
                   std::to_string(PerThread) + " pictures)";
        },
        [&](int N) {
            return std::to_string(N) + " independent thread" + Plural(N) +
                   ", each exporting the same pictures from an archive of its own";
        });
    PrintFigure(E.Editor + ": batch export (" + Kind + "), one worker, per picture", "", "", "",
                Duration(SpreadOf(T[0].Wall).Median / PerThread), "");
    return 0;
}

// The cases of a command line: EDITOR FILE pairs.
std::vector<TEditorExport> CasesOf(int argc, char** argv, int First) {
    if (First >= argc || (argc - First) % 2 != 0)
        throw std::runtime_error("the cases are EDITOR FILE pairs");
    std::vector<TEditorExport> Out;
    for (int k = First; k + 1 < argc; k += 2)
        Out.push_back(EditorExport(argv[k], argv[k + 1]));
    return Out;
}

std::string Ratio(const std::vector<double>& R) {
    return Text(SpreadOf(R)) + "x";
}

// Both editors' exports per thread: for each format a table of floor time / export time at
// 1, 2, 4 and 8 workers, one column per case, paired by round.
int Threads(int PerThread, int Rounds, const std::string& Scratch, const std::string& Formats,
            const std::vector<TEditorExport>& Cases) {
    const std::vector<int> Counts = {1, 2, 4, 8};
    for (const std::string& F : SplitList(Formats)) {
        const uint8_t Format = FormatOf(F);
        std::vector<std::vector<TTimes>> T;
        for (const TEditorExport& E : Cases)
            T.push_back(ThreadRounds(E, Counts, Format, PerThread, Rounds, Scratch));
        std::printf("#### Export per thread (%s): floor time / export time, median (min-max) "
                    "over %d rounds\n\n",
                    FormatName(Format).c_str(), Rounds);
        std::printf("N workers of the export dialog (`TSaveToImageFile`, by the editor's "
                    "policy) sharing the open archive, each %d pictures, against N independent "
                    "threads exporting the same pictures, each from an archive of its own, into "
                    "the same folder. Wall time; goal: at least 0.6 at 8 workers.\n\n",
                    PerThread);
        std::printf("| workers |");
        for (const TEditorExport& E : Cases)
            std::printf(" %s |", E.Editor.c_str());
        std::printf("\n|---|");
        for (size_t k = 0; k < Cases.size(); ++k)
            std::printf("---|");
        std::printf("\n");
        for (size_t c = 0; c < Counts.size(); ++c) {
            std::printf("| %d |", Counts[c]);
            for (const auto& Case : T)
                std::printf(" %s |", Ratio(Ratios(Case[2 * c + 1].Wall, Case[2 * c].Wall)).c_str());
            std::printf("\n");
        }
        std::printf("| CPU time, 8 workers |");
        for (const auto& Case : T)
            std::printf(" %s |", Ratio(Ratios(Case[7].Cpu, Case[6].Cpu)).c_str());
        std::printf("\n| goal at 8 (median >= 0.6) |");
        for (const auto& Case : T)
            std::printf(" %s |", SpreadOf(Ratios(Case[7].Wall, Case[6].Wall)).Median >= 0.6
                                     ? "met"
                                     : "missed");
        std::printf("\n| export at 8 workers, per picture |");
        for (const auto& Case : T)
            std::printf(" %s |", Duration(SpreadOf(Case[6].Wall).Median / (8 * PerThread)).c_str());
        std::printf("\n| floor at 8 threads, per picture |");
        for (const auto& Case : T)
            std::printf(" %s |", Duration(SpreadOf(Case[7].Wall).Median / (8 * PerThread)).c_str());
        std::printf("\n| one worker, per picture |");
        for (const auto& Case : T)
            std::printf(" %s |", Duration(SpreadOf(Case[0].Wall).Median / PerThread).c_str());
        std::printf("\n\n");
        std::fflush(stdout);
    }
    fs::remove_all(Scratch);
    return 0;
}

// The end handlers of export workers, run by the thread that waits for them as the window
// thread runs them.
class TWindowQueue {
public:
    TQueueProc Proc() {
        return [this](std::function<void()> Call) {
            {
                std::lock_guard<std::mutex> Guard(FMutex);
                FCalls.push_back(std::move(Call));
            }
            FReady.notify_one();
        };
    }
    // Runs the queued calls until the running count of the export's workers is 0.
    void RunUntilDone() {
        std::unique_lock<std::mutex> Guard(FMutex);
        while (GetRunningThreadCount() > 0) {
            FReady.wait(Guard, [&] { return !FCalls.empty(); });
            std::function<void()> Call = std::move(FCalls.front());
            FCalls.pop_front();
            Guard.unlock();
            Call();
            Guard.lock();
        }
    }

private:
    std::mutex FMutex;
    std::condition_variable FReady;
    std::deque<std::function<void()>> FCalls;
};

// Exports pictures 0 .. Count - 1 of g_GameImages into the empty Folder as the editor's
// dialog does: its "Placements" folder when the editor makes it first, the workers, the wait
// for their end handlers, the tally and the one flush at the end. With OneWorker a single
// worker exports the whole range (as on one processor, which never splits its range); else
// the workers are those StartExportWorkers starts, which split on the machine's processors.
// Returns the number of workers that ran.
int ExportAll(const TEditorExport& E, int Count, uint8_t Format, bool OneWorker,
              const std::string& Folder) {
    if (E.MakesPlacements) MakeExportPlacementFolder(Folder);
    TWindowQueue Window;
    const auto OnEnd = [](TSaveToImageFile*) { DecRunningThreadCount(1); };
    TErrorInfo Why;
    int32_t NotStarted = 0;
    if (OneWorker) {
        TSaveToImageFile::ProcessorOverride = 1;
        auto W = std::make_shared<TSaveToImageFile>(Folder, Format, 0, Count - 1, *E.Policy);
        W->SetOnTerminate(Window.Proc(), OnEnd);
        {
            std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
            g_ExportThreads = {W};
        }
        SetRunningThreadCount(1);
        W->Start();
    } else {
        TSaveToImageFile::ProcessorOverride = 0;
        NotStarted =
            StartExportWorkers(Folder, Format, 0, Count - 1, *E.Policy, Window.Proc(), OnEnd, Why);
    }
    Window.RunUntilDone();
    TSaveToImageFile::ProcessorOverride = 0;
    const TExportTally Tally = TallyExportWorkers();
    int Workers = 0;
    {
        std::lock_guard<std::recursive_mutex> Guard(g_ThreadCountLock);
        Workers = int(g_ExportThreads.size());
    }
    FreeExportWorkers();
    if (NotStarted > 0) throw std::runtime_error("workers not started: " + Why.What);
    if (Tally.Failed > 0) throw std::runtime_error("export failed: " + Tally.FirstError.What);
    TErrorInfo FlushError;
    if (!FlushExport(Folder, FlushError)) throw std::runtime_error(FlushError.What);
    return Workers;
}

// Bytes the files under Folder take on the disk (allocated blocks).
int64_t DiskUse(const std::string& Folder) {
    int64_t Bytes = 0;
    std::error_code Ec;
    for (auto It = fs::recursive_directory_iterator(Folder, Ec);
         !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec)) {
        struct stat St {};
        if (::lstat(It->path().c_str(), &St) == 0) Bytes += int64_t(St.st_blocks) * 512;
    }
    return Bytes;
}

std::string Thousands(int N) {
    const std::string Digits = std::to_string(N);
    std::string S;
    for (size_t i = 0; i < Digits.size(); ++i) {
        if (i > 0 && (Digits.size() - i) % 3 == 0) S += ',';
        S += Digits[i];
    }
    return S;
}

// Each case's export per picture at several picture counts, every count into a fresh empty
// folder, the cases and counts interleaved round by round; the per-picture time over that of
// the smallest count and over the first case's at the same count, paired by round.
int Scale(const std::string& Mode, int Rounds, const std::string& Scratch,
          const std::string& CountList, const std::string& FormatText,
          const std::vector<TEditorExport>& Cases) {
    if (Mode != "one" && Mode != "dialog")
        throw std::runtime_error("the workers are \"one\" or \"dialog\"");
    const bool One = Mode == "one";
    const uint8_t Format = FormatOf(FormatText);
    std::vector<int> Counts;
    for (const std::string& C : SplitList(CountList))
        Counts.push_back(std::atoi(C.c_str()));
    if (Counts.empty() || *std::min_element(Counts.begin(), Counts.end()) < 1)
        throw std::runtime_error("the picture counts are a list of numbers above 0");
    const int Max = *std::max_element(Counts.begin(), Counts.end());
    std::vector<std::unique_ptr<TGameImages>> Archives;
    for (const TEditorExport& E : Cases) {
        Archives.push_back(E.Open());
        if (Archives.back()->ImageCount() < Max)
            throw std::runtime_error(E.Editor + ": the archive has fewer than " +
                                     std::to_string(Max) + " pictures");
    }
    // The pictures' side, for the caption: the mean width of the first hundred.
    int Side = 0;
    {
        int64_t Sum = 0, Seen = 0;
        for (int i = 0; i < std::min(100, Max); ++i) {
            int X = 0, Y = 0;
            if (const std::unique_ptr<TGraphic> P = Archives[0]->Get(i, X, Y)) {
                Sum += P->Width();
                ++Seen;
            }
        }
        Side = Seen ? int((Sum + Seen / 2) / Seen) : 0;
    }
    const std::string Out = Scratch + "/scale/";
    // Case k x Counts.size() + c: case k at Counts[c] pictures.
    const size_t N = Cases.size() * Counts.size();
    std::vector<int> Workers(N, 0);
    std::vector<int64_t> Disk(N, -1);
    std::optional<size_t> Last;
    auto Clean = [&] {
        if (Last && Disk[*Last] < 0) Disk[*Last] = DiskUse(Out);
        fs::remove_all(Out);
    };
    std::vector<std::function<void()>> Runs;
    for (size_t k = 0; k < Cases.size(); ++k)
        for (size_t c = 0; c < Counts.size(); ++c)
            Runs.push_back([&, k, c] {
                g_GameImages = std::move(Archives[k]);
                try {
                    Workers[k * Counts.size() + c] =
                        ExportAll(Cases[k], Counts[c], Format, One, Out);
                } catch (...) {
                    Archives[k] = std::move(g_GameImages);
                    throw;
                }
                Archives[k] = std::move(g_GameImages);
                Last = k * Counts.size() + c;
            });
    const auto T = Interleave(Rounds, Runs, [&](size_t) {
        Clean();
        fs::create_directories(Out);
    });
    Clean();
    fs::remove_all(Scratch);

    std::printf(
        "#### Export per picture at %s pictures (%s, %s)\n\n",
        [&] {
            std::string S;
            for (size_t c = 0; c < Counts.size(); ++c)
                S += (c ? c + 1 == Counts.size() ? " and " : ", " : "") + Thousands(Counts[c]);
            return S;
        }()
            .c_str(),
        FormatName(Format).c_str(), One ? "one worker" : "the workers the dialog starts");
    std::printf(
        "Each count exports pictures 0 onward into a fresh empty folder, as the editor's dialog "
        "does (%s), the offset files and the one flush at the end included; cases and counts "
        "interleaved over %d rounds, the folder removed after each. Pictures of about %d x %d "
        "(the cost measured is per file). Ratios paired by round, median (min-max); goal: "
        "every count within 1.3x of the smallest.\n\n",
        One ? "a single worker for the whole range, which never splits"
            : "the workers of `StartExportWorkers`, which split their rest on idle processors",
        Rounds, Side, Side);
    std::printf("| what | pictures | workers | per picture (wall) | per picture (CPU) | over %s "
                "pictures | goal (within 1.3x) | over %s | export folder on disk |\n",
                Thousands(Counts[0]).c_str(), Cases[0].Editor.c_str());
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    auto PerPicture = [&](const std::vector<double>& V, int Count) {
        std::vector<double> Out;
        for (double D : V)
            Out.push_back(D / Count);
        return Out;
    };
    for (size_t k = 0; k < Cases.size(); ++k)
        for (size_t c = 0; c < Counts.size(); ++c) {
            const size_t i = k * Counts.size() + c;
            const std::vector<double> Wall = PerPicture(T[i].Wall, Counts[c]);
            const std::vector<double> Smallest = PerPicture(T[k * Counts.size()].Wall, Counts[0]);
            const std::vector<double> First = PerPicture(T[c].Wall, Counts[c]);
            const std::vector<double> OverSmallest = Ratios(Wall, Smallest);
            const TSpread W = SpreadOf(Wall);
            std::printf("| %s | %s | %d | %s (%s-%s) | %s | %s | %s | %s | %s |\n",
                        Cases[k].Editor.c_str(), Thousands(Counts[c]).c_str(), Workers[i],
                        Duration(W.Median).c_str(), Duration(W.Min).c_str(),
                        Duration(W.Max).c_str(),
                        Duration(SpreadOf(PerPicture(T[i].Cpu, Counts[c])).Median).c_str(),
                        c == 0 ? "" : Ratio(OverSmallest).c_str(),
                        c == 0                                 ? ""
                        : SpreadOf(OverSmallest).Median <= 1.3 ? "met"
                                                               : "missed",
                        k == 0 ? "" : Ratio(Ratios(Wall, First)).c_str(),
                        Disk[i] < 0 ? "" : (std::to_string(Disk[i] / 1048576) + " MiB").c_str());
        }
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string Mode = argc > 1 ? argv[1] : "";
        if (Mode == "grid" && argc == 5)
            return Grid(argc, argv, argv[2], std::atoi(argv[3]), argv[4]);
        if (Mode == "export" && argc == 6)
            return Export("saldrevik", argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5],
                          IMAGE_BMP);
        if (Mode == "export" && (argc == 7 || argc == 8))
            return Export(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6],
                          argc == 8 ? FormatOf(argv[7]) : uint8_t(IMAGE_BMP));
        if (Mode == "threads" && argc >= 8)
            return Threads(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5],
                           CasesOf(argc, argv, 6));
        if (Mode == "scale" && argc >= 9)
            return Scale(argv[2], std::atoi(argv[3]), argv[4], argv[5], argv[6],
                         CasesOf(argc, argv, 7));
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_editor: %s\n", E.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: bench_editor grid FILE ROUNDS APPDIR\n"
                 "       bench_editor export [EDITOR] FILE PER_THREAD ROUNDS SCRATCH [bmp|png]\n"
                 "       bench_editor threads PER_THREAD ROUNDS SCRATCH FORMATS EDITOR FILE "
                 "[EDITOR FILE...]\n"
                 "       bench_editor scale one|dialog ROUNDS SCRATCH COUNTS bmp|png EDITOR FILE "
                 "[EDITOR FILE...]\n");
    return 2;
}
