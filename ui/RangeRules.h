#pragma once
// The range rules of the editors' dialogs that change a run of entries, as plain functions:
// the batch import's clamping of start and stop and its item count, and the delete dialog's
// range. Both editors' dialogs call them.
#include <climits>

// What a batch import run does for the dialog's values.
struct TImportPlan {
    // The mode it runs in: 0 append, 1 insert, 2 overwrite (an insert before the start of an
    // empty archive appends).
    int Mode = 0;
    // The first entry an insert or overwrite writes (for an append of empty pictures, the
    // start field's count as typed).
    int Start = 0;
    // The number of items; nothing is imported when it is 0 or less.
    int Count = 0;
    // The last entry an overwrite may write: its stop after the swap and the lowering to the
    // last entry, before the lowering to the files (INT_MAX for the other modes). A run that
    // writes more than one entry per item stops there.
    int Last = INT_MAX;
    bool operator==(const TImportPlan&) const = default;
};

// The batch import's item-count rule. Content: 0 pictures and offsets, 1 pictures, 2 offsets,
// 3 empty pictures; Mode: 0 append, 1 insert by number, 2 overwrite by number; Start and Stop
// the index fields as typed, Files the pictures found, ImageCount the archive's entries.
// Append takes the files (the start field's count for empty pictures). Insert lowers the start
// to the last entry and appends when it is then below 0; it takes the files (the stop field's
// count for empty pictures). Overwrite swaps a stop below the start, lowers both to the last
// entry, imports nothing when either is then below 0, and otherwise stops at the last file
// (pictures) or at Stop (empty pictures); offsets alone import nothing.
TImportPlan PlanImport(int Content, int Mode, int Start, int Stop, int Files, int ImageCount);

// The delete dialog's range rule: Start and Stop as typed, adjusted in this order for an
// archive of ImageCount entries: a start below 0 becomes 0, a stop past the last entry the
// last entry, a start past the last entry the last entry, and a stop below the start pulls the
// start down to it. True when the adjusted range lies inside the archive.
bool AdjustDeleteRange(int ImageCount, int& Start, int& Stop);
