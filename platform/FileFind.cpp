#include "FileFind.h"

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace {
std::atomic<int64_t> g_FolderListings{0};

enum class Kind { Any, File, Folder };

bool IsKind(const std::string& Path, Kind K) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0) return false;
    if (K == Kind::File) return S_ISREG(St.st_mode);
    if (K == Kind::Folder) return S_ISDIR(St.st_mode);
    return true;
}

// The entries of Folder ("" for the working folder) spelled like Name but for letter case,
// Name itself left out, in name order.
std::vector<std::string> OtherSpellings(const std::string& Folder, const std::string& Name) {
    std::vector<std::string> Matches;
    DIR* D = ::opendir(Folder.empty() ? "." : Folder.c_str());
    if (!D) return Matches;
    CountFolderListing();
    while (dirent* E = ::readdir(D)) {
        std::string N = E->d_name;
        if (N != Name && SameTextAscii(N, Name)) Matches.push_back(std::move(N));
    }
    ::closedir(D);
    std::sort(Matches.begin(), Matches.end());
    return Matches;
}

// Matches Parts[I..] below Folder (empty, or ending in "/"). An entry spelled as asked, of the
// kind asked, is taken and no other; otherwise the other spellings are tried in name order,
// each with the rest of the path, until one leads to the end. So a miss below folders that
// exist as spelled reads only the last folder, as a look-up of one name does.
bool Resolve(const std::string& Folder, const std::vector<std::string>& Parts, size_t I, Kind K,
             std::string& Out) {
    const std::string& Name = Parts[I];
    const bool Last = I + 1 == Parts.size();
    auto Take = [&](const std::string& Spelling) {
        const std::string P = Folder + Spelling;
        if (Last) {
            Out = P;
            return true;
        }
        return Resolve(P + "/", Parts, I + 1, K, Out);
    };
    const Kind Wanted = Last ? K : Kind::Folder;
    if (IsKind(Folder + Name, Wanted)) return Take(Name);
    if (Name == "." || Name == "..") return false;
    for (const std::string& Spelling : OtherSpellings(Folder, Name))
        if (IsKind(Folder + Spelling, Wanted) && Take(Spelling)) return true;
    return false;
}

std::string Find(const std::string& Path, Kind K) {
    if (Path.empty()) return {};
    if (IsKind(Path, K)) return Path;
    const bool TrailingSlash = Path.back() == '/';
    if (TrailingSlash && K == Kind::File) return {};
    std::vector<std::string> Parts;
    for (size_t B = 0; B < Path.size();) {
        size_t E = Path.find('/', B);
        if (E == std::string::npos) E = Path.size();
        if (E > B) Parts.push_back(Path.substr(B, E - B));
        B = E + 1;
    }
    if (Parts.empty()) return {};
    std::string Out;
    if (!Resolve(Path[0] == '/' ? "/" : "", Parts, 0, K, Out)) return {};
    if (TrailingSlash) Out += '/';
    return Out;
}
} // namespace

std::string FindCaseBlind(const std::string& Path) {
    return Find(Path, Kind::Any);
}
std::string FindFileCaseBlind(const std::string& Path) {
    return Find(Path, Kind::File);
}
std::string FindFolderCaseBlind(const std::string& Path) {
    return Find(Path, Kind::Folder);
}

int64_t FolderListingCount() {
    return g_FolderListings.load();
}
void CountFolderListing() {
    ++g_FolderListings;
}

bool SameTextAscii(const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i) {
        char a = A[i], b = B[i];
        if (a >= 'A' && a <= 'Z') a = char(a + 32);
        if (b >= 'A' && b <= 'Z') b = char(b + 32);
        if (a != b) return false;
    }
    return true;
}

std::string LowerAscii(std::string S) {
    for (char& c : S)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return S;
}

std::string ExtractFileName(const std::string& Path) {
    size_t P = Path.find_last_of("/\\");
    return P == std::string::npos ? Path : Path.substr(P + 1);
}

std::string ExtractFilePath(const std::string& Path) {
    size_t P = Path.find_last_of("/\\");
    return P == std::string::npos ? std::string() : Path.substr(0, P + 1);
}

std::string ExtractFileExt(const std::string& Path) {
    std::string Name = ExtractFileName(Path);
    size_t P = Name.find_last_of('.');
    return P == std::string::npos ? std::string() : Name.substr(P);
}

bool SameFile(const std::string& A, const std::string& B) {
    std::error_code Ec;
    return !A.empty() && !B.empty() && std::filesystem::equivalent(A, B, Ec);
}
