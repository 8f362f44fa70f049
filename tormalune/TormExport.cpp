#include "TormExport.h"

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
