#pragma once
// The rules an editor reads and writes its archives by. Both editors use the same WIL, WZL
// and WIS classes (TGameImages, TWil, TWzl, TWis) and the same Pak record coding; what differs
// between them is this record, given at construction. Saldrevik's rules are the default;
// Tormalune's live in tormalune/.
#include <cstdint>

struct TArchiveRules {
    // Side of the placeholder, the picture at the archive's depth shown for an empty entry
    // (WIL, WZL, the base class): 1 (1 x 1, black) or 0 (no pixels). A WIS keeps its own
    // 1 x 1 and never shows it.
    int PlaceholderSide = 1;

    // WIL: how the older version (56-byte header, 48-byte index header, 8-byte image
    // headers) is told from the newer one.
    enum class TWilVersionRule : uint8_t {
        IndexOffset, // bytes 56 to 59 (IndexOffset) are 0 or -1
        // IndexOffset is 0, or the colour count is 512, or 65536 or more (unsigned)
        IndexOffsetOrColorCount,
    };
    TWilVersionRule WilVersion = TWilVersionRule::IndexOffset;
    // WIL: how the colour count gives the depth.
    enum class TWilDepthRule : uint8_t {
        // below 65536 8 bits, 65536 16, 16777216 24, 0xFFFFFFFF 32; any other count leaves
        // the archive closed
        Exact,
        // 256 and 512 8 bits, 65536 16, 16777216 24, any other count 32: every file opens
        AnyCount,
    };
    TWilDepthRule WilDepth = TWilDepthRule::Exact;
    // WIL: bytes of an image header of the newer version: width, height, x and y, then
    // bytes that are not read and written as 0 (16 or 12).
    int WilNewerImageHeaderSize = 16;
    // WIL: entries the loader keeps as their image header only, as a 1 x 1 picture at (0, 0):
    // a side of 0 or less, fewer than WilHeaderOnlyBelow pixels, or WilHeaderOnlyFrom pixels
    // or more. Add refuses a picture of WilHeaderOnlyFrom pixels or more, which the next
    // opening would drop.
    int64_t WilHeaderOnlyBelow = 5;
    int64_t WilHeaderOnlyFrom = INT64_MAX;
    // WIL: an index offset before the data area (header and palette) gives an empty entry,
    // as one outside the file does.
    bool WilEmptyBeforeData = false;
    // WIL: entries shown as the placeholder: no stored bytes, a side of 0 or less, or fewer
    // than WilPlaceholderBelow pixels. (An empty entry is saved as a 1 x 1 image header
    // followed by the placeholder's pixel bytes.)
    int64_t WilPlaceholderBelow = 5;

    // WZL: a picture of this many pixels or fewer is stored as an empty entry.
    int64_t WzlEmptyMaxPixels = 4;
    // WZL: entries of fewer pixels than this are shown as the placeholder.
    int64_t WzlPlaceholderBelow = 5;
    // WZL: a payload of pixel-format code 8 with a length is a PNG file, read as a PNG
    // picture; otherwise such an entry gives no picture.
    bool WzlPngPayloads = false;
    // WZL: an alpha plane is written behind the rows of a picture that has one and read from
    // there; otherwise none is written and whatever lies behind the rows is dropped.
    bool WzlAlphaPlanes = true;
    // WZL and WZX: the title written into the headers of new and saved files as a text with
    // its length byte, and whether it is also written bare over the start of the header.
    const char* WzlTitle = "Saldrevik Image Library";
    bool WzlBareTitle = true;

    // Pak: a picture of this many pixels or fewer is stored as an empty entry.
    int64_t PakEmptyMaxPixels = 4;
    // Pak, older layout: the zlib level of kind 2 (-1: zlib's default), and whether a damaged
    // or short kind-2 stream keeps the rows it could inflate (the rest black) instead of
    // failing.
    int PakOlderZLibLevel = -1;
    bool PakTolerantOlderZLib = false;
};

// Saldrevik's rules: the default of every archive class.
inline constexpr TArchiveRules SaldrevikRules{};
