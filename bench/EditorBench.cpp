// bench_editor: the benchmarks of Saldrevik's windows and of both editors' export workers.
//   bench_editor grid FILE ROUNDS APPDIR
//       the main window's thumbnail grid over a WZL of 100,000 pictures: a repaint of a
//       screenful of cells, first when they were never shown and then again, against
//       drawing the same pictures, scaled and cached as images, with QPainter; then the
//       window's opening of the archive against the engine's opening of it alone
//   bench_editor export [EDITOR] FILE PER_THREAD ROUNDS SCRATCH
//       the batch export (BMP) with 1, 2, 4 and 8 workers sharing the open archive, each
//       worker PER_THREAD pictures, against as many independent threads exporting the same
//       pictures from an archive of their own. EDITOR saldrevik (the default) opens a WZL as
//       Saldrevik does and writes by its policy; tormalune opens a WZL under Tormalune's rules,
//       or a ".Pak" with TVantz, and writes by Tormalune's policy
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

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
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

// One editor's export: how it opens the archive, the policy its workers write by and its name
// in the figures.
struct TEditorExport {
    std::string Editor;
    std::function<std::unique_ptr<TGameImages>()> Open;
    const TExportPolicy* Policy;
};

TEditorExport EditorExport(const std::string& Editor, const std::string& File) {
    if (Editor == "saldrevik")
        return {"Saldrevik",
                [File] {
                    auto A = CreateGameImages(File, t_Wzl);
                    A->Initialize();
                    return A;
                },
                &SaldrevikExportPolicy()};
    // Tormalune opens the WZL under its rules, a Pak with its own class.
    const bool Pak = File.size() > 4 && File.substr(File.size() - 4) == ".Pak";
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
                &TormaluneExportPolicy()};
    throw std::runtime_error("unknown editor " + Editor);
}

int Export(const std::string& Editor, const std::string& File, int PerThread, int Rounds,
           const std::string& Scratch) {
    const TEditorExport E = EditorExport(Editor, File);
    const std::vector<int> Counts = {1, 2, 4, 8};
    const int Max = Counts.back();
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
        for (int k = 0; k < N; ++k)
            W.push_back(std::make_unique<TSaveToImageFile>(Out, IMAGE_BMP, k * PerThread,
                                                           (k + 1) * PerThread - 1, *E.Policy));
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
                    for (int i = k * PerThread; i < (k + 1) * PerThread; ++i)
                        if (ExportEntry(*Own[size_t(k)], i, Out, Out + "Placements/", IMAGE_BMP,
                                        true, *E.Policy, Error)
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
    fs::remove_all(Scratch);
    auto S = [](int N) { return N > 1 ? "s" : ""; };
    PrintScaling(
        E.Editor + " export", Counts, T,
        [&](int N) {
            return E.Editor + ": batch export (BMP), " + std::to_string(N) + " worker" + S(N) +
                   " on one archive (" + std::to_string(N) + " x " + std::to_string(PerThread) +
                   " pictures)";
        },
        [&](int N) {
            return std::to_string(N) + " independent thread" + S(N) +
                   ", each exporting the same pictures from an archive of its own";
        });
    PrintFigure(E.Editor + ": batch export (BMP), one worker, per picture", "", "", "",
                Duration(SpreadOf(T[0].Wall).Median / PerThread), "");
    g_GameImages.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string Mode = argc > 1 ? argv[1] : "";
        if (Mode == "grid" && argc == 5)
            return Grid(argc, argv, argv[2], std::atoi(argv[3]), argv[4]);
        if (Mode == "export" && argc == 6)
            return Export("saldrevik", argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
        if (Mode == "export" && argc == 7)
            return Export(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_editor: %s\n", E.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_editor grid FILE ROUNDS APPDIR | export [EDITOR] FILE "
                         "PER_THREAD ROUNDS SCRATCH\n");
    return 2;
}
