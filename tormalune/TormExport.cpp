#include "TormExport.h"

#include "TormPictures.h"

const TExportPolicy& TormaluneExportPolicy() {
    static const TExportPolicy Policy = [] {
        TExportPolicy P;
        P.EmptyFileForEmptyEntry = true;
        P.DibPngCreateFailureEnds = false;
        // Existing offset files are replaced under their own spelling: the export lists its
        // "Placements" folder once to find them.
        P.PlacementFile = [](const std::string& PictureFile, const std::string&,
                             const TPlacementFolder* Placements) {
            return torm::PlacementFileOf(PictureFile, Placements);
        };
        return P;
    }();
    return Policy;
}
