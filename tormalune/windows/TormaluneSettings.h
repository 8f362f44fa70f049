#pragma once
// Tormalune's settings file: "Tormalune.ini" in the program folder (g_sAppPath), one section
// "Config". It is read and written key by key, each write reaching the file at once
// (crash-safe); Booleans are written 1 or 0. Its keys: GamePath (the game folder, default
// empty), QuickLoad (the quick-search group, default false), DefPwd (the password the
// prompts offer, never written), SingleClip (read as true only for the integer 1), OffsetX
// (default 24), OffsetY (default -50) and LoadPath.
#include "IniFile.h"

#include <cstdint>
#include <string>

// The section every key is in.
extern const char* const SettingsSection;
// The defaults of OffsetX and OffsetY, the batch import's offset correction.
constexpr int32_t DefaultOffsetX = 24;
constexpr int32_t DefaultOffsetY = -50;

// g_sAppPath + "Tormalune.ini": a file of that name there in any letter case, else that path.
std::string SettingsFileName();
// The settings file (SettingsFileName).
TIniFile SettingsFile();

// A folder as a stored setting holds it, for use here: "\" (files written on Windows) is a
// folder separator.
std::string SettingsFolder(std::string Value);
// Folder ending in one "/" (a trailing "\" counts as one); an empty text stays empty.
std::string WithSeparator(std::string Folder);
// GamePath as stored (default empty), with its separators as SettingsFolder makes them.
std::string ReadGamePath(const TIniFile& Ini);
