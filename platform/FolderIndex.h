#pragma once
// A folder's entries listed once, for many case-blind look-ups in the same folder: a folder of
// 100,000 numbered pictures is read once instead of once per picture. The rule is the one of
// FindCaseBlind: the exact spelling first, else the first case-blind match in name order.
#include <map>
#include <string>
#include <vector>

class TFolderIndex {
public:
    TFolderIndex() = default;
    // Lists Folder (with or without its final separator); a missing folder gives an empty index.
    explicit TFolderIndex(const std::string& Folder);

    // Full path of the regular file named Name (case-blind), or "" when there is none.
    std::string FindFile(const std::string& Name) const;
    // Full path of the folder named Name (case-blind), or "" when there is none.
    std::string FindFolder(const std::string& Name) const;

private:
    std::string FindKind(const std::string& Name, bool Folder) const;

    std::string FFolder; // ends in "/" unless empty
    // Lower-case name -> the entries of that name, sorted.
    std::map<std::string, std::vector<std::string>> FEntries;
};
