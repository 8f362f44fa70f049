#pragma once
// Case-blind look-up of existing files and folders: files made on Windows are found
// whatever the case of their names.
#include <cstdint>
#include <string>

// Path of an existing entry that Path names when letter case is ignored, or "" when there is
// none. Every component of Path is matched in its folder, ASCII letters compared without case:
// an entry spelled exactly so is taken; without one, the other spellings in name order (byte
// order), the next one tried when one does not hold the rest of the path. So "DATA/mon5.pak"
// finds "data/MON5.PAK" when "Data/" does not hold it, while "Data/mon5.pak" looks in "Data/"
// only. A relative path is matched from the working folder, an absolute one from the root;
// "." and ".." are taken as given, and a final "/" is kept.
std::string FindCaseBlind(const std::string& Path);
// As FindCaseBlind, but only a regular file / only a folder counts as the last component.
std::string FindFileCaseBlind(const std::string& Path);
std::string FindFolderCaseBlind(const std::string& Path);

// The folder listings read so far, in all threads, to look up names ignoring case: by the
// look-ups above (only where a name is not spelled as it exists) and by each TFolderIndex.
// Tests count the listings of a run with it.
int64_t FolderListingCount();
// Counts one such listing.
void CountFolderListing();

// ASCII letters compared without case.
bool SameTextAscii(const std::string& A, const std::string& B);
// ASCII lower case.
std::string LowerAscii(std::string S);
// The extension of the last path component, dot included ("" when none).
std::string ExtractFileExt(const std::string& Path);
// Last path component; splits at both "/" and "\" (paths may come from Windows texts).
std::string ExtractFileName(const std::string& Path);
// Folder part including the final separator ("" when none).
std::string ExtractFilePath(const std::string& Path);
// True when A and B name one existing file, however each is spelt (the same device and inode).
bool SameFile(const std::string& A, const std::string& B);
