#pragma once
// Picture files and archive pictures: the one routine that turns a picture file (BMP, PNG,
// TGA) into what an archive's Add, Insert and Replace take, and the one that turns an archive
// picture into the bytes of a picture file. What their callers do differently (what a file
// that cannot be read gives, TGA white, the colour of transparent PNG pixels, how a picture
// without alpha becomes a PNG) is a policy they pass.
#include "Bitmap.h"
#include "DIB.h"
#include "GameImages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPngImage;

// What LoadArchivePicture does where its callers differ.
struct TPictureLoadPolicy {
    // What a picture file that cannot be read gives.
    enum TOnFailure : uint8_t {
        Refuse,        // no picture: LoadArchivePicture returns false
        Raise,         // the loader's error reaches the caller
        Placeholder,   // the archive's placeholder, stored as it is
        AsPlaceholder, // the archive's placeholder, converted as the file's picture would be
    };
    // A missing file (or an empty name) gives the archive's placeholder as it is; otherwise it
    // is a file that cannot be read.
    bool MissingGivesPlaceholder = false;
    TOnFailure BadBmp = Refuse;
    TOnFailure BadPng = Raise;
    TOnFailure BadTga = Refuse;
    // TGA pictures: pure white pixels (their transparent colour) become 0.
    bool TgaWhiteIsTransparent = false;
    // PNG pictures with alpha: a pixel whose alpha is 0 is set to 0 (black) in the picture; the
    // alpha plane keeps the 0 either way.
    bool ClearTransparentPixels = true;
};

// What both editors' single import makes of a picture file: a BMP or TGA that cannot be read
// is not imported, a PNG that cannot be read raises; TGA white is a colour like any other; a
// fully transparent PNG pixel becomes 0.
extern const TPictureLoadPolicy SingleImportPolicy;

// A picture as an archive takes it, and for a PNG with alpha its alpha plane: 8 bits, the
// picture's size, the default palette, one alpha byte per pixel (none otherwise).
struct TArchivePicture {
    std::unique_ptr<TDIB> Picture;
    std::unique_ptr<TDIB> Alpha;
};

// The archive's placeholder: its FillDIB, or a 1x1 black 8-bit picture when it gives none (or
// for no archive).
std::unique_ptr<TDIB> ArchivePlaceholder(TGameImages* Archive);

// Loads a picture file by its extension (GetImageFileType) for storing in Archive (may be
// none). A picture of 4 pixels or fewer becomes 1x1 without alpha. An archive that stores
// pictures at its own depth (StoresAtArchiveDepth) gets the picture at that depth
// (ConvertDIBBitCount); any other keeps the picture's depth, except that 1- and 4-bit
// pictures become 8 bits and 16-bit pictures with other channel masks 5-6-5. An 8-bit result
// is on the default palette (what the archive readers show it with): a picture whose used
// colours are the default palette's keeps its indices, any other colour takes its nearest
// default entry. The placeholder is the archive's FillDIB (1x1 black at 8 bits without one).
// False, Out empty, when the policy refuses the file.
bool LoadArchivePicture(const std::string& FileName, TGameImages* Archive,
                        const TPictureLoadPolicy& Policy, TArchivePicture& Out);
// As LoadArchivePicture; Prepare runs on a picture read from its file (never on a
// placeholder) before the size and depth rules: a caller's own change of the picture, such as
// a crop to its content.
bool LoadArchivePicture(const std::string& FileName, TGameImages* Archive,
                        const TPictureLoadPolicy& Policy, TArchivePicture& Out,
                        const std::function<void(TArchivePicture&)>& Prepare);

// The PNG picture's colours as a bitmap; with alpha 32 bits whose fourth bytes are the alpha.
TBitmap PngToBitmap(const TPngImage& Png);

// What EncodePictureFile does where its callers differ.
struct TPictureWritePolicy {
    // A DIB written as PNG: an RGB PNG of its colours (true), or through the bitmap writer
    // of the PNG unit (false), which keeps a 32-bit picture's fourth bytes as its alpha unless
    // all of them are 0 (a picture without alpha, written opaque).
    bool DibPngAsRgb = true;
};

// The bytes of Picture (a DIB, or a PNG picture, the form of a picture with alpha) as a
// picture file of kind Format: PNG (level 9; a PNG picture as it is, a DIB by the policy),
// BMP (a PNG picture's colours, 32 bits with the alpha in the fourth bytes when it has alpha; a
// DIB at its own depth: SavedItself is then set), TGA (run-length packets; 24 bits unless the
// picture has 24 or 32; a PNG picture with alpha 32 bits, a 32-bit DIB 32 bits with its fourth
// bytes as alpha, or 24 bits when they are all 0). Any other kind: a PNG picture as PNG, a DIB as
// BMP. Ext receives the extension of the file (".PNG", ".BMP", ".TGA"). False, Bytes empty, when
// the picture is of neither form or an encoder gives nothing; encoder errors raise.
bool EncodePictureFile(const TGraphic& Picture, uint8_t Format, const TPictureWritePolicy& Policy,
                       std::vector<uint8_t>& Bytes, std::string& Ext, bool& SavedItself);
// The extension of a picture file of kind Format: ".PNG", ".TGA", or ".BMP" for IMAGE_BMP and
// any other kind.
const char* PictureFileExtension(uint8_t Format);
