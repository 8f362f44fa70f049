// The choice of archive class by kind, and the creation of new empty archives.
#include "GameImages.h"
#include "Korvelund.h"
#include "Wil.h"
#include "Wis.h"
#include "Wzl.h"

bool TGameImages::CreateFile(uint8_t ABitCount, const std::string&) {
    switch (FImageType) {
    case t_Wil:
        return CreateWilFiles(FFileName, ABitCount);
    case t_Wzl:
        CreateWzlFiles(FFileName);
        return true;
    default:
        return false;
    }
}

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
