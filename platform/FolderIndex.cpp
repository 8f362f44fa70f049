/*
 * Lists a folder once into a map from the LowerAscii form of each entry name to every entry
 * spelled that way, then answers file and folder look-ups from that map, checking each candidate's
 * kind with stat only at look-up time.
 */
#include "FolderIndex.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "FileFind.h"

TFolderIndex::TFolderIndex(const std::string& Folder) : FFolder(Folder) {
    // The separator is added so each look-up can build its path by plain concatenation; an empty
    // folder name lists the current folder and keeps names relative.
    if (!FFolder.empty() && FFolder.back() != '/') FFolder += '/';
    DIR* D = ::opendir(FFolder.empty() ? "." : FFolder.c_str());
    if (!D) return;
    CountFolderListing();
    while (dirent* E = ::readdir(D)) {
        std::string N = E->d_name;
        if (N == "." || N == "..") continue;
        FEntries[LowerAscii(N)].push_back(std::move(N));
    }
    ::closedir(D);
    // Sorted lists let the exact spelling be found by binary search and make the fallback take the
    // first match in name order.
    for (auto& [Key, Names] : FEntries)
        std::sort(Names.begin(), Names.end());
}

std::string TFolderIndex::FindKind(const std::string& Name, bool Folder) const {
    auto It = FEntries.find(LowerAscii(Name));
    if (It == FEntries.end()) return {};
    auto IsKind = [&](const std::string& N) {
        struct stat St;
        if (::stat((FFolder + N).c_str(), &St) != 0) return false;
        return Folder ? S_ISDIR(St.st_mode) : S_ISREG(St.st_mode);
    };
    const auto& Names = It->second;
    if (std::binary_search(Names.begin(), Names.end(), Name) && IsKind(Name)) return FFolder + Name;
    for (const auto& N : Names)
        if (IsKind(N)) return FFolder + N;
    return {};
}

std::string TFolderIndex::FindFile(const std::string& Name) const {
    return FindKind(Name, false);
}
std::string TFolderIndex::FindFolder(const std::string& Name) const {
    return FindKind(Name, true);
}
