#pragma once
// For the window tests: the three ways the two editors' archive views behave differently,
// measured on a window's view, and each editor's values, so that a test of each window pins
// its own (the ArchiveView tests check that the measure tells every value apart).
#include "ArchiveView.h"
#include "EventPump.h"
#include "GameImages.h"
#include "ThumbGrid.h"
#include "VShare.h"

#include <QImage>
#include <QPainter>
#include <QProgressBar>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace wintest {

struct TViewBehaviour {
    // Cells are drawn while a command runs.
    bool PaintsWhileBusy = false;
    // A cell whose picture fails to draw still shows its number.
    bool NumbersFailedCells = false;
    // The progress bar moves once every ProgressStep pictures read.
    int ProgressStep = 1;
    bool operator==(const TViewBehaviour&) const = default;
};

inline std::ostream& operator<<(std::ostream& Out, const TViewBehaviour& B) {
    return Out << "{paints while busy: " << B.PaintsWhileBusy
               << ", numbers failed cells: " << B.NumbersFailedCells
               << ", progress step: " << B.ProgressStep << "}";
}

// Saldrevik's grid shows the cells painted last while busy, leaves a cell that fails to draw
// as painted so far, and moves the bar for every picture read; Tormalune's paints while busy,
// numbers every cell and moves the bar every 99 pictures.
inline constexpr TViewBehaviour SaldrevikView{false, false, 1};
inline constexpr TViewBehaviour TormaluneView{true, true, 99};

// The pictures an archive needs for MeasureView to tell the progress steps apart.
inline constexpr int MeasuredPictures = 250;

// Measures View's behaviour in the shown window it belongs to. Open opens an archive of
// MeasuredPictures pictures in that window (as its editor does) and says whether it is open.
// The event pump runs meanwhile on a clock on which events are always due, so that every
// progress step shows however fast the machine is.
inline TViewBehaviour MeasureView(TArchiveView& View, const std::function<bool()>& Open) {
    TViewBehaviour B;
    struct TRestore {
        TArchiveView& View;
        decltype(TArchiveView::DrawPicture) Draw = View.DrawPicture;
        ~TRestore() {
            View.DrawPicture = Draw;
            g_EventPumpClock = {};
            g_boBusy = false;
        }
    } Restore{View};

    int64_t Ms = 0;
    g_EventPumpClock = [&Ms] { return Ms += EventPumpInterval; };
    std::vector<int> Shown;
    const auto Watch = QObject::connect(View.ProgressBar, &QProgressBar::valueChanged,
                                        [&](int Value) { Shown.push_back(Value); });
    const bool Opened = Open();
    QObject::disconnect(Watch);
    g_EventPumpClock = {};
    if (!Opened || !g_GameImages) throw std::runtime_error("the archive did not open");
    // The first position the bar took after 0, short of the end (which shows the count).
    B.ProgressStep = 0;
    for (int Value : Shown)
        if (Value > 0 && Value < g_GameImages->ImageCount()) {
            B.ProgressStep = Value;
            break;
        }

    int Drawn = 0;
    View.DrawPicture = [&](QPainter& P, TGameImages& Images, int Index, const QRect& Rect) {
        ++Drawn;
        Restore.Draw(P, Images, Index, Rect);
    };
    View.DrawGrid->DropThumbnails();
    g_boBusy = true;
    View.DrawGrid->viewport()->grab();
    g_boBusy = false;
    B.PaintsWhileBusy = Drawn > 0;

    View.DrawPicture = [](QPainter&, TGameImages&, int, const QRect&) {
        throw std::runtime_error("the picture cannot be drawn");
    };
    QImage Cell(80, 80, QImage::Format_RGB32);
    Cell.fill(Qt::white);
    {
        QPainter P(&Cell);
        View.DrawCell(P, 0, 0, Cell.rect());
    }
    B.NumbersFailedCells = Cell != [] {
        QImage White(80, 80, QImage::Format_RGB32);
        White.fill(Qt::white);
        return White;
    }();
    return B;
}

} // namespace wintest
