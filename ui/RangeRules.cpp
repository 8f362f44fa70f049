/*
 * Turns the typed values of the batch import and delete dialogs into ranges clamped to the
 * archive's entries. Both functions read only their arguments and write only their result or their
 * reference parameters, so they can be called in any order.
 */
#include "RangeRules.h"

#include "HUtil32.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

TImportPlan PlanImport(int Content, int Mode, int Start, int Stop, int Files, int ImageCount) {
    TImportPlan P;
    P.Mode = Mode;
    P.Start = Start;
    switch (Mode) {
    case 0:
        P.Count = Content == 3 ? Start : Files;
        break;
    case 1:
        if (P.Start > ImageCount - 1) P.Start = ImageCount - 1;
        // Inserting before the start of an empty archive appends.
        if (P.Start < 0) P.Mode = 0;
        P.Count = Content == 3 ? Stop : Files;
        break;
    case 2: {
        if (Stop < P.Start) std::swap(P.Start, Stop);
        P.Start = std::min(P.Start, ImageCount - 1);
        Stop = std::min(Stop, ImageCount - 1);
        P.Last = Stop;
        if (P.Start < 0 || Stop < 0) {
            P.Count = 0;
        } else if (Content == 0 || Content == 1) {
            // The sum is taken in 64 bits so a large Files cannot overflow. Example: Files 10,
            // Start 2, Stop 100, ImageCount 5 gives Stop 4 and LastFile 11, so Stop stays 4 and
            // Count is 3.
            const int64_t LastFile = int64_t(Files) + P.Start - 1;
            Stop = MinInt(int32_t(std::min<int64_t>(LastFile, INT_MAX)), Stop);
            P.Count = MinInt(Stop - P.Start + 1, ImageCount);
        } else if (Content == 2) {
            P.Count = 0;
        } else {
            P.Count = Stop - P.Start + 1;
        }
        break;
    }
    default:
        P.Count = 0;
        break;
    }
    return P;
}

bool AdjustDeleteRange(int ImageCount, int& Start, int& Stop) {
    if (Start < 0) Start = 0;
    if (Stop > ImageCount - 1) Stop = ImageCount - 1;
    if (Start > ImageCount - 1) Start = ImageCount - 1;
    // The start, not the stop, moves down: 5..3 becomes 3..3. With ImageCount 0 both end at -1,
    // and the result is false.
    if (Stop < Start) Start = Stop;
    return Stop >= Start && Start >= 0 && Stop < ImageCount;
}
