#include "TormExport.h"

#include "TormPictures.h"

const TExportPolicy& TormaluneExportPolicy() {
    static const TExportPolicy Policy = [] {
        TExportPolicy P;
        P.EmptyFileForEmptyEntry = true;
        P.DibPngCreateFailureEnds = false;
        P.PlacementFile = [](const std::string& PictureFile, const std::string&) {
            return torm::PlacementFileOf(PictureFile);
        };
        return P;
    }();
    return Policy;
}
