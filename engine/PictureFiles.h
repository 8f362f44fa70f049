#pragma once
// Picture files and archive pictures: the one routine that turns a picture file (BMP, PNG,
// TGA) into what an archive's Add, Insert and Replace take. What its callers do differently
// (what a file that cannot be read gives, TGA white, the colour of transparent PNG pixels) is
// a policy they pass.
#include "DIB.h"
#include "GameImages.h"

#include <cstdint>
#include <memory>
#include <string>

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
