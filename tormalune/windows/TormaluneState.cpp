#include "TormaluneState.h"

#include "VShare.h"

TStringList g_RecentFiles;
TStringList g_ExceptionLog;
std::string g_sDefPwd;
int32_t g_nReadCount = 0;
std::string g_sTormaluneDefaultPassword = "Tarwk7";
std::string g_sConvertFallbackPassword = "Quesk3";

const char* const SettingsSection = "Config";

std::string TormaluneSettingsFile() {
    return g_sAppPath + "Tormalune.ini";
}
