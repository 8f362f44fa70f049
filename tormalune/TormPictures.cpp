/*
 * Adapts the engine's picture routines to Tormalune's kind codes and file naming, and adds
 * trimming and cropping of a TDIB to its content. Loads and saves pass straight through once
 * EngineKind has translated the code. TrimDIB reads each pixel's stored value through StoredValue
 * and IsBackground to find a box. CropDIB can cut that box out, copying whole bytes at 8 bits and
 * up and single pixels through CopyPackedPixels below that. Log text goes to one process-wide
 * listener.
 */
#include "TormPictures.h"

#include "FileFind.h"
#include "ImageLoad.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

namespace torm {

// Any other code gives 0xFF, which the load and save wrappers hand to the engine unchanged.
uint8_t EngineKind(uint8_t Kind) {
    switch (Kind) {
    case IMAGE_BMP:
        return ::IMAGE_BMP;
    case IMAGE_PNG:
        return ::IMAGE_PNG;
    case IMAGE_TGA:
        return ::IMAGE_TGA;
    case IMAGE_BY_EXTENSION:
        return ::IMAGE_BY_EXTENSION;
    default:
        return 0xFF;
    }
}

namespace {

// The stored value of pixel X of a row at BitCount bits.
uint32_t StoredValue(const uint8_t* Row, int X, int BitCount) {
    // Packed depths hold the leftmost pixel in the top bits, so at 4 bits column 5 is the low
    // nibble of byte 2. At 24 bits the stored blue-green-red order is turned round so that red is
    // the low byte. Depths not listed are read as 4 bytes.
    switch (BitCount) {
    case 1:
        return (Row[X >> 3] >> (7 - (X & 7))) & 1u;
    case 4:
        return (X & 1) ? Row[X >> 1] & 0x0Fu : Row[X >> 1] >> 4;
    case 8:
        return Row[X];
    case 16:
        return uint32_t(Row[2 * X]) | uint32_t(Row[2 * X + 1]) << 8;
    case 24: {
        const uint8_t* P = Row + 3 * X; // blue, green, red
        return uint32_t(P[2]) | uint32_t(P[1]) << 8 | uint32_t(P[0]) << 16;
    }
    default: {
        const uint8_t* P = Row + 4 * X;
        return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
    }
    }
}

bool IsBackground(uint32_t Value) {
    return Value == 0 || Value == 0x7B7D7B;
}

// Copies Count pixels of a 1- or 4-bit row from column SrcX to column DstX.
void CopyPackedPixels(uint8_t* Dst, int DstX, const uint8_t* Src, int SrcX, int Count,
                      int BitCount) {
    // At 4 bits, source column 3 gives SShift 0 (the low nibble of byte 1) and destination column
    // 0 gives DShift 4 (the high nibble of byte 0). Only the Mask bits at DShift are replaced, so
    // the other pixels sharing that byte stay.
    const int PerByte = 8 / BitCount;
    const unsigned Mask = (1u << BitCount) - 1;
    for (int i = 0; i < Count; ++i) {
        const int S = SrcX + i, D = DstX + i;
        const int SShift = (PerByte - 1 - S % PerByte) * BitCount;
        const int DShift = (PerByte - 1 - D % PerByte) * BitCount;
        const unsigned V = (Src[S / PerByte] >> SShift) & Mask;
        uint8_t& Out = Dst[D / PerByte];
        Out = uint8_t((Out & ~(Mask << DShift)) | (V << DShift));
    }
}

} // namespace

// Every other engine result, unknown ones included, falls back to IMAGE_BMP.
uint8_t GetImageFileType(const std::string& FileName) {
    switch (::GetImageFileType(FileName)) {
    case ::IMAGE_PNG:
        return IMAGE_PNG;
    case ::IMAGE_TGA:
        return IMAGE_TGA;
    default:
        return IMAGE_BMP;
    }
}

bool LoadImageFile(const std::string& FileName, TBitmap& Bitmap, uint8_t Kind) {
    return ::LoadImageFile(FileName, Bitmap, EngineKind(Kind));
}

bool SaveImageFile(const std::string& FileName, const TBitmap& Bitmap, uint8_t Kind) {
    return ::SaveImageFile(FileName, Bitmap, EngineKind(Kind));
}

void TrimDIB(const TDIB& DIB, bool boSymmetric, TRect& Rect) {
    const int W = DIB.Width(), H = DIB.Height(), Bits = DIB.BitCount();
    int Left = W, Right = 0, Top = H, Bottom = 0;
    for (int y = 0; y < H; ++y) {
        const uint8_t* Row = DIB.ScanLine(y);
        int First = 0;
        while (First < W && IsBackground(StoredValue(Row, First, Bits)))
            ++First;
        if (First == W) continue;
        int Last = W - 1;
        // Needs no bound: First found content in this row, so this scan stops at First at the
        // latest.
        while (IsBackground(StoredValue(Row, Last, Bits)))
            --Last;
        Left = std::min(Left, First);
        Right = std::max(Right, Last + 1);
        Top = std::min(Top, y);
        Bottom = y + 1;
    }
    if (Bottom == 0) {
        Rect = {0, 0, W, H};
        return;
    }
    if (boSymmetric) {
        const int C = W / 2;
        // Example: W 100 with content in columns 30..70 (Right 71) gives C 50 and D = max(20, 21)
        // = 21, so the box becomes 29..71. The clamps keep it within 0..W.
        const int D = std::max(std::abs(C - Left), std::abs(C - Right));
        Left = std::max(C - D, 0);
        Right = std::min(C + D, W);
    }
    Rect = {Left, Top, Right, Bottom};
}

void CropDIB(TDIB* DIB, const TRect& Rect) {
    if (!DIB) return;
    // Taken in 64 bits, so INT32_MIN..INT32_MAX neither overflows nor slips past the size check;
    // negative extents become 0.
    int64_t W = std::max<int64_t>(0, int64_t(Rect.Right) - Rect.Left);
    int64_t H = std::max<int64_t>(0, int64_t(Rect.Bottom) - Rect.Top);
    if (W == 0 || H == 0) W = H = 0;
    // Checked before anything changes, so after the throw *DIB still holds its picture.
    if (W > MaxPictureSide || H > MaxPictureSide) {
        TErrorInfo I =
            MakeErrorInfo(TErrorKind::PictureSize, "Crop rectangle of " + std::to_string(W) +
                                                       " x " + std::to_string(H) + " pixels");
        I.Width = W;
        I.Height = H;
        throw EDIBError(std::move(I));
    }
    TDIB Out(int(W), int(H), DIB->BitCount());
    Out.ColorTable() = DIB->ColorTable();
    Out.SetColorCount(DIB->ColorCount());
    Out.SetBitMasks(DIB->RBitMask(), DIB->GBitMask(), DIB->BBitMask());
    // The part of the rectangle that lies inside the picture, in the picture's columns and rows.
    const int64_t X0 = std::max<int64_t>(Rect.Left, 0);
    const int64_t X1 = std::min<int64_t>(Rect.Right, DIB->Width());
    const int64_t Y0 = std::max<int64_t>(Rect.Top, 0);
    const int64_t Y1 = std::min<int64_t>(Rect.Bottom, DIB->Height());
    const int Bits = DIB->BitCount();
    // Only the overlap of Rect and the picture is copied; the rest keeps the new picture's initial
    // bytes. The X0 < X1 test skips every row when no column overlaps. Because X0 >= Rect.Left and
    // Y0 >= Rect.Top, the destination indexes are never negative.
    for (int64_t y = Y0; y < Y1 && X0 < X1; ++y) {
        const uint8_t* Src = DIB->ScanLine(int(y));
        uint8_t* Dst = Out.ScanLine(int(y - Rect.Top));
        const int DstX = int(X0 - Rect.Left);
        if (Bits >= 8) {
            const size_t Bpp = size_t(Bits / 8);
            std::memcpy(Dst + size_t(DstX) * Bpp, Src + size_t(X0) * Bpp, size_t(X1 - X0) * Bpp);
        } else {
            CopyPackedPixels(Dst, DstX, Src, int(X0), int(X1 - X0), Bits);
        }
    }
    *DIB = std::move(Out);
}

std::string PlacementFileOf(const std::string& PictureFile, const TPlacementFolder* Placements) {
    // Own lives until the return, so Placements may point into it for the Make and FileFor calls.
    std::optional<TPlacementFolder> Own;
    if (!Placements || !Placements->Serves(PictureFile))
        Placements =
            &Own.emplace(ExtractFilePath(PictureFile), TPlacementFolder::TLookUp::OneByOne);
    // A folder that cannot be made shows in the write.
    Placements->Make();
    return Placements->FileFor(ExtractNameNoExt(PictureFile) + ".txt");
}

bool SavePlacement(const std::string& PictureFile, TPoint Point) {
    return ::SavePlacement(PlacementFileOf(PictureFile), Point);
}

bool ScanImageFiles(const std::string& Folder, TStringList& List) {
    if (!Folder.empty() && Folder.back() == '/') return ::ScanImageFiles(Folder, List);
    return ::ScanImageFiles(Folder + "/", List);
}

namespace {
// Created on first use. While it holds no callable, WriteLog drops the text, and it always ignores
// its second argument.
std::function<void(const std::string&)>& LogListener() {
    static std::function<void(const std::string&)> L;
    return L;
}
} // namespace

void WriteLog(const std::string& Text, bool) {
    if (LogListener()) LogListener()(Text);
}

void SetLogListener(std::function<void(const std::string&)> Listener) {
    LogListener() = std::move(Listener);
}

} // namespace torm
