#pragma once
// The "Placements" folder beside a folder of pictures, which holds each picture's offset file
// (the picture's name without extension + ".txt"). The folder is found once, ignoring case.
// Made Listed, its entries are read once as well, so that the offset files of many pictures
// are named without reading the folder again for each: a batch export or import of 100,000
// pictures reads it once, not once per picture. Made OneByOne, each name is looked up by
// itself, as suits a single file. Both answer alike: the name as spelled first, else the first
// case-blind match in name order.
//
// Once made it changes only by Make and by its listing, read at the first look-up; any thread
// may call either: the workers of one export share one. Files made after the listing are not
// in it; each name is looked up once.
#include "FolderIndex.h"

#include <mutex>
#include <string>

class TPlacementFolder {
public:
    enum class TLookUp { OneByOne, Listed };
    // PictureFolder: the pictures' folder as ExtractFilePath gives it ("" for the working
    // folder, else ending in a separator).
    TPlacementFolder(std::string PictureFolder, TLookUp LookUp);
    TPlacementFolder(const TPlacementFolder&) = delete;
    TPlacementFolder& operator=(const TPlacementFolder&) = delete;

    const std::string& PictureFolder() const { return FPictureFolder; }
    // Whether PictureFile lies in the pictures' folder, so that this names its offset file.
    bool Serves(const std::string& PictureFile) const;
    // The folder with a final "/": the one that exists in any letter case, else
    // PictureFolder + "Placements/".
    const std::string& Path() const { return FPath; }
    // Whether the folder existed when this was made.
    bool Existed() const { return FExisted; }
    bool Listed() const { return FLookUp == TLookUp::Listed; }

    // Path of the existing regular file Name in the folder (case-blind), or "".
    std::string FindFile(const std::string& Name) const;
    // The file Name is written to: the existing one of that name in any letter case (it is
    // replaced, not doubled), else Path() + Name.
    std::string FileFor(const std::string& Name) const;
    // Makes the folder when it did not exist (once, by whichever thread comes first); a
    // folder that cannot be made shows when a file is written into it.
    void Make() const;

private:
    std::string FPictureFolder;
    std::string FPath;
    bool FExisted = false;
    TLookUp FLookUp;
    mutable TFolderIndex FIndex; // Listed only, read at the first FindFile
    mutable std::once_flag FListing;
    mutable std::once_flag FMade;
};
