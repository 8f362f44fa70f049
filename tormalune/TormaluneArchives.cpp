/*
 * Returns the archive class for an image type, built with TormaluneRules where the class takes
 * rules; other types give null.
 */
#include "TormaluneArchives.h"

#include "Vantz.h"
#include "Wil.h"
#include "Wis.h"
#include "Wzl.h"

std::unique_ptr<TGameImages> CreateTormaluneImages(const std::string& FileName, TImageType Kind) {
    switch (Kind) {
    case t_Wil:
        return std::make_unique<TWil>(FileName, TormaluneRules);
    case t_Wis:
        return std::make_unique<TWis>(FileName, TormaluneRules);
    case t_Wzl:
        return std::make_unique<TWzl>(FileName, TormaluneRules);
    // Both kinds share TVantz, which is built here without rules.
    case t_Korvelund:
    case t_Min:
        return std::make_unique<TVantz>(FileName);
    default:
        return nullptr;
    }
}
