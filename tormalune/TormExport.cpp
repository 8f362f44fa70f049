#include "TormExport.h"

#include "ImageLoad.h"
#include "TormPictures.h"

const TExportPolicy& TormaluneExportPolicy() {
    static const TExportPolicy Policy = [] {
        TExportPolicy P;
        P.EmptyFileForEmptyEntry = true;
        P.DibPngCreateFailureEnds = false;
        P.WritePlacement = [](const std::string& PictureFile, const std::string&, TPoint Point) {
            return torm::SavePlacement(PictureFile, Point);
        };
        return P;
    }();
    return Policy;
}

uint8_t TormExportKind(int Format) {
    switch (Format) {
    case torm::IMAGE_PNG:
        return IMAGE_PNG;
    case torm::IMAGE_TGA:
        return IMAGE_TGA;
    default:
        return IMAGE_BMP;
    }
}
