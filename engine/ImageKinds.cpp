// The choice of archive class by kind, and the creation of new empty archives.
#include "GameImages.h"
#include "Korvelund.h"
#include "Wil.h"
#include "Wis.h"
#include "Wzl.h"

#include "FileFind.h"

// Only Wil and Wzl archives are created here, and a Wzl creation always reports success; the
// second argument goes unused.
bool TGameImages::CreateFile(uint8_t ABitCount, const std::string&) {
    switch (FImageType) {
    case t_Wil:
        return CreateWilFiles(FFileName, ABitCount);
    case t_Wzl:
        CreateWzlFiles(FFileName, FRules);
        return true;
    default:
        return false;
    }
}

// Returns an existing index of any case, or else the name a new one would get: "b.Wil" gives
// "b.WIX" and "e.WZL" gives "e.wzx". Other kinds get an empty string.
std::string IndexFileFor(const std::string& DataFile, TImageType Kind) {
    // Looked for as the archive classes look for it when they open; named as they name a new one.
    const char* Ext = Kind == t_Wil ? ".WIX" : Kind == t_Wzl ? ".WZX" : nullptr;
    if (!Ext) return {};
    const std::string Found = FindFileCaseBlind(IndexPathFor(DataFile, Ext));
    return Found.empty() ? IndexPathFor(DataFile, Kind == t_Wil ? ".WIX" : ".wzx") : Found;
}

std::string TGameImages::IndexFileName() const {
    return IndexFileFor(FFileName, FImageType);
}

bool TGameImages::StoresAtArchiveDepth() const {
    return FImageType == t_Wil || FImageType == t_Wis;
}

// The base class has no format text and leaves the string untouched.
bool TGameImages::FormatText(int, std::string&) {
    return false;
}

// Covers the codes CodeBitCount decodes and returns null for the rest, such as 2.
const char* FormatCodeText(uint8_t Code) {
    switch (Code) {
    case 3:
        return "8位色";
    case 4:
    case 5:
        return "16位色";
    case 6:
        return "24位色";
    case 7:
        return "32位色";
    default:
        return nullptr;
    }
}

// Returns null for t_Min and any other kind.
std::unique_ptr<TGameImages> CreateGameImages(const std::string& FileName, TImageType Kind) {
    switch (Kind) {
    case t_Wil:
        return std::make_unique<TWil>(FileName);
    case t_Wis:
        return std::make_unique<TWis>(FileName);
    case t_Wzl:
        return std::make_unique<TWzl>(FileName);
    case t_Korvelund:
        return std::make_unique<TKorvelund>(FileName);
    default:
        return nullptr;
    }
}
