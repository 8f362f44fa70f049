#pragma once
// Tormalune's picture routines and utilities. Where Tormalune behaves as Saldrevik, the
// engine's routines serve both and this unit only chooses Tormalune's parameters; where the
// name is the same but the rule differs (kind codes, the extension search, the split limit,
// placement files beside a picture), the routine lives here under its own name in namespace
// torm. New here: the trimming of a picture to its visible content and the matching crop.
// What Tormalune takes unchanged: ParseIntOrDefault, SameTextPrefix (HUtil32),
// ConvertDIBBitCount (DepthConversion), the TGA and PNG file routines, DrawTransparentMasked (ui),
// and TSortStringList with its NumberSort (SDK).
#include "Bitmap.h"
#include "DIB.h"
#include "GameImages.h"
#include "HUtil32.h"
#include "StringList.h"
#include "VShare.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace torm {

// Picture kind codes of Tormalune (Saldrevik numbers them otherwise; the codes never leave
// the program).
enum : uint8_t {
    IMAGE_BMP = 0,
    IMAGE_PNG = 1,
    IMAGE_TGA = 2,
    IMAGE_BY_EXTENSION = 3, // the kind GetImageFileType gives for the file name
};

// The engine's picture kind of a Tormalune kind code; 0xFF for an unknown code.
uint8_t EngineKind(uint8_t Kind);
// IMAGE_PNG for ".png", IMAGE_TGA for ".tga" (ASCII case ignored), IMAGE_BMP otherwise.
uint8_t GetImageFileType(const std::string& FileName);
// Loads the file into Bitmap by Kind, as the engine's LoadImageFile does: BMP through the
// bitmap itself, PNG and TGA into a bitmap first set to 32 bits. False when it cannot be
// loaded or for an unknown kind; a PNG file that cannot be opened raises EFOpenError.
bool LoadImageFile(const std::string& FileName, TBitmap& Bitmap, uint8_t Kind);
// Writes Bitmap by Kind, as the engine's SaveImageFile does: BMP at its own depth, PNG at
// compression level 9, TGA with run-length packets. False for an unknown kind or a failed
// write; a PNG file that cannot be created raises.
bool SaveImageFile(const std::string& FileName, const TBitmap& Bitmap, uint8_t Kind);

// The file name without folder and extension, the extension searched for case-sensitively:
// "A.WIL.wil" gives "A.WIL".
inline std::string ExtractNameNoExt(const std::string& FileName) {
    return ::ExtractNameNoExt(FileName, TExtMatch::CaseSensitive);
}
// SplitAtSeparators with Tormalune's limit: a text of 20479 characters or more gives two
// empty results.
inline std::string SplitAtSeparators(const std::string& S, std::string& Dest,
                                     std::string_view Separators) {
    return ::SplitAtSeparators(S, Dest, Separators, SplitLimitTormalune);
}

// A rectangle of pixels: Left and Top inclusive, Right and Bottom exclusive, rows from the top.
struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRect&) const = default;
};

// The box around the content of DIB: the pixels whose stored value is neither 0 nor
// 0x7B7D7B (the grey of red 0x7B, green 0x7D, blue 0x7B). The stored value is the index of a
// paletted picture, the word of a 16-bit one, R + G * 256 + B * 65536 at 24 bits and the
// 32-bit word (the fourth byte on top) at 32 bits: so only 0 is background at 16 bits and
// below, and at 32 bits the grey only with a fourth byte of 0. A picture without content
// gives the whole picture. With boSymmetric the box is widened to be symmetric about column
// width div 2, within the picture; its rows stay.
void TrimDIB(const TDIB& DIB, bool boSymmetric, TRect& Rect);
// Replaces DIB by the part inside Rect: a picture of Rect's size (0 x 0 for an empty
// rectangle) at the same depth with the same colour table and masks. Where Rect reaches
// beyond the picture the new picture is black (zero); nothing outside DIB is read. Nothing
// happens without a picture; a rectangle larger than a picture can be raises EDIBError.
void CropDIB(TDIB* DIB, const TRect& Rect);

// Writes the placement file of a picture file: "Placements/" beside the picture (found
// case-blind, created when missing) + the picture's name without extension (case-sensitive
// search) + ".txt", the lines x and y. An existing file of that name in another letter case
// is replaced. False when the folder or the file could not be written.
bool SavePlacement(const std::string& PictureFile, TPoint Point);
// The name SavePlacement writes the placement file of PictureFile under; the "Placements"
// folder is made when it is missing (a folder that cannot be made shows in the write).
// Placements, when given and made for the picture's folder, is that folder as found (and
// listed) once for many pictures; otherwise it is looked up for this picture alone.
std::string PlacementFileOf(const std::string& PictureFile,
                            const TPlacementFolder* Placements = nullptr);
// The offset in the placement file of a picture, named as SavePlacement names it; (0, 0)
// without the file. Reading errors are raised.
inline TPoint LoadPlacement(const std::string& PictureFile) {
    return ::LoadPlacement(PictureFile, TExtMatch::CaseSensitive);
}
// Reads the placement files of many pictures as LoadPlacement does, listing their
// "Placements" folder once.
inline TPlacementReader PlacementReader() {
    return TPlacementReader(TExtMatch::CaseSensitive);
}
// Appends the picture files (BMP, PNG, TGA) of Folder, with a "/" added to Folder when it does
// not end in one, in the order the file system lists them. Returns true.
bool ScanImageFiles(const std::string& Folder, TStringList& List);
// Tormalune keeps no log file: its callers' messages go nowhere, except to the listener set
// by SetLogListener (none in the program; the tests read the messages through it).
void WriteLog(const std::string& Text, bool = false);
void SetLogListener(std::function<void(const std::string&)> Listener);

} // namespace torm
