/*
 * Locates the settings file and reads its folder setting. Stored folders may use backslashes, so
 * SettingsFolder turns them into forward-slash paths, and WithSeparator gives a folder exactly one
 * trailing slash before file names are appended.
 */
#include "TormaluneSettings.h"

#include "FileFind.h"
#include "VShare.h"

#include <algorithm>

const char* const SettingsSection = "Config";

std::string SettingsFileName() {
    const std::string Path = g_sAppPath + "Tormalune.ini";
    const std::string Found = FindFileCaseBlind(Path);
    return Found.empty() ? Path : Found;
}

TIniFile SettingsFile() {
    return TIniFile(SettingsFileName());
}

std::string SettingsFolder(std::string Value) {
    std::replace(Value.begin(), Value.end(), '\\', '/');
    return Value;
}

std::string WithSeparator(std::string Folder) {
    if (Folder.empty()) return Folder;
    // Only the last character is converted: "a/b\" becomes "a/b/", "a/b" becomes "a/b/", and ""
    // stays "".
    if (Folder.back() == '\\') Folder.back() = '/';
    if (Folder.back() != '/') Folder += '/';
    return Folder;
}

std::string ReadGamePath(const TIniFile& Ini) {
    return SettingsFolder(Ini.ReadString(SettingsSection, "GamePath", ""));
}
