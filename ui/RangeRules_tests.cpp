// The range rules of the batch import and the delete dialog, as tables.
#include "RangeRules.h"

#include <climits>

#include <gtest/gtest.h>

TEST(InPutManyPlan, ItemCountRule) {
    struct Case {
        int Content, Mode, Start, Stop, Files, Images;
        TImportPlan Plan;
    } Cases[] = {
        // Overwrite: start and stop swapped and lowered; the first two files go to 3 and 4.
        {0, 2, 7, 3, 10, 5, {2, 3, 2}},
        {1, 2, 7, 3, 10, 5, {2, 3, 2}},
        // Overwrite: the run ends with the files.
        {0, 2, 0, 4, 2, 5, {2, 0, 2}},
        {0, 2, 2, 100, 10, 5, {2, 2, 3}},
        {0, 2, 0, 4, 0, 5, {2, 0, 0}},
        {0, 2, -1, 3, 10, 5, {2, -1, 0}},
        {0, 2, 0, 3, 10, 0, {2, -1, 0}},
        // Offsets only change nothing; empty pictures overwrite the range.
        {2, 2, 0, 4, 10, 5, {2, 0, 0}},
        {3, 2, 4, 1, 0, 5, {2, 1, 4}},
        // Insert: start lowered to the last entry; an empty archive appends.
        {0, 1, 0, 0, 4, 0, {0, -1, 4}},
        {0, 1, 10, 0, 3, 5, {1, 4, 3}},
        {3, 1, 2, 6, 0, 5, {1, 2, 6}},
        {3, 1, 0, 3, 0, 0, {0, -1, 3}},
        // Append: the files, or the start field's count of empty pictures.
        {0, 0, 9, 9, 6, 5, {0, 9, 6}},
        {1, 0, 0, 0, 0, 5, {0, 0, 0}},
        {3, 0, 5, 0, 0, 5, {0, 5, 5}},
        {3, 0, -2, 0, 0, 5, {0, -2, -2}},
    };
    for (const Case& C : Cases) {
        const TImportPlan P = PlanImport(C.Content, C.Mode, C.Start, C.Stop, C.Files, C.Images);
        EXPECT_EQ(P.Mode, C.Plan.Mode) << C.Content << " " << C.Mode << " " << C.Start;
        EXPECT_EQ(P.Start, C.Plan.Start) << C.Content << " " << C.Mode << " " << C.Start;
        EXPECT_EQ(P.Count, C.Plan.Count) << C.Content << " " << C.Mode << " " << C.Start;
    }
}

TEST(InPutManyPlan, AnOverwriteEndsAtItsStopOrAtTheLastEntry) {
    struct Case {
        int Mode, Start, Stop, Files, Images, Last;
    } Cases[] = {
        {2, 100, 180, 32, 500, 180}, {2, 180, 100, 32, 500, 180}, {2, 2600, 2679, 49, 2700, 2679},
        {2, 7, 3, 10, 5, 4},         {2, 0, 3, 10, 0, -1},        {1, 3, 9, 10, 5, INT_MAX},
        {0, 3, 9, 10, 5, INT_MAX},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(PlanImport(1, C.Mode, C.Start, C.Stop, C.Files, C.Images).Last, C.Last)
            << C.Mode << " " << C.Start << " " << C.Stop;
}

TEST(DelDlgRange, AdjustsInOrderWithoutSwapping) {
    struct Case {
        int Count, Start, Stop;
        bool Used;
        int NewStart, NewStop;
    } Cases[] = {
        {10, -3, 2, true, 0, 2},  {10, 8, 20, true, 8, 9},  {10, 5, 3, true, 3, 3},
        {10, 4, 4, true, 4, 4},   {10, 12, 15, true, 9, 9}, {10, -5, -1, false, -1, -1},
        {0, 0, 0, false, -1, -1}, {1, 0, 0, true, 0, 0},
    };
    for (const Case& C : Cases) {
        int S = C.Start, E = C.Stop;
        EXPECT_EQ(AdjustDeleteRange(C.Count, S, E), C.Used) << C.Start << " " << C.Stop;
        EXPECT_EQ(S, C.NewStart) << C.Start << " " << C.Stop;
        EXPECT_EQ(E, C.NewStop) << C.Start << " " << C.Stop;
    }
}
