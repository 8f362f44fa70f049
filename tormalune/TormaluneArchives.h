#pragma once
// Tormalune's archives: its rules for the engine's classes, and the class it opens a file of
// each kind with.
#include "ArchiveRules.h"
#include "GameImages.h"

#include <memory>
#include <string>

// Tormalune's rules: a placeholder without pixels; WIL versions told also by the colour
// count, every colour count giving a depth, 12-byte image headers in the newer version;
// small thresholds for empty entries; PNG payloads read from WZL, no WZL alpha planes; its
// own title; Min payloads packed at zlib level 9 and read tolerantly.
inline constexpr TArchiveRules TormaluneRules = [] {
    TArchiveRules R;
    R.PlaceholderSide = 0;
    R.WilVersion = TArchiveRules::TWilVersionRule::IndexOffsetOrColorCount;
    R.WilDepth = TArchiveRules::TWilDepthRule::AnyCount;
    R.WilNewerImageHeaderSize = 12;
    R.WilHeaderOnlyBelow = 2;
    R.WilHeaderOnlyFrom = 3145728;
    R.WilEmptyBeforeData = true;
    R.WilPlaceholderBelow = 3;
    R.WzlEmptyMaxPixels = 1;
    R.WzlPlaceholderBelow = 2;
    R.WzlPngPayloads = true;
    R.WzlAlphaPlanes = false;
    R.WzlTitle = "Tormalune Image Lib"; // 19 characters; nothing reads it
    R.WzlBareTitle = false;
    R.PakEmptyMaxPixels = 1;
    R.PakOlderZLibLevel = 9;
    R.PakTolerantOlderZLib = true;
    return R;
}();

// The archive class for a kind, under Tormalune's rules: 0 TWil, 1 TWis, 2 TWzl, 3 (Pak) and
// 4 (Min) TVantz; none for any other kind.
std::unique_ptr<TGameImages> CreateTormaluneImages(const std::string& FileName, TImageType Kind);
