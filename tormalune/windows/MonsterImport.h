#pragma once
// Where the monster batch import puts an action folder's pictures.
#include "SpriteTables.h"

#include <cstdint>

// The frames of one action of a monster whose sprites begin at Base: First to Last, both
// included, 8 directions of wFrame pictures and wSkip empty frames each.
struct TActionSpan {
    int32_t First = 0;
    int32_t Last = -1;
};

// The span of Action for a monster beginning at Base; false for a slot without pictures
// (0/0/0: the monster does not have that action).
bool ActionSpan(int32_t Base, const TSpriteAction& Action, TActionSpan& Span);
