#pragma once
// For the tests and the fuzz targets: how the data file of Tormalune's Pak or Min is walked
// (RecordWalk.h). Including this header makes the plan known to WalkPlanOf.
#include "RecordWalk.h"
#include "Vantz.h"

#include <optional>

// The plan of an archive of the enciphered family; none for others and the plain variant.
inline std::optional<TWalkPlan> VantzWalkPlan(const TGameImages& A) {
    const auto* V = dynamic_cast<const TVantz*>(&A);
    if (!V || V->PlainPak()) return std::nullopt;
    TWalkPlan P;
    const bool Newer = V->bfType() != 0;
    P.Format = Newer ? TWalkPlan::PakNewer : TWalkPlan::PakOlder;
    P.DataStart = VantzDataStart;
    P.HeaderSize = Newer ? PakNewImageHeaderSize : PakOldImageHeaderSize;
    P.BitCount = A.BitCount();
    P.Rules = A.Rules();
    P.Key = V->ArchiveKey();
    P.HeaderPos = 5;
    P.HeaderVersion = 0;
    return P;
}

inline const bool VantzWalkPlanKnown = [] {
    WalkPlanMakers().push_back(VantzWalkPlan);
    return true;
}();
