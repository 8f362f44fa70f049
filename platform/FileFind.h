#pragma once
// Case-blind look-up of existing files and folders: files made on Windows are found
// whatever the case of their names.
#include <string>

// Path of an existing entry named like the last component of Path: the exact spelling
// first, else the first case-blind match (ASCII letters) in name order in the same folder.
// Empty when there is none. The folder part itself is taken as given.
std::string FindCaseBlind(const std::string& Path);
// As FindCaseBlind, but only regular files / only folders count.
std::string FindFileCaseBlind(const std::string& Path);
std::string FindFolderCaseBlind(const std::string& Path);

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
