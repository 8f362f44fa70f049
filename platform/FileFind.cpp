#include "FileFind.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace {
enum class Kind { Any, File, Folder };

bool IsKind(const std::string& Path, Kind K) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0) return false;
    if (K == Kind::File) return S_ISREG(St.st_mode);
    if (K == Kind::Folder) return S_ISDIR(St.st_mode);
    return true;
}

std::string Find(const std::string& Path, Kind K) {
    if (Path.empty()) return {};
    if (IsKind(Path, K)) return Path;
    std::string Folder = ExtractFilePath(Path);
    std::string Name = ExtractFileName(Path);
    if (Name.empty()) return {};
    std::string Dir = Folder.empty() ? std::string(".") : Folder;
    DIR* D = ::opendir(Dir.c_str());
    if (!D) return {};
    std::vector<std::string> Matches;
    while (dirent* E = ::readdir(D)) {
        std::string N = E->d_name;
        if (SameTextAscii(N, Name)) Matches.push_back(N);
    }
    ::closedir(D);
    std::sort(Matches.begin(), Matches.end());
    for (const auto& M : Matches) {
        std::string Full = Folder + M;
        if (IsKind(Full, K)) return Full;
    }
    return {};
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
