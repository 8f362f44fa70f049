#include "PlacementFolder.h"

#include "FileFind.h"

#include <filesystem>
#include <system_error>

TPlacementFolder::TPlacementFolder(std::string PictureFolder, TLookUp LookUp)
    : FPictureFolder(std::move(PictureFolder)), FLookUp(LookUp) {
    const std::string Found = FindFolderCaseBlind(FPictureFolder + "Placements");
    FExisted = !Found.empty();
    FPath = (FExisted ? Found : FPictureFolder + "Placements") + "/";
}

bool TPlacementFolder::Serves(const std::string& PictureFile) const {
    return ExtractFilePath(PictureFile) == FPictureFolder;
}

std::string TPlacementFolder::FindFile(const std::string& Name) const {
    // A folder that did not exist held no file; one made since holds only files of this run.
    if (!FExisted) return {};
    if (!Listed()) return FindFileCaseBlind(FPath + Name);
    // Listed at the first look-up, so that whoever makes the folder object (the window thread
    // starting an export) does not wait for a large folder to be read.
    std::call_once(FListing, [this] { FIndex = TFolderIndex(FPath); });
    return FIndex.FindFile(Name);
}

std::string TPlacementFolder::FileFor(const std::string& Name) const {
    const std::string Existing = FindFile(Name);
    return Existing.empty() ? FPath + Name : Existing;
}

void TPlacementFolder::Make() const {
    if (FExisted) return;
    std::call_once(FMade, [this] {
        std::error_code Ec;
        std::filesystem::create_directory(FPath, Ec);
    });
}
